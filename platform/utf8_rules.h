// What well-formed UTF-8 is: the one rule under both decoders, the door's
// of a caller's bytes (platform/utf8_in.h), which lets through what is not
// UTF-8, and the tools' of a sysop's text (platform/cp437_text.h), which
// refuses it. Both take a character the same way: a lead byte, its
// continuation bytes, and the value they spell, which must be one that
// no shorter form can carry, no surrogate, and no more than U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// A lead byte: how many continuation bytes follow it, its own bits of the
// value, and the least value a character of that length may carry.
struct Utf8Lead {
  int continuations = 0;
  char32_t bits = 0;
  char32_t least = 0;
};

// C2h to F4h lead a character. C0h and C1h lead only an overlong form,
// which Utf8CharacterIsWhole then refuses, so that their continuation
// byte goes with them. Bytes below C0h and from F5h up lead none.
constexpr std::optional<Utf8Lead> Utf8LeadOf(std::uint8_t byte) {
  if (byte < 0xC0 || byte > 0xF4) return std::nullopt;
  if (byte < 0xE0) return Utf8Lead{1, byte & 0x1Fu, 0x80};
  if (byte < 0xF0) return Utf8Lead{2, byte & 0x0Fu, 0x800};
  return Utf8Lead{3, byte & 0x07u, 0x10000};
}

constexpr bool IsUtf8Continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The value so far with a continuation byte's six bits added.
constexpr char32_t Utf8Continued(char32_t value, std::uint8_t byte) {
  return (value << 6) | (byte & 0x3Fu);
}

// Whether the value a lead byte and all its continuation bytes spell is a
// character: not overlong, not a surrogate, not beyond U+10FFFF.
constexpr bool Utf8CharacterIsWhole(char32_t value, const Utf8Lead& lead) {
  return value >= lead.least && value <= 0x10FFFF &&
         !(value >= 0xD800 && value <= 0xDFFF);
}

// The length of the well-formed character the bytes start with: 1 for
// ASCII, up to 4; 0 when they start none (a lone continuation byte, a
// character cut short, an overlong form, a surrogate, a value past
// U+10FFFF).
constexpr std::size_t Utf8CharacterLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first < 0x80) return 1;
  const std::optional<Utf8Lead> lead = Utf8LeadOf(first);
  if (!lead) return 0;
  const std::size_t length = static_cast<std::size_t>(lead->continuations) + 1;
  if (bytes.size() < length) return 0;
  char32_t value = lead->bits;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if (!IsUtf8Continuation(next)) return 0;
    value = Utf8Continued(value, next);
  }
  return Utf8CharacterIsWhole(value, *lead) ? length : 0;
}

}  // namespace platform
