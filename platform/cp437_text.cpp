#include "platform/cp437_text.h"

#include "platform/cp437.h"
#include "platform/utf8_rules.h"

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

// Strict where the door's decoder of a caller's bytes is lenient, on the
// same rule: a byte that leads no character, a character cut short, and
// any value that rule refuses make the whole text no UTF-8.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto first = static_cast<std::uint8_t>(text[i++]);
    if (first < 0x80) {
      out.push_back(first);
      continue;
    }
    std::optional<platform::Utf8Lead> lead = platform::Utf8LeadOf(first);
    if (!lead) return std::nullopt;
    char32_t c = lead->bits;
    for (int k = 0; k < lead->continuations; ++k, ++i) {
      if (i >= text.size()) return std::nullopt;
      const auto next = static_cast<std::uint8_t>(text[i]);
      if (!platform::IsUtf8Continuation(next)) return std::nullopt;
      c = platform::Utf8Continued(c, next);
    }
    if (!platform::Utf8CharacterIsWhole(c, *lead)) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string Utf8FromCp437(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) AppendUtf8(text, CodePointOf(static_cast<std::uint8_t>(byte)));
  return text;
}

}  // namespace cp437
