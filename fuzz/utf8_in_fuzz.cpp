// The UTF-8 decoder of the lines and the keyboard over any bytes at any
// times.
//
// The input: steps. A step's first byte: bit 7 set, time passes by the low
// seven bits in milliseconds and nothing arrives (Advance); bit 7 clear,
// the low seven bits pass and then the next byte, modulo 16, says how many
// bytes arrive at once. At the end the input closes (Finish).
//
// One decoder is fed byte by byte (Feed), a second one the same reads in
// place (FeedInPlace). What must hold:
//   - every byte handed up is one a code page 437 terminal would send:
//     a byte below 80h as it came, a byte 80h to BFh that continues
//     nothing and a byte F5h to FFh as they came, or the code page 437 byte
//     80h to FFh of a whole character (a lead byte C2h to F4h with its
//     continuation bytes, neither overlong nor a surrogate nor beyond
//     U+10FFFF); a character code page 437 lacks gives nothing. The rules
//     are written down here once more, byte by byte, and the decoder must
//     give exactly what they give;
//   - never more bytes than it was fed, and a byte only for the byte just
//     fed;
//   - time passing only drops the part of a character that waits, never
//     hands up anything; it drops it exactly once its deadline is reached,
//     and there is a deadline exactly while part of a character waits;
//   - both decoders hand up the same bytes and hold the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/utf8_in.h"

namespace {

using fuzzsupport::Printable;
using platform::Utf8Decoder;

bool IsContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The code page 437 byte from 80h up that shows the character, found by
// going through the code page's table; none when it has none.
std::optional<std::uint8_t> Cp437ByteShowing(char32_t character) {
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    if (platform::Cp437HighCharacter(static_cast<std::uint8_t>(byte)) ==
        character)
      return static_cast<std::uint8_t>(byte);
  return std::nullopt;
}

// The rules, one byte at a time, with no clock: what waits is dropped by
// Drop when the decoder under test reaches its deadline.
class Rules {
 public:
  std::optional<std::uint8_t> Feed(std::uint8_t byte) {
    if (!held_.empty()) {
      if (IsContinuation(byte)) {
        held_ += static_cast<char>(byte);
        if (held_.size() < Length(Lead())) return std::nullopt;
        std::optional<std::uint8_t> out = Whole();
        held_.clear();
        return out;
      }
      held_.clear();  // broken off; the byte begins afresh
    }
    if (byte >= 0xC0 && byte <= 0xF4) {
      held_ += static_cast<char>(byte);
      return std::nullopt;
    }
    return byte;
  }
  void Drop() { held_.clear(); }
  bool Holding() const { return !held_.empty(); }
  const std::string& held() const { return held_; }

 private:
  std::uint8_t Lead() const { return static_cast<std::uint8_t>(held_[0]); }
  static std::size_t Length(std::uint8_t lead) {
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }

  std::optional<std::uint8_t> Whole() const {
    const std::uint8_t lead = Lead();
    const std::size_t length = Length(lead);
    char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i)
      value = (value << 6) | (static_cast<std::uint8_t>(held_[i]) & 0x3F);
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < least) return std::nullopt;                     // overlong
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;  // surrogate
    if (value > 0x10FFFF) return std::nullopt;
    return Cp437ByteShowing(value);
  }

  std::string held_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  Utf8Decoder byByte;
  Utf8Decoder inPlace;
  Rules rules;
  std::string fed;
  std::string handedUp;
  std::int64_t now = 0;

  auto checkWaiting = [&](const char* when) {
    FUZZ_CHECK(byByte.Holding() == rules.Holding(),
               std::string(when) + ": the decoder " +
                   (byByte.Holding() ? "holds" : "holds nothing") +
                   ", the rules hold " + Printable(rules.held()) +
                   "\nfed " + Printable(fed));
    FUZZ_CHECK(byByte.Deadline().has_value() == byByte.Holding(),
               std::string(when) +
                   ": a deadline must be there exactly while part of a "
                   "character waits");
    FUZZ_CHECK(inPlace.Holding() == byByte.Holding() &&
                   inPlace.Deadline() == byByte.Deadline(),
               std::string(when) +
                   ": the decoder fed in place holds otherwise\nfed " +
                   Printable(fed));
  };

  while (!input.empty()) {
    const std::uint8_t step = input.Byte();
    now += step & 0x7F;
    if (step & 0x80) {
      const std::optional<std::int64_t> deadline = byByte.Deadline();
      byByte.Advance(now);
      inPlace.Advance(now);
      if (deadline && now >= *deadline) rules.Drop();
      checkWaiting("after time passed");
      FUZZ_CHECK(!byByte.Deadline() || *byByte.Deadline() > now,
                 "after time passed a character whose grace is over waits");
      continue;
    }
    const std::string_view bytes = input.Take(input.Byte() % 16);
    std::string got;
    for (char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      fed += c;
      const std::optional<std::uint8_t> out = byByte.Feed(byte, now);
      const std::optional<std::uint8_t> want = rules.Feed(byte);
      FUZZ_CHECK(out == want,
                 "fed " + Printable(fed) + ", the decoder handed up " +
                     (out ? Printable(std::string(1, static_cast<char>(*out)))
                          : std::string("nothing")) +
                     " where the rules give " +
                     (want ? Printable(std::string(1, static_cast<char>(*want)))
                           : std::string("nothing")));
      if (out) {
        got += static_cast<char>(*out);
        handedUp += static_cast<char>(*out);
      }
    }
    std::string place(bytes);
    const std::size_t kept = inPlace.FeedInPlace(
        reinterpret_cast<std::uint8_t*>(place.data()), place.size(), now);
    FUZZ_CHECK(kept <= bytes.size() && place.substr(0, kept) == got,
               "the same read decoded in place gave " +
                   Printable(place.substr(0, kept)) + ", byte by byte " +
                   Printable(got) + "\nfed " + Printable(fed));
    FUZZ_CHECK(handedUp.size() <= fed.size(),
               "more bytes handed up than fed");
    checkWaiting("after a read");
  }

  byByte.Finish();
  inPlace.Finish();
  rules.Drop();
  checkWaiting("at the end of input");
  return 0;
}
