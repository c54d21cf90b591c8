/*
 * Text is read in one pass, sign, then base, then digits, into an unsigned magnitude that gets its
 * sign last. ParseWholeNumber adds only the range test.
 */
#include "doorkit/whole_number.h"

#include <limits>

namespace doorkit {

namespace {
int DigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::int64_t> ReadWholeNumber(std::string_view text) {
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
  // A sign or "$" with no digit after it, such as "-$", is refused here.
  if (text.empty()) return std::nullopt;
  // The magnitude stops growing at the largest one its sign can give.
  const std::uint64_t most =
      negative ? std::uint64_t{1} << 63
               : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const int digit = DigitOf(c, base);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    // Testing before multiplying keeps the sum from overflowing. With a positive decimal,
    // 922337203685477580 followed by 7 gives exactly the maximum, while a following 8 is held at
    // it. The loop still runs on, so a bad character further along refuses the text.
    magnitude = magnitude > (most - d) / static_cast<std::uint64_t>(base)
                    ? most
                    : magnitude * static_cast<std::uint64_t>(base) + d;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // A magnitude of 2^63 does not fit a positive int64_t, so the minimum is returned directly
  // instead of by negation.
  if (magnitude == most) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text,
                                             std::int64_t lowest,
                                             std::int64_t highest) {
  const std::optional<std::int64_t> value = ReadWholeNumber(text);
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  return value;
}

}  // namespace doorkit
