#include "platform/cp437_text.h"

#include "platform/cp437.h"

namespace cp437 {

// The table is the door's own (platform/cp437.h), so that the tools show
// and read exactly what the door sends and understands.
char32_t CodePointOf(std::uint8_t byte) {
  return platform::Cp437HighCharacter(byte);
}

std::optional<std::uint8_t> ByteOf(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  return platform::Cp437HighByteOf(codePoint);
}

void AppendUtf8(std::string& out, char32_t c) {
  out += platform::EncodeUtf8(c).view();
}

std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](std::size_t at) {
      return static_cast<std::uint8_t>(text[at]);
    };
    std::uint8_t lead = byte(i);
    // The bytes that follow the lead byte, its own bits of the value, and
    // the least value that needs this many bytes.
    std::size_t more = 0;
    char32_t c = lead;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      more = 1;
      c = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2;
      c = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3;
      c = lead & 0x07;
      least = 0x10000;
    } else if (lead >= 0x80) {
      return std::nullopt;
    }
    if (i + more >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return std::nullopt;
    out.push_back(c);
    i += more + 1;
  }
  return out;
}

std::string Utf8FromCp437(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) AppendUtf8(text, CodePointOf(static_cast<std::uint8_t>(byte)));
  return text;
}

}  // namespace cp437
