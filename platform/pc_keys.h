// The PC keyboard's bytes and scan codes, named once for the whole door.
// Here in platform/ rather than in doorkit/: the keyboard layer is what
// produces them and includes nothing above it, while doorkit and listdoor
// already build on platform/.
//
// A PC key without a character of its own (a cursor key, an editing key, a
// function key) arrives as kExtendedKey followed by its scan code. The scan
// codes are the PC's, not ASCII: 48h is Up, though it reads as "H".
#pragma once

#include <cstdint>

namespace platform {

// The byte in front of a scan code.
inline constexpr std::uint8_t kExtendedKey = 0;

// Bytes that stand for keys of their own.
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kBackspaceKey = 8;
inline constexpr std::uint8_t kEnterKey = 13;
inline constexpr std::uint8_t kEscapeKey = 27;

// What terminals send for the Backspace key (DEL); the door takes it as
// kBackspaceKey, as the PC keyboard sends it.
inline constexpr std::uint8_t kTerminalBackspace = 0x7F;

// Scan codes: cursor and editing keys.
inline constexpr std::uint8_t kScanHome = 0x47;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPageUp = 0x49;
inline constexpr std::uint8_t kScanLeft = 0x4B;
inline constexpr std::uint8_t kScanRight = 0x4D;
inline constexpr std::uint8_t kScanEnd = 0x4F;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPageDown = 0x51;
inline constexpr std::uint8_t kScanInsert = 0x52;
inline constexpr std::uint8_t kScanDelete = 0x53;

// Scan codes: function keys. F11 and F12 came later and stand apart.
inline constexpr std::uint8_t kScanF1 = 0x3B;
inline constexpr std::uint8_t kScanF2 = 0x3C;
inline constexpr std::uint8_t kScanF3 = 0x3D;
inline constexpr std::uint8_t kScanF4 = 0x3E;
inline constexpr std::uint8_t kScanF5 = 0x3F;
inline constexpr std::uint8_t kScanF6 = 0x40;
inline constexpr std::uint8_t kScanF7 = 0x41;
inline constexpr std::uint8_t kScanF8 = 0x42;
inline constexpr std::uint8_t kScanF9 = 0x43;
inline constexpr std::uint8_t kScanF10 = 0x44;
inline constexpr std::uint8_t kScanF11 = 0x85;
inline constexpr std::uint8_t kScanF12 = 0x86;

// The scan code the PC keyboard sends after a 0 for Ctrl-@.
inline constexpr std::uint8_t kScanCtrlAt = 3;
// What the local keyboard sends after a 0 for a complete escape sequence
// it does not know: a key the door reads as unknown.
inline constexpr std::uint8_t kScanUnknown = 0xFF;

}  // namespace platform
