// The door kit's messages to the local console, each with its exact bytes in
// code page 437 (FEh is the small square ■) and, in kKitMessages, a name.
// The door's own messages are in listdoor/messages.h; the sysop guide's
// table of messages is checked against both.
//
// A message with a part that varies (a file name, an error code) holds {}
// where the part goes; FillMessage puts the parts in. A message that is one
// part alone is text from a file. Line ends are not part of a message: the
// stop that writes it adds CR LF.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "doorkit/terminal.h"

namespace doorkit {

// Texts of bytes known at compile time, one after the other: a message
// that holds a sequence of the wire protocol (doorkit/terminal.h) takes it
// from there.
template <std::size_t N>
struct JoinedBytes {
  char bytes[N] = {};
  constexpr std::string_view view() const { return {bytes, N}; }
};
template <std::size_t... Sizes>
constexpr auto JoinBytes(const char (&... parts)[Sizes]) {
  JoinedBytes<((Sizes - 1) + ...)> joined;
  std::size_t at = 0;
  ((std::copy_n(parts, Sizes - 1, joined.bytes + at), at += Sizes - 1), ...);
  return joined;
}
inline constexpr auto kDorInfoUnreadableBytes =
    JoinBytes(kClearScreenBlackBytes, "\xFE ERROR READING {}\a");
inline constexpr auto kExitInfoMissingBytes =
    JoinBytes("\a", kClearScreenBlackBytes, "\xFE EXITINFO.BBS NOT FOUND!");
inline constexpr auto kDoor32FaultBytes =
    JoinBytes(kClearScreenBlackBytes, "\xFE ERROR IN {} LINE {}: {}\a");

// DORINFO<node>.DEF cannot be opened: the screen cleared on black first,
// the bell after. The part is the file's name.
inline constexpr std::string_view kDorInfoUnreadable =
    kDorInfoUnreadableBytes.view();
// EXITINFO.BBS cannot be opened for reading and writing: the bell first.
inline constexpr std::string_view kExitInfoMissing =
    kExitInfoMissingBytes.view();
// The caller hung up, or the local console went away in a local run.
inline constexpr std::string_view kCarrierLost = "\xFE CARRIER LOST!\a";
// The caller's port did not open: the port (COM1), its device and the
// system's words for why, so that the sysop looks at the device's access
// and the COMn entry rather than at the modem. The screen cleared on black
// first, the bell after, as for the drop files.
inline constexpr std::string_view kPortUnopenable =
    "\x1b[40m\x1b[2J\xFE CANNOT OPEN {} ({}): {}\a";
// The file of --door32=FILE cannot be opened or read: the screen cleared on
// black first, the bell after, as for DORINFO<node>.DEF. The part is the
// file's name as the command line gave it.
inline constexpr std::string_view kDoor32Unreadable = kDorInfoUnreadable;
// A line of that file the door cannot use: the file's name, the line's
// number, the fault in a few words.
inline constexpr std::string_view kDoor32Fault = kDoor32FaultBytes.view();
// The run-time error stop: the error code, then where it happened.
inline constexpr std::string_view kRuntimeError = "Runtime error {} at {}";

// The notices of the visit's limits, on the bottom row of both sides: the
// caller sent nothing for the idle limit's minutes (the part), or the
// minutes the BBS granted have run out.
inline constexpr std::string_view kIdleEnding =
    "\xFE Idle for {} min.: back to the BBS";
inline constexpr std::string_view kTimeEnding =
    "\xFE Your time is up: back to the BBS";

// The location of a run-time error of the local console itself.
inline constexpr std::string_view kConsoleWriteLocation =
    "write to the local console";

// A row of a table of messages.
struct Message {
  std::string_view name;
  std::string_view bytes;
  // For a message with a {}: the form the sysop guide shows, in the same
  // code page (the node number as 1, say). Empty for a fixed message, which
  // the guide shows as its bytes without escape sequences and bells.
  std::string_view guideForm = {};
};

inline constexpr std::array<Message, 9> kKitMessages = {{
    {"dorinfo unreadable", kDorInfoUnreadable,
     "\xFE ERROR READING DORINFO1.DEF"},
    {"exitinfo missing", kExitInfoMissing},
    {"carrier lost", kCarrierLost},
    {"port unopenable", kPortUnopenable,
     "\xFE CANNOT OPEN COM1 (/dev/ttyS0): Permission denied"},
    {"runtime error", kRuntimeError, "Runtime error N at LOCATION"},
    {"idle ending", kIdleEnding, "\xFE Idle for N min.: back to the BBS"},
    {"time ending", kTimeEnding},
    {"door32 unreadable", kDoor32Unreadable,
     "\xFE ERROR READING /bbs/node1/door32.sys"},
    {"door32 fault", kDoor32Fault,
     "\xFE ERROR IN door32.sys LINE 2: not an open descriptor"},
}};

// The bytes with each {} replaced, in turn, by the next part; a {} without
// a part is left out. Parts are put in as they are, never searched for {}.
std::string FillMessage(std::string_view bytes,
                        std::initializer_list<std::string_view> parts);

}  // namespace doorkit
