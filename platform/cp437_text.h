// Code page 437 and UTF-8: the door's screens and texts are code page 437,
// the sysop's editor and terminal are mostly UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cp437 {

// The Unicode character a byte of code page 437 shows; below 80h it is
// ASCII.
char32_t CodePointOf(std::uint8_t byte);
// The byte of code page 437 that shows the character, if any.
std::optional<std::uint8_t> ByteOf(char32_t codePoint);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t codePoint);
// The characters of the text, or nothing when it is not valid UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text);

// Code page 437 bytes as UTF-8 text.
std::string Utf8FromCp437(std::string_view bytes);

}  // namespace cp437
