// listdoor-credits: the sysop's tool for the door's credits file
// TAV!LIST.DAT. "encode" writes it from five lines of plain text, "decode"
// shows the five lines of an existing one, read exactly as the door reads
// it.
//
// Plain text is UTF-8 when the whole input is valid UTF-8, otherwise (or
// with --cp437) code page 437 bytes. Nothing is written unless every line
// passes: an existing output file is replaced in one rename or left as it
// was.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listdoor/credit_code.h"
#include "listdoor/records.h"
#include "platform/linux/atomic_write.h"
#include "platform/cp437_text.h"
#include "tools/sysop_text.h"
#include "tools/tool_options.h"

namespace {

// Turns five lines of text into the coded credits file and back. main picks the command from the
// operands; both commands take the whole input through ReadAll, check it and build the whole
// output in memory, and only then call WriteAll. The first fault ends the command with one message
// from Refuse and kExitRefused, so a bad line leaves the output untouched. Encode carries each
// character as a PlainCharacter until it has its code page 437 byte, the form in which the credits
// code is searched.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;

constexpr std::string_view kProgram = "listdoor-credits";
constexpr std::string_view kStandardStream = "-";

constexpr std::string_view kUsage =
    "usage: listdoor-credits encode [--cp437] INPUT OUTPUT\n"
    "       listdoor-credits decode [--cp437] INPUT [OUTPUT]\n"
    "       listdoor-credits --help | --version\n"
    "\n"
    "encode  writes the credits file OUTPUT (TAV!LIST.DAT) from the five\n"
    "        lines of INPUT: the title line, the credit prefix, the first\n"
    "        and the second exit credit, and the message shown when the\n"
    "        file is damaged. Each line holds 1 to 84 characters.\n"
    "decode  prints the five lines of the credits file INPUT.\n"
    "\n"
    "Plain text is UTF-8, or code page 437 when it is not valid UTF-8 or\n"
    "with --cp437. \"-\" reads standard input or writes standard output.\n"
    "Options go before or after the command; \"--\" ends them, for a file\n"
    "whose name starts with \"-\".\n";

constexpr tool_options::Option kOptions[] = {{"cp437", ""}};

bool IsPrintableAscii(char32_t c) { return c >= 0x20 && c <= 0x7E; }

// `digits` is a least width, filled with zeros: E9h with 4 gives "00E9", while 1F600h keeps its
// five digits.
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// One character of the plain text as the sysop typed it.
struct PlainCharacter {
  char32_t value;  // the code point, or the byte of code page 437 input
  bool utf8;
};

// The character itself where it can be shown safely, and its number.
std::string Describe(const PlainCharacter& c) {
  // Control characters are left out, 7Fh and the range 80h to 9Fh among them, so that a message
  // cannot send them to the terminal. A byte of code page 437 input is shown only as ASCII,
  // because above that its number is not its code point: 82h would come out as U+0082.
  bool showable = c.utf8 ? (c.value >= 0x20 && c.value != 0x7F &&
                            (c.value < 0x80 || c.value > 0x9F))
                         : IsPrintableAscii(c.value);
  std::string number =
      c.utf8 ? "U+" + Hex(c.value, 4) : "byte " + Hex(c.value, 2) + "h";
  if (!showable) return number;
  std::string text = "\"";
  cp437::AppendUtf8(text, c.value);
  return text + "\" (" + number + ")";
}

// Empty when a code point has no code page 437 byte. A byte of code page 437 input is its own
// answer, and the cast loses nothing because Encode stores only 0 to 255 there.
std::optional<std::uint8_t> Cp437Of(const PlainCharacter& c) {
  if (c.utf8) return cp437::ByteOf(c.value);
  return static_cast<std::uint8_t>(c.value);
}

// Goes to standard error, so that text decoded to standard output never mixes with messages.
void Refuse(const std::string& source, const std::string& what) {
  std::cerr << kProgram << ": " << source << ": " << what << '\n';
}

// What the messages call the input.
std::string SourceName(const std::string& input) {
  return input == kStandardStream ? "standard input" : input;
}

bool ReadAll(const std::string& name, std::string& bytes) {
  if (name == kStandardStream) {
    bytes.assign(std::istreambuf_iterator<char>(std::cin),
                 std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      Refuse("standard input", "cannot be read");
      return false;
    }
    return true;
  }
  // Filled for the kCannotOpen case, the one message that gives the system's reason.
  int openError = 0;
  switch (sysop_text::ReadWholeFile(name, bytes, &openError)) {
    case sysop_text::WholeFileFault::kNone: return true;
    case sysop_text::WholeFileFault::kCannotOpen:
      Refuse(name, std::string("cannot be opened: ") + std::strerror(openError));
      break;
    case sysop_text::WholeFileFault::kCannotRead:
      Refuse(name, "cannot be read");
      break;
  }
  return false;
}

// Writes the whole output, or nothing: an existing file is replaced in one
// rename or left as it was.
bool WriteAll(const std::string& name, std::string_view bytes) {
  if (name == kStandardStream) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed here so that a failed write shows in the stream's state now, while the exit code can
    // still report it.
    std::cout.flush();
    if (!std::cout) {
      Refuse("standard output", "cannot be written");
      return false;
    }
    return true;
  }
  platform::AtomicWriteResult written =
      platform::WriteFileAtomically(name, bytes);
  if (!written.ok()) Refuse(name, "cannot be written: " + written.Reason());
  return written.ok();
}

