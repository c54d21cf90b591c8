// The credits file and its decoder over any bytes as TAV!LIST.DAT.
//
// The check beside the door splits the bytes the file's way (each line is
// every byte up to and including its "@", a line holds at most 255 of them,
// and after a line the file ends at its physical end or at a 1Ah) and
// judges each line on its own: sound when it is one or more groups of the
// code's table followed by its "@". Then:
//   - five sound lines: the door reads on, and every decoded line is made
//     of the table's characters only and encodes back to the very bytes of
//     its line;
//   - anything else: the damaged-file stop, which clears the screen, shows
//     line 5 decoded (or the fixed message when line 5 is no sound line),
//     waits for a key and ends with exit code 0, the port left open.
// The decoder is also given every "@"-ended piece of the input and the
// whole input as one line, and must decode exactly the sound ones.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal.h"
#include "fuzz/fuzz_support.h"
#include "listdoor/credit_code.h"
#include "listdoor/credits_file.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

constexpr char kLineEnd = '@';
constexpr char kFileEnd = '\x1a';
constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kGroup = 3;

// The table as a map from group to character.
const std::map<std::string, char>& Groups() {
  static const std::map<std::string, char> groups = [] {
    std::map<std::string, char> made;
    for (const listdoor::CreditCode& code : listdoor::CreditCodeTable)
      made[std::string(reinterpret_cast<const char*>(code.group), kGroup)] =
          static_cast<char>(code.character);
    return made;
  }();
  return groups;
}

bool IsTableCharacter(char c) {
  for (const listdoor::CreditCode& code : listdoor::CreditCodeTable)
    if (code.character == static_cast<std::uint8_t>(c)) return true;
  return false;
}

// The plain text of a sound line, nothing for any other.
std::optional<std::string> Sound(std::string_view line) {
  if (line.size() > kLineLimit || line.size() < kGroup + 1 ||
      line.back() != kLineEnd || (line.size() - 1) % kGroup != 0)
    return std::nullopt;
  std::string plain;
  for (std::size_t at = 0; at + 1 < line.size(); at += kGroup) {
    auto found = Groups().find(std::string(line.substr(at, kGroup)));
    if (found == Groups().end()) return std::nullopt;
    plain += found->second;
  }
  return plain;
}

// The five lines as the file's rules read them; lines not reached are
// empty.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines(5);
  std::size_t at = 0;
  for (std::size_t number = 0; number < lines.size(); ++number) {
    std::string& line = lines[number];
    while (at < bytes.size()) {
      char byte = bytes[at++];
      if (line.size() < kLineLimit) line += byte;
      if (byte == kLineEnd) break;
    }
    if (at >= bytes.size() || bytes[at] == kFileEnd) break;
  }
  return lines;
}

void CheckDecoder(std::string_view encoded) {
  std::optional<std::string> want = Sound(encoded);
  std::optional<doorkit::Text> got = listdoor::TryDecodeCreditLine(encoded);
  FUZZ_CHECK(want.has_value() == got.has_value(),
             "the decoder " + std::string(got ? "took" : "refused") +
                 " the line " + Printable(encoded));
  if (!got) return;
  FUZZ_CHECK(got->view() == *want, "the line " + Printable(encoded) +
                                       " decodes to " +
                                       Printable(got->view()));
  for (char c : got->view())
    FUZZ_CHECK(IsTableCharacter(c),
               "a decoded character outside the table: " + Printable(got->view()));
  std::optional<std::string> again = listdoor::EncodeCreditLine(got->view());
  FUZZ_CHECK(again && *again == encoded,
             "the decoded line " + Printable(got->view()) +
                 " does not encode back to " + Printable(encoded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("credits");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The decoder on its own: every "@"-ended piece, and the whole input.
  std::size_t from = 0;
  for (int piece = 0; piece < 8 && from < bytes.size(); ++piece) {
    std::size_t end = bytes.find(kLineEnd, from);
    if (end == std::string_view::npos) break;
    CheckDecoder(bytes.substr(from, end + 1 - from));
    from = end + 1;
  }
  CheckDecoder(bytes);

  // The file, read by the door in a local run; the key that the
  // damaged-file stop waits for is there.
  folder.Write(listdoor::kCreditsFileName, bytes);
  platform::FakePlatform fake(folder.path());
  fake.SetProgramPath(folder.ProgramPath());
  fake.LocalKeys(1, "x");
  listdoor::CreditLines credits;
  Outcome outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    kit.info.localMode = 1;
    listdoor::ReadCreditsFile(kit, credits);
  });

  std::vector<std::string> lines = SplitLines(bytes);
  std::vector<std::optional<std::string>> plain;
  bool allSound = true;
  for (const std::string& line : lines) {
    plain.push_back(Sound(line));
    allSound = allSound && plain.back().has_value();
  }

  if (allSound) {
    FUZZ_CHECK(outcome.end == Outcome::End::kReturned,
               "five sound lines, yet the run ended with code " +
                   std::to_string(outcome.exitCode) + ": " +
                   Printable(fake.console()));
    FUZZ_CHECK(fake.console().empty(), "a sound file shows nothing");
    for (int number = 1; number <= listdoor::CreditLines::kCount; ++number) {
      const doorkit::Text& got = credits[number];
      const std::string& line = lines[static_cast<std::size_t>(number - 1)];
      FUZZ_CHECK(got.view() == *plain[static_cast<std::size_t>(number - 1)],
                 "line " + std::to_string(number) + " decodes to " +
                     Printable(got.view()));
      for (char c : got.view())
        FUZZ_CHECK(IsTableCharacter(c),
                   "line " + std::to_string(number) +
                       " holds a character outside the table");
      FUZZ_CHECK(listdoor::EncodeCreditLine(got.view()) == line,
                 "line " + std::to_string(number) +
                     " does not encode back to its bytes");
    }
    return 0;
  }

  FUZZ_CHECK(outcome.Halted(doorkit::kExitOk),
             "a damaged file must end the run with exit code 0, not " +
                 std::to_string(outcome.exitCode));
  std::string message = plain[4] ? *plain[4]
                                 : std::string(listdoor::kCreditsFileDamaged);
  std::string want =
      std::string(doorkit::kClearScreenSequence) + message + "\r\n";
  FUZZ_CHECK(fake.console() == want,
             "the damaged-file stop shows " + Printable(fake.console()) +
                 " instead of " + Printable(want));
  FUZZ_CHECK(fake.CountPortCalls(platform::PortCall::Kind::kClose) == 0,
             "the damaged-file stop leaves the port open");
  return 0;
}
