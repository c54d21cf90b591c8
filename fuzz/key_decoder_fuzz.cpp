// The local terminal's key decoder over any bytes at any times.
//
// The input: one byte for the terminal's erase character (0: none), then
// steps. A step's first byte: bit 7 set, time passes by the low seven bits
// in milliseconds and nothing arrives (Advance); bit 7 clear, the low seven
// bits pass and then the next byte, modulo 16, says how many bytes arrive
// at once (Feed). At the end the input closes (Finish).
//
// After every step all ready key bytes are taken. What must hold:
//   - every key is in the PC form: an ordinary byte that is never 0, never
//     DEL and never the erase character, or a 0 with a known scan code
//     behind it that is already waiting when the 0 is taken;
//   - BreakWaiting is true exactly when the next key is a Ctrl-C;
//   - every CR typed comes out as one CR;
//   - a decoder never holds more than kMaxHeld bytes: closing a copy of it
//     brings out at most that many; it has a deadline exactly while it
//     holds some, or part of a UTF-8 character;
//   - after time has passed, nothing waits whose grace is over, and the
//     grace of what waits counts from the last byte fed: the Escape's while
//     a sequence waits, else a UTF-8 character's;
//   - at the end nothing is left;
//   - a second decoder fed the same bytes one at a time, at the same
//     moments, delivers the very same keys after every step: how the bytes
//     were split into reads never matters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

using fuzzsupport::Printable;
using platform::KeyDecoder;
using platform::Utf8Decoder;

// The longest escape sequence the decoder waits on before it gives up on
// it: an Escape and 31 more bytes.
constexpr std::size_t kMaxHeld = 32;

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEscape = 0x1B;

// The PC scan codes a key may carry: cursor and editing keys, F1 to F12,
// Ctrl-@ (3) and the one code of every key the decoder does not know.
const std::set<std::uint8_t> kScanCodes = {
    0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x85, 0x86, 0x03, 0xFF};

// Takes every ready byte, checking the PC form as it goes.
class KeyTaker {
 public:
  explicit KeyTaker(std::optional<std::uint8_t> erase) : erase_(erase) {}

  std::string TakeAll(KeyDecoder& decoder) {
    std::string taken;
    while (decoder.ByteWaiting()) {
      bool breakWaiting = decoder.BreakWaiting();
      std::uint8_t byte = decoder.Take();
      taken += static_cast<char>(byte);
      if (scanCodeNext_) {
        FUZZ_CHECK(!breakWaiting, "a scan code was taken for a Ctrl-C");
        FUZZ_CHECK(kScanCodes.count(byte) == 1,
                   "0 followed by the unknown scan code " +
                       std::to_string(byte));
        scanCodeNext_ = false;
        continue;
      }
      FUZZ_CHECK(breakWaiting == (byte == kCtrlC),
                 "BreakWaiting said " + std::string(breakWaiting ? "yes" : "no") +
                     " before the key " + std::to_string(byte));
      if (byte == 0) {
        FUZZ_CHECK(decoder.ByteWaiting(),
                   "a 0 was delivered without its scan code behind it");
        scanCodeNext_ = true;
        continue;
      }
      FUZZ_CHECK(byte != kDel, "DEL must come out as Backspace");
      if (erase_ && *erase_ != kBackspace && *erase_ != kCr &&
          *erase_ != kEscape && *erase_ != 0)
        FUZZ_CHECK(byte != *erase_, "the erase character must come out as 8");
      if (byte == kCr) ++carriageReturns_;
    }
    return taken;
  }

  int carriageReturns() const { return carriageReturns_; }

 private:
  std::optional<std::uint8_t> erase_;
  bool scanCodeNext_ = false;
  int carriageReturns_ = 0;
};

// Whether bytes of an escape sequence wait: they come out of a copy when
// its input closes.
bool HoldsSequence(const KeyDecoder& decoder) {
  KeyDecoder copy = decoder;
  while (copy.ByteWaiting()) copy.Take();
  copy.Finish();
  return copy.ByteWaiting();
}

// At most kMaxHeld bytes come out of a copy when its input closes.
void CheckHeld(const KeyDecoder& decoder, const std::string& input) {
  KeyDecoder copy = decoder;
  while (copy.ByteWaiting()) copy.Take();
  copy.Finish();
  std::size_t held = 0;
  while (copy.ByteWaiting()) {
    copy.Take();
    ++held;
  }
  FUZZ_CHECK(held <= kMaxHeld, "the decoder holds " + std::to_string(held) +
                                   " bytes after " + Printable(input));
  bool holding = held > 0 || decoder.HoldsPartOfCharacter();
  FUZZ_CHECK(holding == decoder.Deadline().has_value(),
             "a decoder that holds bytes or part of a UTF-8 character must "
             "have a deadline, and only then");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  std::uint8_t eraseByte = input.Byte();
  std::optional<std::uint8_t> erase;
  if (eraseByte != 0) erase = eraseByte;

  KeyDecoder whole(erase);   // fed each arrival at once
  KeyDecoder single(erase);  // fed the same bytes one by one
  KeyTaker wholeKeys(erase);
  KeyTaker singleKeys(erase);
  std::string fed;
  int carriageReturnsFed = 0;
  std::int64_t now = 0;

  while (!input.empty()) {
    std::uint8_t step = input.Byte();
    now += step & 0x7F;
    if (step & 0x80) {
      whole.Advance(now);
      single.Advance(now);
      std::optional<std::int64_t> deadline = whole.Deadline();
      FUZZ_CHECK(!deadline || *deadline > now,
                 "after time passed a sequence whose grace was over still "
                 "waits");
    } else {
      std::string_view bytes = input.Take(input.Byte() % 16);
      whole.Feed(bytes, now);
      for (char c : bytes) single.Feed(std::string_view(&c, 1), now);
      fed += bytes;
      for (char c : bytes)
        if (static_cast<std::uint8_t>(c) == kCr) ++carriageReturnsFed;
      std::optional<std::int64_t> deadline = whole.Deadline();
      FUZZ_CHECK(!deadline || bytes.empty() ||
                     *deadline == now + (HoldsSequence(whole)
                                             ? KeyDecoder::kEscapeGraceMs
                                             : Utf8Decoder::kCharacterGraceMs),
                 "the grace must count from the last byte fed");
    }
    CheckHeld(whole, fed);
    std::string fromWhole = wholeKeys.TakeAll(whole);
    std::string fromSingle = singleKeys.TakeAll(single);
    FUZZ_CHECK(fromWhole == fromSingle,
               "the same bytes read whole gave " + Printable(fromWhole) +
                   " and one by one " + Printable(fromSingle) + " after " +
                   Printable(fed));
  }

  whole.Finish();
  single.Finish();
  FUZZ_CHECK(wholeKeys.TakeAll(whole) == singleKeys.TakeAll(single),
             "the end of input gave different keys");
  FUZZ_CHECK(!whole.ByteWaiting() && !whole.Deadline().has_value(),
             "something was left after the end of input");
  FUZZ_CHECK(wholeKeys.carriageReturns() == carriageReturnsFed,
             "every CR typed comes out as one CR: " +
                 std::to_string(carriageReturnsFed) + " typed, " +
                 std::to_string(wholeKeys.carriageReturns()) + " out");
  return 0;
}