// The lines of the text: LF or CR LF ends a line, the last line end may be
// left out.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into `text`, so its bytes must outlive them. "a\n" gives one line, "a\n\n" two
  // with the second empty, and an empty text none.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a further LF, `end` is npos and substr takes all that is left.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int Encode(const std::string& input, const std::string& output,
           bool forceCp437) {
  std::string bytes;
  if (!ReadAll(input, bytes)) return kExitRefused;
  const std::string source = SourceName(input);
  // The choice is made once for the whole input, so one invalid sequence turns every line into
  // code page 437. The bytes C3h A9h are one character as UTF-8 but two with --cp437, which is why
  // the option overrides the test.
  bool utf8 = !forceCp437 && cp437::DecodeUtf8(bytes).has_value();
  std::string_view text = bytes;
  // A UTF-8 byte order mark would otherwise count as the title line's first character.
  if (utf8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() != listdoor::CreditLines::kCount) {
    Refuse(source, "holds " + std::to_string(lines.size()) +
                       " lines; the credits file takes exactly " +
                       std::to_string(listdoor::CreditLines::kCount));
    return kExitRefused;
  }
  std::string encoded;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1);
    std::vector<PlainCharacter> characters;
    if (utf8) {
      // Safe to dereference: the whole input decoded, and cutting at CR and LF, single bytes in
      // UTF-8, splits no sequence.
      std::vector<char32_t> codePoints = *cp437::DecodeUtf8(lines[n]);
      for (char32_t c : codePoints) characters.push_back({c, true});
    } else {
      // The cast to an unsigned byte comes before the widening; a signed char E9h would otherwise
      // become FFFFFFE9h.
      for (char c : lines[n])
        characters.push_back({static_cast<std::uint8_t>(c), false});
    }
    std::string plain;
    for (const PlainCharacter& c : characters) {
      std::optional<std::uint8_t> byte = Cp437Of(c);
      // The missing byte is tested first, since *byte may only be read when there is one.
      if (!byte || listdoor::FindCreditCode(*byte) == nullptr) {
        Refuse(source, where + ": " + Describe(c) +
                           " is not a character of the credits code");
        return kExitRefused;
      }
      plain += static_cast<char>(*byte);
    }
    if (plain.empty()) {
      Refuse(source, where + " is empty; every line needs a character");
      return kExitRefused;
    }
    // Counted after conversion, one byte a character, so an accented letter that took two bytes of
    // UTF-8 counts once.
    if (plain.size() > listdoor::kMaxCreditCharacters) {
      Refuse(source, where + " holds " + std::to_string(plain.size()) +
                         " characters; a line takes at most " +
                         std::to_string(listdoor::kMaxCreditCharacters));
      return kExitRefused;
    }
    // The checks above come first because the result is dereferenced untested: each character is
    // in the code and the length is from 1 to kMaxCreditCharacters. Nothing is added between the
    // lines here.
    encoded += *listdoor::EncodeCreditLine(plain);
  }
  return WriteAll(output, encoded) ? kExitDone : kExitRefused;
}

// Here the option chooses the form of the output text; the input is always the coded file.
int Decode(const std::string& input, const std::string& output,
           bool cp437Output) {
  std::string bytes;
  if (!ReadAll(input, bytes)) return kExitRefused;
  const std::string source = SourceName(input);
  listdoor::CreditLines lines;
  int read = listdoor::SplitEncodedCreditLines(bytes, lines);
  std::string text;
  for (int n = 1; n <= listdoor::CreditLines::kCount; ++n) {
    const std::string where = "line " + std::to_string(n);
    if (n > read) {
      Refuse(source, where + " is missing: the file ends after line " +
                         std::to_string(read));
      return kExitRefused;
    }
    std::optional<doorkit::Text> plain =
        listdoor::TryDecodeCreditLine(lines[n].view());
    if (!plain) {
      Refuse(source, where + " is damaged and cannot be decoded");
      return kExitRefused;
    }
    // An unsigned loop variable keeps bytes from 80h up at 128 to 255 for CodePointOf.
    for (std::uint8_t byte : plain->view()) {
      if (cp437Output)
        text += static_cast<char>(byte);
      else
        cp437::AppendUtf8(text, cp437::CodePointOf(byte));
    }
    text += '\n';
  }
  return WriteAll(output, text) ? kExitDone : kExitRefused;
}

// A command line the tool cannot read: why, then the usage.
int RefuseCommandLine(const std::string& why) {
  return tool_options::Refused(kProgram, kUsage, why);
}

}  // namespace

int main(int argc, char** argv) {
  const tool_options::CommandLine line = tool_options::Read(
      std::vector<std::string>(argv + 1, argv + argc), kOptions);
  if (std::optional<int> answered =
          tool_options::Answered(line, kProgram, kUsage))
    return *answered;
  const bool cp437 = line.Has("cp437");
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty()) return RefuseCommandLine("");
  const std::string& command = operands[0];
  if (command == "encode") {
    // The counts include the command itself: 3 is encode, INPUT and OUTPUT.
    if (operands.size() != 3)
      return RefuseCommandLine("encode takes INPUT OUTPUT");
    return Encode(operands[1], operands[2], cp437);
  }
  if (command == "decode") {
    // Only decode may leave OUTPUT out; it then becomes "-", which WriteAll takes as standard
    // output.
    if (operands.size() != 2 && operands.size() != 3)
      return RefuseCommandLine("decode takes INPUT [OUTPUT]");
    return Decode(
        operands[1],
        operands.size() == 3 ? operands[2] : std::string(kStandardStream),
        cp437);
  }
  return RefuseCommandLine("unknown command \"" + command + "\"");
}
