/*
 * Converts between code page 437 bytes and UTF-8, and reads files into memory with failures told
 * apart. CharacterOf and Cp437FromUtf8 treat 7Fh and U+2302 as a pair, so a house survives the
 * trip both ways. Describe supplies the wording for refused characters and keeps controls out of
 * the message itself.
 */
#include "tools/sysop_text.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/cp437_text.h"

namespace sysop_text {

namespace {
constexpr std::uint8_t kDelete = 0x7F;
constexpr char32_t kHouse = 0x2302;

// The digits are a minimum width: 1Bh with 2 gives "1B", while 1F600h with 4 still gives all five
// digits.
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
}  // namespace

char32_t CharacterOf(std::uint8_t byte) {
  if (byte == kDelete) return kHouse;
  return cp437::CodePointOf(byte);
}

std::string Shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Where char is signed, 82h would be negative and pass for a control below 20h; the cast
    // prevents that.
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20)
      out += "<" + Hex(byte, 2) + ">";
    else
      cp437::AppendUtf8(out, CharacterOf(byte));
  }
  return out;
}

std::string Describe(char32_t c) {
  std::string number = "U+" + Hex(static_cast<unsigned>(c), 4);
  if (IsControl(c)) return number;
  std::string text = "\"";
  cp437::AppendUtf8(text, c);
  return text + "\" (" + number + ")";
}

std::optional<std::string> Cp437FromUtf8(std::string_view utf8,
                                         std::string* why) {
  std::optional<std::vector<char32_t>> characters = cp437::DecodeUtf8(utf8);
  if (!characters) {
    *why = "is not valid UTF-8";
    return std::nullopt;
  }
  std::string bytes;
  for (char32_t c : *characters) {
    // The house is the character of 7Fh; U+007F itself is the delete
    // control, which no caller can type.
    if (c == kDelete) {
      *why = "character " + Describe(c) + " is a control character";
      return std::nullopt;
    }
    std::optional<std::uint8_t> byte =
        c == kHouse ? std::optional<std::uint8_t>(kDelete) : cp437::ByteOf(c);
    if (!byte) {
      *why = "character " + Describe(c) + " is not in code page 437";
      return std::nullopt;
    }
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

WholeFileFault ReadWholeFile(const std::string& name, std::string& bytes,
                             int* openError) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    // Taken straight after the failed open, before another call can change errno.
    if (openError) *openError = errno;
    return WholeFileFault::kCannotOpen;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return WholeFileFault::kCannotRead;
  bytes = all.str();
  return WholeFileFault::kNone;
}

WholeFileFault ReadFileUpTo(const std::string& name, std::size_t most,
                            std::string& bytes, bool* larger) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return WholeFileFault::kCannotOpen;
  // The one extra byte tells a full file from a larger one: with most = 10, a 10-byte file yields
  // 10 bytes and is accepted, while a 5000-byte file yields 11 and is reported as larger.
  std::string read(most + 1, '\0');
  in.read(read.data(), static_cast<std::streamsize>(read.size()));
  // A file shorter than the buffer sets the end and fail bits, which is normal here, so only the
  // bad bit counts as a read error.
  if (in.bad()) return WholeFileFault::kCannotRead;
  read.resize(static_cast<std::size_t>(in.gcount()));
  *larger = read.size() > most;
  if (*larger) read.clear();
  bytes = std::move(read);
  return WholeFileFault::kNone;
}

}  // namespace sysop_text
