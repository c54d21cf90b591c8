// Door texts (code page 437) on the sysop's terminal and in the files the
// sysop tools write: UTF-8, never the raw bytes. On an 8-bit Latin
// terminal the bytes 80h to 9Fh are C1 controls, and a stray escape byte
// in a list entry would reach the terminal as a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysop_text {

// The UTF-8 form of a text of the door: 20h to FFh as code page 437 shows
// them (7Fh is U+2302), a byte below 20h as "<1B>".
std::string Shown(std::string_view cp437Bytes);

// The character code page 437 shows for the byte, 7Fh as U+2302; below
// 20h the control character itself (for a writer that escapes it).
char32_t CharacterOf(std::uint8_t byte);

// How a character is named in a refusal: "é" (U+00E9), or only the number
// for a control character.
std::string Describe(char32_t character);

// UTF-8 text as the door's code page 437 bytes. On failure, *why says what
// is wrong: not UTF-8, or which character code page 437 lacks (a control
// character is taken as its byte and left for the caller's check).
std::optional<std::string> Cp437FromUtf8(std::string_view utf8,
                                         std::string* why);

// A whole file the sysop names, read as it is. kCannotOpen leaves the
// open's errno in *openError.
enum class WholeFileFault { kNone, kCannotOpen, kCannotRead };
WholeFileFault ReadWholeFile(const std::string& name, std::string& bytes,
                             int* openError = nullptr);

// The same for a file the tool takes only up to a bound: no more than
// most + 1 bytes are read, and *larger tells a file that holds more than
// `most` (bytes then holds none of it).
WholeFileFault ReadFileUpTo(const std::string& name, std::size_t most,
                            std::string& bytes, bool* larger);

}  // namespace sysop_text
