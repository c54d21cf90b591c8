// CountedString: the door's one text type.
//
// A length byte, then up to Capacity characters of code page 437. The object
// is exactly Capacity + 1 bytes with no padding and trivially copyable, so a
// record built from such fields is byte for byte the image of its file.
// Every assignment of a longer text cuts it to the capacity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace doorkit {

template <std::size_t Capacity>
struct CountedString {
  static_assert(Capacity >= 1 && Capacity <= 255,
                "a length byte counts at most 255 characters");
  static constexpr std::size_t kCapacity = Capacity;

  std::uint8_t length = 0;
  std::uint8_t chars[Capacity] = {};

  constexpr CountedString() = default;
  constexpr CountedString(std::string_view text) { Assign(text); }  // NOLINT
  constexpr CountedString(const char* text)  // NOLINT
      : CountedString(std::string_view(text)) {}
  template <std::size_t Other>
  constexpr CountedString(const CountedString<Other>& other) {  // NOLINT
    Assign(other.view());
  }
  constexpr CountedString(const CountedString&) = default;
  constexpr CountedString& operator=(const CountedString&) = default;
  template <std::size_t Other>
  constexpr CountedString& operator=(const CountedString<Other>& other) {
    Assign(other.view());
    return *this;
  }

  // Replaces the text, cut to the capacity. Bytes of the slot behind the new
  // text keep whatever they held, as in a record read from a file.
  constexpr void Assign(std::string_view text) {
    std::size_t n = std::min(text.size(), Capacity);
    for (std::size_t i = 0; i < n; ++i)
      chars[i] = static_cast<std::uint8_t>(text[i]);
    length = static_cast<std::uint8_t>(n);
  }
  // Appends one character; a full text stays as it is.
  constexpr void Append(std::uint8_t c) {
    if (length < Capacity) chars[length++] = c;
  }
  constexpr void Clear() { length = 0; }

  constexpr std::size_t size() const { return length; }
  constexpr bool empty() const { return length == 0; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(chars), length};
  }
  std::string str() const { return std::string(view()); }
  constexpr std::uint8_t operator[](std::size_t i) const { return chars[i]; }

  template <std::size_t Other>
  bool operator==(const CountedString<Other>& other) const {
    return view() == other.view();
  }
  bool operator==(std::string_view other) const { return view() == other; }
};

// The general text of the door: 255 characters.
using Text = CountedString<255>;

// Concatenation, cut to 255 characters.
template <std::size_t A, std::size_t B>
Text operator+(const CountedString<A>& a, const CountedString<B>& b) {
  std::string joined(a.view());
  joined += b.view();
  return Text(joined);
}

static_assert(sizeof(CountedString<20>) == 21);
static_assert(sizeof(Text) == 256);
static_assert(std::is_trivially_copyable_v<CountedString<11>>);
static_assert(alignof(CountedString<25>) == 1);

}  // namespace doorkit
