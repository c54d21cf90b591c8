// The door's own options over any command line: the arguments as the
// program gets them, read as the door reads them, and what the door then
// answers before it would run.
//
// The input is the arguments after the program name, each ended by a 0
// byte (at most 32 of them). The door joins them with blanks and splits
// them again at bytes 0 to 32, as DOS handed a door one command line; the
// options are the arguments that begin with "--", before the first other
// one, and an argument there of one dash and a letter is an option typed
// short, refused. The rules are written down here once more from the
// usage, and what must hold is:
//   - either the reading names a malformed or unknown option, and then the
//     door writes that one line and the usage to standard error, nothing to
//     standard output, and gives exit code 2; or the reading gives a record
//     whose values are in their ranges (an idle limit from 0 to 1000000
//     minutes, a file and a directory that are not empty), exactly the
//     values of the last use of each option, with the arguments after the
//     options left as they were; never both;
//   - with a record, a --dir that is no directory is refused the same way,
//     --help writes the usage and --version the version to standard
//     output with exit code 0, and otherwise nothing is written and the
//     door runs;
//   - every option the door takes is in its usage: an option the usage
//     does not name is refused.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/door_options.h"
#include "platform/linux/platform.h"

namespace {

using fuzzsupport::Printable;
using platform::CommandLine;
using platform::DoorOptions;

constexpr std::size_t kMostArguments = 32;
constexpr std::int64_t kMostIdleMinutes = 1000000;

// The arguments as the door splits its command line: the runs of bytes
// above 32.
std::vector<std::string> Words(std::string_view input) {
  std::vector<std::string> words;
  std::string word;
  for (char c : input) {
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Whether the usage names the option: "--NAME" followed by "=", "[" or a
// blank.
bool UsageNames(std::string_view name) {
  const std::string_view usage = platform::UsageText();
  const std::string mark = "--" + std::string(name);
  for (std::size_t at = usage.find(mark); at != std::string_view::npos;
       at = usage.find(mark, at + 1)) {
    const std::size_t after = at + mark.size();
    if (after < usage.size() &&
        (usage[after] == '=' || usage[after] == '[' || usage[after] == ' ' ||
         usage[after] == '\n'))
      return true;
  }
  return false;
}

// What the rules give for the words: a record and the rest, or the
// argument of the first malformed or unknown option. `exact` is false when
// an option the usage names has a meaning these rules do not know: then
// only the ranges and the way the door answers are checked.
struct Reading {
  DoorOptions options;
  std::vector<std::string> rest;
  std::optional<std::string> refused;  // the argument of a refused option
  bool exact = true;
};

// --idle's value: decimal digits only (leading zeros too), at most
// kMostIdleMinutes; read by the standard library, whatever its length.
std::optional<std::int64_t> Minutes(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value > kMostIdleMinutes)
    return std::nullopt;
  return value;
}

Reading Read(const std::vector<std::string>& words) {
  Reading reading;
  DoorOptions& options = reading.options;
  std::size_t next = 0;
  for (; next < words.size(); ++next) {
    const std::string& word = words[next];
    // "-h", "-dir=x": no node number, but an option with a dash too few.
    if (word.size() >= 2 && word[0] == '-' &&
        ((word[1] >= 'a' && word[1] <= 'z') ||
         (word[1] >= 'A' && word[1] <= 'Z'))) {
      reading.refused = word;
      return reading;
    }
    if (word.compare(0, 2, "--") != 0) break;
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(2, equals - 2);
    const std::optional<std::string> value =
        equals == std::string::npos ? std::nullopt
                                    : std::optional(word.substr(equals + 1));
    bool good = true;
    if (name == "help" || name == "version") {
      good = !value;
      (name == "help" ? options.help : options.version) = true;
    } else if (name == "door32" || name == "dir") {
      good = value && !value->empty();
      (name == "dir" ? options.doorDirectory : options.door32File) = value;
    } else if (name == "idle") {
      const std::optional<std::int64_t> minutes =
          value ? Minutes(*value) : std::nullopt;
      good = minutes.has_value();
      if (minutes) options.idleMinutes = static_cast<int>(*minutes);
    } else if (name == "utf8") {
      good = !value || *value == "console" || *value == "line";
      options.utf8Console = !value || *value == "console";
      options.utf8Line = !value || *value == "line";
    } else if (UsageNames(name)) {
      reading.exact = false;
    } else {
      good = false;
    }
    if (!good) {
      reading.refused = word;
      return reading;
    }
  }
  reading.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(next),
                      words.end());
  return reading;
}

// What a call writes to standard output and standard error: both are
// files in memory for as long as it runs.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    out_ = memfd_create("stdout", MFD_CLOEXEC);
    err_ = memfd_create("stderr", MFD_CLOEXEC);
    if (savedOut_ < 0 || savedErr_ < 0 || out_ < 0 || err_ < 0) {
      std::perror("capturing the output");
      std::abort();
    }
    dup2(out_, STDOUT_FILENO);
    dup2(err_, STDERR_FILENO);
  }
  ~CapturedOutput() {
    Restore();
    close(out_);
    close(err_);
  }
  // Puts standard output and error back; returns what was written.
  void Restore() {
    if (savedOut_ < 0) return;
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  std::string out() const { return Contents(out_); }
  std::string err() const { return Contents(err_); }

 private:
  static std::string Contents(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = pread(fd, buffer, sizeof buffer, at);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    return text;
  }

  int savedOut_ = -1, savedErr_ = -1, out_ = -1, err_ = -1;
};

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string Shown(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += " [" + Printable(word) + "]";
  return text;
}

