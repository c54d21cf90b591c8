// Code page 437, the character set of the door's screens and texts, and
// the UTF-8 that terminals speak today: the one table of the door and its
// tools (tools/cp437_text.h builds on it).
//
// Below 80h code page 437 is ASCII. The bytes 00h to 1Fh and 7Fh had
// glyphs of their own on a PC screen too, but only 7Fh (the house, U+2302)
// is drawn as a character here: the door sends 00h to 1Fh as the control
// codes they are (Escape starts every colour and cursor sequence), and a
// UTF-8 terminal would act on 7Fh as DEL.
#pragma once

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

// The longest form Utf8FormOf gives.
inline constexpr std::size_t kLongestUtf8Form = 3;

}  // namespace platform
