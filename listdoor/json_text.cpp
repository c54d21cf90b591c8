#include "listdoor/json_text.h"

#include <cstdint>

#include "platform/cp437.h"
#include "platform/utf8_rules.h"

namespace listdoor {

namespace {

void AddControlEscape(std::string& out, std::uint8_t byte) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  out += "\\u00";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

}  // namespace

void AppendCp437JsonString(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      AddControlEscape(out, byte);
    } else {
      out += platform::Utf8FormOf(byte);
    }
  }
  out += '"';
}

void AppendUtf8JsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[i++];
    } else if (byte < 0x20 || byte == 0x7F) {
      AddControlEscape(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out += text[i++];
    } else if (std::size_t length =
                   platform::Utf8CharacterLength(text.substr(i));
               length == 0) {
      // Just one byte is passed over, so a whole character right after a stray byte is still
      // recognised.
      out += platform::Utf8FormOf(byte);
      ++i;
    } else if (byte == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
      AddControlEscape(out, static_cast<std::uint8_t>(text[i + 1]));
      i += length;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  out += '"';
}

}  // namespace listdoor
