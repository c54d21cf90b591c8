#include "listdoor/json_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace listdoor {

void AppendCp437JsonString(std::string& out, std::string_view bytes) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  out += '"';
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += platform::Utf8FormOf(byte);
    }
  }
  out += '"';
}

}  // namespace listdoor
