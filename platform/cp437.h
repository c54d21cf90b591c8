// Code page 437, the character set of the door's screens and texts, and
// the UTF-8 that terminals speak today: the one table of the door and its
// tools (platform/cp437_text.h builds on it).
//
// Below 80h code page 437 is ASCII. The bytes 00h to 1Fh and 7Fh had
// glyphs of their own on a PC screen too, but only 7Fh (the house, U+2302)
// is drawn as a character here: the door sends 00h to 1Fh as the control
// codes they are (Escape starts every colour and cursor sequence), and a
// UTF-8 terminal would act on 7Fh as DEL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The Unicode character that a byte 80h to FFh of code page 437 shows.
char32_t Cp437HighCharacter(std::uint8_t byte);

// The byte 80h to FFh of code page 437 that shows the character; none for
// a character below U+0080 or one code page 437 lacks.
std::optional<std::uint8_t> Cp437HighByteOf(char32_t character);

// What a UTF-8 terminal must be sent for a byte the door sends: 00h to 7Eh
// as they are, 7Fh and 80h to FFh as their code page 437 characters in
// UTF-8 (two or three bytes). The view points into a table that lives as
// long as the program.
std::string_view Utf8FormOf(std::uint8_t byte);

// The UTF-8 form of a character: one to four bytes.
struct Utf8Encoding {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;

  std::string_view view() const { return {bytes.data(), length}; }
};

constexpr Utf8Encoding EncodeUtf8(char32_t c) {
  Utf8Encoding form;
  if (c < 0x80) {
    form.bytes[0] = static_cast<char>(c);
    form.length = 1;
  } else if (c < 0x800) {
    form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    form.length = 2;
  } else if (c < 0x10000) {
    form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    form.length = 3;
  } else {
    // No character of the code page lies this high; a sysop's text may.
    form.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    form.length = 4;
  }
  return form;
}

// The longest form Utf8FormOf gives.
inline constexpr std::size_t kLongestUtf8Form = 3;

}  // namespace platform
