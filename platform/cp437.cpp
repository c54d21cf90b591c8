#include "platform/cp437.h"

#include <array>

namespace platform {

namespace {

// Code page 437 from 80h to FFh in Unicode: accented letters, currency and
// a few signs, then the box drawing and block characters (B0h to DFh), then
// Greek letters and mathematical signs.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The house that a PC screen shows for 7Fh.
constexpr char32_t kHouse = 0x2302;

struct Form {
  std::array<char, kLongestUtf8Form> bytes{};
  std::uint8_t length = 0;
};

constexpr Form EncodeUtf8(char32_t c) {
  Form form;
  if (c < 0x80) {
    form.bytes[0] = static_cast<char>(c);
    form.length = 1;
  } else if (c < 0x800) {
    form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    form.length = 2;
  } else {
    // Every character of the code page lies below U+10000.
    form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    form.length = 3;
  }
  return form;
}

// Made once, at compile time, so that sending a byte costs one look-up.
constexpr std::array<Form, 256> MakeForms() {
  std::array<Form, 256> forms{};
  for (int byte = 0; byte < 0x7F; ++byte)
    forms[static_cast<std::size_t>(byte)] = EncodeUtf8(static_cast<char32_t>(byte));
  forms[0x7F] = EncodeUtf8(kHouse);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    forms[0x80 + i] = EncodeUtf8(kHigh[i]);
  return forms;
}

constexpr std::array<Form, 256> kForms = MakeForms();

}  // namespace

char32_t Cp437HighCharacter(std::uint8_t byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

std::optional<std::uint8_t> Cp437HighByteOf(char32_t character) {
  if (character < 0x80) return std::nullopt;
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

std::string_view Utf8FormOf(std::uint8_t byte) {
  const Form& form = kForms[byte];
  return std::string_view(form.bytes.data(), form.length);
}

}  // namespace platform
