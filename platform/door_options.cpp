#include "platform/door_options.h"

#include <cstdint>

#ifndef LISTDOOR_VERSION
#error "the build names the door's version in LISTDOOR_VERSION"
#endif

namespace platform {

namespace {
constexpr std::string_view kOptionStart = "--";
// Past this an idle limit means nothing, and the minutes still fit a count
// of milliseconds many times over.
constexpr std::int64_t kMostIdleMinutes = 1000000;

constexpr std::string_view kUsage =
    "Usage: listdoor [OPTION]... [NODE | !] [/list]\n"
    "The list of other boards, as a door of a BBS.\n"
    "  NODE               the node: its DORINFO<NODE>.DEF and EXITINFO.BBS\n"
    "                     are in the current directory\n"
    "  !                  a local run at this terminal\n"
    "  /list              show the list as a bulletin, wait for a key, end\n"
    "Options:\n"
    "  --door32=FILE      read the DOOR32.SYS drop file FILE instead; the\n"
    "                     caller's socket or line is the handle it names\n"
    "  --no-telnet        with --door32: the socket carries the caller's\n"
    "                     bytes as they are (the BBS does telnet itself)\n"
    "  --idle=MINUTES     end the visit after MINUTES with nothing from the\n"
    "                     caller (default 10; 0 for no limit)\n"
    "  --utf8[=console|line]\n"
    "                     send UTF-8 instead of code page 437, on both sides\n"
    "                     or on the one named\n"
    "  --dir=DIR          the door directory is DIR, not the program's own\n"
    "  --no-console       no local console: standard input and output and\n"
    "                     their terminal are left alone (for a host that\n"
    "                     shares them among its nodes); stop messages go\n"
    "                     to the log only; not with !\n"
    "  --help             show this and end\n"
    "  --version          show the version and end\n";

// The value of "--name=value": nothing when there is no "=".
struct Option {
  std::string_view name;
  // Told apart from an empty value: "--idle" gives nothing here, "--idle=" gives an empty view.
  std::optional<std::string_view> value;
};
// The argument must begin with "--", which ReadCommandLine checks first. The cut is at the first
// "=", so "--dir=a=b" gives the name "dir" and the value "a=b". Both views point into the caller's
// string, which must outlive the Option.
Option Split(std::string_view argument) {
  argument.remove_prefix(kOptionStart.size());
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, std::nullopt};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Decimal digits only: a sign, blanks or "$" in a command line are a typing
// error, not another way to write the number.
std::optional<std::int64_t> Minutes(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value is at most 1000000 before the next multiplication and
    // 10000009 after it; a digit string of any length cannot overflow. Leading zeros pass: "007"
    // is 7.
    if (value > kMostIdleMinutes) return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view argument) {
  return "'" + std::string(argument) + "'";
}

// "-" and a letter ("-h", "-dir=x"): an option typed with one dash. A sign
// and digits ("-3") stay a node number.
bool IsSingleDashOption(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  const char c = argument[1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  DoorOptions& options = line.options;
  std::size_t next = 0;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    auto fail = [&](std::string why) {
      line.error = "listdoor: " + why;
      return line;
    };
    // Read as a node it would start a local run in whatever directory the
    // binary stands in.
    if (IsSingleDashOption(argument))
      return fail("unknown option " + Quoted(argument) +
                  " (the door's options begin with '--')");
    if (!std::string_view(argument).starts_with(kOptionStart)) break;
    const Option option = Split(argument);
    auto needsValue = [&](std::string_view form) {
      return fail("option " + Quoted(argument) + " needs a value: " +
                  std::string(form));
    };
    auto noValue = [&] {
      return fail("option " + Quoted(argument) + " takes no value");
    };

    if (option.name == "help" || option.name == "version") {
      if (option.value) return noValue();
      (option.name == "help" ? options.help : options.version) = true;
    } else if (option.name == "door32") {
      if (!option.value || option.value->empty())
        return needsValue("--door32=FILE");
      options.door32File = std::string(*option.value);
    } else if (option.name == "no-telnet") {
      if (option.value) return noValue();
      options.noTelnet = true;
    } else if (option.name == "dir") {
      if (!option.value || option.value->empty())
        return needsValue("--dir=DIR");
      options.doorDirectory = std::string(*option.value);
    } else if (option.name == "no-console") {
      if (option.value) return noValue();
      options.noConsole = true;
    } else if (option.name == "idle") {
      if (!option.value || option.value->empty())
        return needsValue("--idle=MINUTES");
      const std::optional<std::int64_t> minutes = Minutes(*option.value);
      if (!minutes)
        return fail("option " + Quoted(argument) +
                    ": MINUTES is a whole number from 0 to " +
                    std::to_string(kMostIdleMinutes));
      options.idleMinutes = static_cast<int>(*minutes);
    } else if (option.name == "utf8") {
      if (!option.value) {
        options.utf8Console = options.utf8Line = true;
      } else if (*option.value == "console") {
        options.utf8Console = true;
        options.utf8Line = false;
      } else if (*option.value == "line") {
        options.utf8Console = false;
        options.utf8Line = true;
      } else {
        return fail("option " + Quoted(argument) +
                    ": the side is console or line");
      }
    } else {
      return fail("unknown option " + Quoted(argument));
    }
  }
  // Only a socket from DOOR32.SYS can carry telnet; a sysop who gives the
  // option without the file has left the file out, most likely.
  if (options.noTelnet && !options.door32File) {
    line.error = "listdoor: option '--no-telnet' needs --door32=FILE";
    return line;
  }
  line.rest.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                   arguments.end());
  // A local run's caller is the one at the console.
  if (options.noConsole && !line.rest.empty() && line.rest.front() == "!")
    line.error = "listdoor: option '--no-console' cannot serve a local run "
                 "('!'), whose caller is at the console";
  return line;
}

std::string_view UsageText() { return kUsage; }

std::string_view VersionText() { return LISTDOOR_VERSION; }

}  // namespace platform
