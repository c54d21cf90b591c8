#include "doorkit/whole_number.h"

namespace doorkit {

std::optional<std::int64_t> ParseWholeNumber(std::string_view text,
                                             std::int64_t lowest,
                                             std::int64_t highest) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Past this the value is out of any range the door asks for, and the
  // running total stays far from overflowing.
  const std::int64_t limit =
      (highest > -lowest ? highest : -lowest) + 1;
  std::int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    if (value > limit) value = limit + 1;
  }
  if (negative) value = -value;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

}  // namespace doorkit
