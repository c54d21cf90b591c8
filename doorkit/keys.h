// Key input: one call, ReadKey, for the local keyboard and the caller.
//
// The caller's cursor keys arrive as ESC [ letter, the PC keyboard's as a 0
// followed by the scan code; both become the one-byte key codes below. Every
// other byte stands for itself, so a caller's Ctrl-A reads as KeyUp.
#pragma once

#include <cstdint>

#include "doorkit/kit.h"
#include "platform/pc_keys.h"

namespace doorkit {

inline constexpr std::uint8_t KeyUp = 1;
inline constexpr std::uint8_t KeyDown = 2;
inline constexpr std::uint8_t KeyRight = 3;
inline constexpr std::uint8_t KeyLeft = 4;
inline constexpr std::uint8_t KeyHome = 5;
inline constexpr std::uint8_t KeyEnd = 6;
inline constexpr std::uint8_t KeyPgUp = 11;
inline constexpr std::uint8_t KeyPgDn = 12;
inline constexpr std::uint8_t KeyDel = 127;
inline constexpr std::uint8_t KeyUnknown = 255;

// Keys that are a byte of their own on the PC keyboard and on the line.
inline constexpr std::uint8_t KeyBackspace = platform::kBackspaceKey;
inline constexpr std::uint8_t KeyEnter = platform::kEnterKey;
inline constexpr std::uint8_t KeyEscape = platform::kEscapeKey;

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
