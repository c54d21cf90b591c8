// The local terminal's keys in the PC form.
//
// A pure object: it never reads a descriptor and never looks at a clock.
// The keyboard layer feeds it the bytes it read with the time it read them,
// and asks it for key bytes; when nothing has arrived it tells it the time,
// so that a lone Escape is delivered once the grace has passed.
//
// What comes out:
//   - ordinary bytes as they came, UTF-8 first made code page 437 by the
//     Utf8Decoder (platform/utf8_in.h) that every byte passes before it
//     reaches the sequences: a terminal's "é" (C3h A9h) as 82h;
//   - cursor, editing and function keys as 0 followed by the PC scan code
//     (platform/pc_keys.h);
//   - a complete escape sequence it does not know as 0 followed by FFh, one
//     key that the door reads as unknown;
//   - DEL (127) and the terminal's erase character as 8, the PC Backspace;
//   - CR LF and CR NUL (telnet's forms of Enter) as one CR, delivered at
//     once, the LF or NUL swallowed when it follows directly (the
//     LineEndFolder the caller's line uses too);
//   - a lone NUL (Ctrl-@) as 0 followed by 3, as the PC keyboard sends it,
//     so that it never takes the next key as its scan code.
// Bytes of a sequence that turns out to be no sequence (an incomplete one
// whose grace passed, or one broken off by a byte that cannot continue it)
// come out as typed: 27, then the rest decoded afresh.
//
// A UTF-8 character that breaks off an escape sequence breaks it like any
// other byte; the lead byte of one waits (on the character's own, longer
// grace) without breaking anything until it is whole, and a lead byte that
// waits in vain is dropped.
//
// Time passes only through Advance. A byte fed always continues the
// sequence that waits, however late it is fed: bytes the layer finds at a
// poll may have been there long before (the door was busy drawing), and a
// key's sequence is never split for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_ends.h"
#include "platform/utf8_in.h"

namespace platform {

class KeyDecoder {
 public:
  // How long an Escape waits for the rest of a sequence. Terminals send a
  // key's sequence in one write; over ssh or telnet its bytes arrive within
  // a few milliseconds of each other, while nobody types Escape and another
  // key this fast. A UTF-8 lead byte waits longer, on a grace of its own
  // (Utf8Decoder::kCharacterGraceMs): a lone Escape is a key the caller
  // waits to see answered, a lead byte is none.
  static constexpr std::int64_t kEscapeGraceMs = 40;

  // eraseChar: the terminal's erase character (VERASE), delivered as 8 like
  // DEL; none when the keyboard is not a terminal.
  explicit KeyDecoder(std::optional<std::uint8_t> eraseChar = std::nullopt);

  // Bytes read at nowMs (milliseconds of a monotonic clock).
  void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs);
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Nothing more has arrived by nowMs: a sequence whose grace has passed
  // comes out as typed.
  void Advance(std::int64_t nowMs);
  // The end of input: a waiting sequence comes out as typed at once.
  void Finish();
  // When Advance will next change something; none when nothing waits.
  std::optional<std::int64_t> Deadline() const;

  // True while the first bytes of a UTF-8 character wait for the rest
  // (they go, not come out, should the input end).
  bool HoldsPartOfCharacter() const { return utf8_.Holding(); }

  // True when a key byte is ready.
  bool ByteWaiting() const { return !ready_.empty(); }
  // True when the next key (not the scan code of a key half taken) is
  // Ctrl-C, byte 3.
  bool BreakWaiting() const;
  // Takes the next key byte; 0 when none is ready.
  std::uint8_t Take();

 private:
  enum class Match { kIncomplete, kComplete, kBroken };
  void Decode(std::uint8_t byte);
  void DecodePlain(std::uint8_t byte);
  void Complete();
  void DeliverAsTyped();
  void Key(std::uint8_t byte);
  void ExtendedKey(std::uint8_t scanCode);
  Match Classify() const;

  struct ReadyByte {
    std::uint8_t byte;
    bool startsKey;
  };

  std::optional<std::uint8_t> eraseChar_;
  Utf8Decoder utf8_;
  std::string pending_;  // an escape sequence begun, ESC first
  std::int64_t pendingSince_ = 0;  // when its last byte was fed
  LineEndFolder lineEnds_;
  std::deque<ReadyByte> ready_;
};

// The key a complete escape sequence stands for, as a PC scan code; none
// for a sequence that is no key this decoder knows. Modified forms (Shift,
// Ctrl or Alt with the key, as xterm sends ESC [ 1 ; 5 C for Ctrl-Right)
// give the scan code of the key without its modifiers.
std::optional<std::uint8_t> ScanCodeForSequence(std::string_view sequence);

}  // namespace platform
