// Whole numbers as the door's texts write them: an optional sign, then
// decimal digits or "$" and hexadecimal digits (either case).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace doorkit {

// The value of the whole text, or nothing when it is not a whole number
// (no digits, any other character) or lies outside [lowest, highest].
std::optional<std::int64_t> ParseWholeNumber(std::string_view text,
                                             std::int64_t lowest,
                                             std::int64_t highest);

}  // namespace doorkit
