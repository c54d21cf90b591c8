// Whole numbers as the door's texts write them: an optional sign, then
// decimal digits or "$" and hexadecimal digits (either case).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace doorkit {

// The value of the whole text, or nothing when it is not a whole number
// (no digits, any other character). A number of more digits than 64 bits
// hold comes out as the nearest end of their range, never wrapped round:
// any range a line asks for still refuses it.
std::optional<std::int64_t> ReadWholeNumber(std::string_view text);

// The value of the whole text, or nothing when it is not a whole number
// or lies outside [lowest, highest].
std::optional<std::int64_t> ParseWholeNumber(std::string_view text,
                                             std::int64_t lowest,
                                             std::int64_t highest);

}  // namespace doorkit
