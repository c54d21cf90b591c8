// UTF-8 from a caller or the local keyboard, in the door's code page 437.
//
// Terminals on Linux and macOS, SSH bridges and BBS hosts that pass their
// callers' input through all send UTF-8; the door and its field editor
// work in code page 437. Every line and the keyboard put what they read
// through one of these, with no option: a whole character (a lead byte
// C2h to F4h with its continuation bytes) becomes its code page 437 byte
// from 80h up, or nothing when code page 437 lacks it. A caller's "Café"
// is thus stored as 43h 61h 66h 82h; before, the field editor ignored C3h
// and took A9h as "⌐". A character whose bytes arrive in two reads is held
// until it is whole.
//
// What goes:
//   - a lead byte whose continuation does not come within
//     kCharacterGraceMs, or is broken off by another byte (that byte is
//     then decoded afresh);
//   - an overlong form (C0h and C1h always are), a surrogate, anything
//     beyond U+10FFFF, whole.
// What passes as it came: bytes below 80h (Escape and every key sequence
// with them), a byte 80h to BFh that continues nothing (a code page 437
// terminal's accented letter), and F5h to FFh, which start no UTF-8
// character. The field editor never took a byte from C0h up, so no code
// page 437 terminal loses a key it could type into a field.
//
// A pure object, like the key decoder: it never reads a descriptor and
// never looks at a clock. Each byte in gives at most one byte out, at
// once; time passing (Advance) only ever drops a lead byte, so that a
// continuation that arrives late passes as the code page 437 letter it is.
// A byte fed always continues the character that waits, however late it
// is fed: bytes found at a poll may have been there long before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/utf8_rules.h"

namespace platform {

class Utf8Decoder {
 public:
  // How long a lead byte waits for the rest of its character. A terminal
  // sends a character in one write, but a telnet client in character mode
  // with Nagle's delay on sends each byte as it comes and the next only
  // once the door's side has acknowledged the last; the door answers a
  // lead byte with nothing, so that acknowledgement waits for the delayed
  // acknowledgement timer (40 ms at least on Linux, up to 200 ms on Linux
  // and Windows), and the caller's round trip comes on top. Half a second
  // covers the longest of those timers and a round trip of 300 ms.
  //
  // Bounded, not held until the next byte: a held lead byte delays no key
  // (it is no key, and a byte that cannot continue it drops it at once),
  // but held for ever it would join a code page 437 terminal's glyph from
  // C0h up (which no field takes) to a letter from 80h to BFh typed
  // minutes later, "├" and "⌐" becoming "é". A held lead byte costs the
  // idle wait one wake-up at the end of the bound, and counts as input for
  // the idle limit like any byte.
  static constexpr std::int64_t kCharacterGraceMs = 500;

  // A byte read at nowMs (milliseconds of a monotonic clock); the code
  // page 437 byte it completes or passes, if any.
  std::optional<std::uint8_t> Feed(std::uint8_t byte, std::int64_t nowMs);
  // The bytes of one read, decoded in place; returns how many are left at
  // the front of bytes.
  std::size_t FeedInPlace(std::uint8_t* bytes, std::size_t count,
                          std::int64_t nowMs);
  // Nothing more has arrived by nowMs: a lead byte whose grace has passed
  // is dropped.
  void Advance(std::int64_t nowMs);
  // The end of input: a lead byte that waits is dropped.
  void Finish() { needed_ = 0; }
  // When Advance will next change something; none when nothing waits.
  std::optional<std::int64_t> Deadline() const;
  // True while part of a character is held.
  bool Holding() const { return needed_ > 0; }

 private:
  std::optional<std::uint8_t> Start(std::uint8_t byte, std::int64_t nowMs);

  char32_t value_ = 0;     // the bits of the character so far
  Utf8Lead lead_;          // the lead byte that began it
  int needed_ = 0;         // continuation bytes still to come
  std::int64_t since_ = 0; // when its last byte was fed
};

}  // namespace platform
