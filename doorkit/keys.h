// Key input: one call, ReadKey, for the local keyboard and the caller.
//
// The caller's cursor keys arrive as ESC [ letter, the PC keyboard's as a 0
// followed by the scan code; both become the one-byte key codes below. Every
// other byte stands for itself, so a caller's Ctrl-A reads as kKeyUp.
#pragma once

#include <cstdint>

#include "doorkit/kit.h"
#include "platform/pc_keys.h"

namespace doorkit {

inline constexpr std::uint8_t kKeyUp = 1;
inline constexpr std::uint8_t kKeyDown = 2;
inline constexpr std::uint8_t kKeyRight = 3;
inline constexpr std::uint8_t kKeyLeft = 4;
inline constexpr std::uint8_t kKeyHome = 5;
inline constexpr std::uint8_t kKeyEnd = 6;
inline constexpr std::uint8_t kKeyPgUp = 11;
inline constexpr std::uint8_t kKeyPgDn = 12;
inline constexpr std::uint8_t kKeyDel = 127;
inline constexpr std::uint8_t kKeyUnknown = 255;

// Keys that are a byte of their own on the PC keyboard and on the line.
inline constexpr std::uint8_t kKeyBackspace = platform::kBackspaceKey;
inline constexpr std::uint8_t kKeyEnter = platform::kEnterKey;
inline constexpr std::uint8_t kKeyEscape = platform::kEscapeKey;

// Retraces ReadKey waits, once, for each further byte of a caller's escape
// sequence.
inline constexpr int kEscapeWaitRetraces = 25;

// The key code of the byte after ESC [ from the caller.
std::uint8_t TranslateEscapeKey(std::uint8_t byte);
// The key code of the byte after a 0 (a PC scan code, platform/pc_keys.h).
std::uint8_t TranslateScanCode(std::uint8_t byte);

// Asks the local keyboard, then runs the carrier check. Ctrl-C at the local
// keyboard ends the program here with exit code 255; the end of local input
// ends a local run as a lost carrier does, and in a remote run only means
// that no local key comes any more.
bool LocalKeyWaiting(Kit& kit);
// Takes one byte from the local keyboard; no carrier check.
std::uint8_t LocalReadChar(Kit& kit);

// Waits for one key from either side (the local keyboard always wins) and
// returns its byte or key code. Returns 0 only for a 0 with nothing behind
// it; the byte after it then comes as an ordinary key.
std::uint8_t ReadKey(Kit& kit);

}  // namespace doorkit
