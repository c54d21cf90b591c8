/*
 * Turns UTF-8 text into code page 437 bytes; text that does not decode becomes empty.
 */
#include "testkit/screen.h"

#include <vector>

namespace testkit {

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  for (char32_t c : cp437::DecodeUtf8(text).value_or(std::vector<char32_t>{}))
    bytes += static_cast<char>(cp437::ByteOf(c).value_or('?'));
  return bytes;
}

}  // namespace testkit
