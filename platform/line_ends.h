// Telnet's two forms of Enter, CR LF and CR NUL, folded to the one CR a PC
// keyboard sends. Both the caller's line and the local console feed their
// bytes through one of these, so both sides fold alike.
//
// Without it a bridge that hands telnet's bytes on unchanged would give the
// door a second key right behind the Enter: after a NUL the field editor
// would take the next key as a scan code, and an LF would close the board
// the Enter had just opened in the browse.
//
// A pure object: it only remembers whether the last byte it passed was CR.
#pragma once

#include <cstdint>

namespace platform {

class LineEndFolder {
 public:
  static constexpr std::uint8_t kCarriageReturn = '\r';
  static constexpr std::uint8_t kLineFeed = '\n';
  static constexpr std::uint8_t kNul = 0;

  // True when the byte is the LF or NUL directly behind a CR and goes; any
  // other byte passes. A swallowed byte ends the CR's turn, so CR LF LF
  // keeps its second LF.
  constexpr bool Swallows(std::uint8_t byte) {
    bool swallow = afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
    afterCarriageReturn_ = !swallow && byte == kCarriageReturn;
    return swallow;
  }
  // A new line or input: no CR came before.
  constexpr void Reset() { afterCarriageReturn_ = false; }

 private:
  bool afterCarriageReturn_ = false;
};

}  // namespace platform