std::string Shown(const DoorOptions& o) {
  return "help " + std::to_string(o.help) + ", version " +
         std::to_string(o.version) + ", door32 " +
         (o.door32File ? "[" + Printable(*o.door32File) + "]" : "none") +
         ", idle " + std::to_string(o.idleMinutes) + ", utf8 console " +
         std::to_string(o.utf8Console) + " line " +
         std::to_string(o.utf8Line) + ", dir " +
         (o.doorDirectory ? "[" + Printable(*o.doorDirectory) + "]" : "none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments = {"listdoor"};
  for (std::size_t at = 0; at < input.size() &&
                           arguments.size() <= kMostArguments;) {
    std::size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    arguments.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const CommandLine line = platform::ReadProgramCommandLine(
      static_cast<int>(arguments.size()), argv.data());
  std::string joined;
  for (std::size_t i = 1; i < arguments.size(); ++i)
    joined += arguments[i] + " ";
  const std::vector<std::string> words = Words(joined);
  const Reading want = Read(words);
  const std::string usage(platform::UsageText());
  const std::string given = "the command line" + Shown(words);

  CapturedOutput output;
  const std::optional<int> answer = platform::AnswerWithoutRunning(line);
  output.Restore();
  const std::string out = output.out();
  const std::string err = output.err();

  if (line.error) {
    FUZZ_CHECK(answer == platform::kExitBadOption && out.empty() &&
                   err == *line.error + "\n" + usage,
               "a refused option must give its line and the usage on "
               "standard error and exit code 2, nothing else; " +
                   given + " wrote [" + Printable(out) + "] and [" +
                   Printable(err) + "]");
    FUZZ_CHECK(line.error->compare(0, 10, "listdoor: ") == 0 &&
                   line.error->find('\n') == std::string::npos,
               "the refusal is one line of the door's: " +
                   Printable(*line.error));
    bool named = false;
    for (const std::string& word : words)
      if (word.compare(0, 1, "-") == 0 &&
          line.error->find("'" + word + "'") != std::string::npos)
        named = true;
    FUZZ_CHECK(named, "the refusal " + Printable(*line.error) +
                          " names no option of " + given);
    FUZZ_CHECK(!want.exact || (want.refused &&
                               line.error->find("'" + *want.refused + "'") !=
                                   std::string::npos),
               given + " was refused with " + Printable(*line.error) +
                   (want.refused ? " where the first bad option is " +
                                       Printable(*want.refused)
                                 : std::string(" though every option is good")));
    return 0;
  }

  const DoorOptions& got = line.options;
  FUZZ_CHECK(got.idleMinutes >= 0 && got.idleMinutes <= kMostIdleMinutes &&
                 (!got.door32File || !got.door32File->empty()) &&
                 (!got.doorDirectory || !got.doorDirectory->empty()),
             "a value is out of its range: " + Shown(got));
  std::size_t options = words.size() - line.rest.size();
  FUZZ_CHECK(line.rest.size() <= words.size() &&
                 std::equal(line.rest.begin(), line.rest.end(),
                            words.begin() + static_cast<std::ptrdiff_t>(options)),
             "the arguments after the options are" + Shown(line.rest) +
                 " of " + given);
  for (std::size_t i = 0; i < options; ++i)
    FUZZ_CHECK(words[i].compare(0, 2, "--") == 0,
               "the argument " + Printable(words[i]) +
                   " was taken as an option");
  if (want.exact) {
    FUZZ_CHECK(!want.refused,
               given + " was taken, though " + Printable(*want.refused) +
                   " is no option the usage names with a good value");
    FUZZ_CHECK(Shown(got) == Shown(want.options) && line.rest == want.rest,
               given + " gave " + Shown(got) + " and the rest" +
                   Shown(line.rest) + " where the usage gives " +
                   Shown(want.options) + " and" + Shown(want.rest));
  }

  if (got.doorDirectory && !IsDirectory(*got.doorDirectory)) {
    const std::string start =
        "listdoor: option '--dir=" + *got.doorDirectory + "': ";
    FUZZ_CHECK(answer == platform::kExitBadOption && out.empty() &&
                   err.compare(0, start.size(), start) == 0 &&
                   err.size() > start.size() + usage.size() &&
                   err.compare(err.size() - usage.size() - 1,
                               std::string::npos, "\n" + usage) == 0,
               "a --dir that is no directory must be refused with its line "
               "and the usage; " + given + " wrote [" + Printable(out) +
                   "] and [" + Printable(err) + "]");
    return 0;
  }
  std::string wantOut;
  if (got.help)
    wantOut = usage;
  else if (got.version)
    wantOut = "listdoor " + std::string(platform::VersionText()) + "\n";
  const std::optional<int> wantAnswer =
      wantOut.empty() ? std::nullopt : std::optional<int>(0);
  FUZZ_CHECK(answer == wantAnswer && out == wantOut && err.empty(),
             given + " must " +
                 (wantOut.empty() ? std::string("run, writing nothing")
                                  : "write " + Printable(wantOut)) +
                 "; it wrote [" + Printable(out) + "] and [" + Printable(err) +
                 "]");
  return 0;
}
