/*
 * Converts text between code page 437 bytes, Unicode code points and UTF-8. One table serves both
 * directions: a byte from 80h up indexes it, a code point is searched for in it, and values below
 * 80h are the same on both sides. UTF-8 input is decoded strictly to code points, which can then
 * be looked up one at a time.
 */
#include "tools/cp437_text.h"

#include <array>

namespace cp437 {

namespace {
// Code page 437 from 80h to FFh in Unicode.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
}  // namespace

char32_t CodePointOf(std::uint8_t byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

// U+00E9 is found at index 2 of the table and gives 82h. Nothing comes back for a character the
// code page lacks, such as U+20AC.
std::optional<std::uint8_t> ByteOf(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

// The value is not checked here: surrogates and values above 10FFFFh must be kept out by the
// caller.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+2592 becomes E2 96 92: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// All or nothing: one malformed sequence refuses the whole text. An empty text gives an empty
// vector, not a refusal.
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
    // i + more is the index of the sequence's last byte, so a text cut short is caught before the
    // loop reads past its end.
    if (i + more >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // C0 80 would decode to 0, less than the 80h that needs two bytes, and is refused as overlong;
    // surrogates and values past the end of Unicode are refused too.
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
