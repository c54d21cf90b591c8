// DOOR32.SYS, the drop file of hosts that hand the door the caller's
// connection as an inherited descriptor.
//
// Eleven lines, ended by CR LF or by LF alone. The door reads four:
//   1  comm type: 0 local, 1 a serial or pseudo-terminal line, 2 a telnet
//      socket
//   2  the handle: the number of the descriptor the line or socket is on
//   6  the caller's real name, kept for the list's journal
//   9  the minutes the BBS grants the caller
//   11 the node number
// The others (speed, the BBS's name, the caller's handle, security level,
// emulation) must be there but are not read. A local run (comm type 0) is
// exactly a run with "!": its handle, caller and node are not read either.
//
// The reader is pure: finding the file, reading it and checking that the
// handle is an open descriptor of the kind the comm type names are the
// caller's, as is the message, which names the file, the line and the
// fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace doorkit {

inline constexpr int kDoor32Lines = 11;
// The longest caller's name kept; hosts allow a few dozen characters.
inline constexpr std::size_t kMostCallerName = 64;
inline constexpr int kDoor32CommTypeLine = 1;
inline constexpr int kDoor32HandleLine = 2;
inline constexpr int kDoor32CallerNameLine = 6;
inline constexpr int kDoor32MinutesLine = 9;
inline constexpr int kDoor32NodeLine = 11;

enum class CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct Door32Info {
  CommType commType = CommType::kLocal;
  int handle = -1;                 // kSerial, kTelnet: a descriptor number
  std::optional<int> minutesLeft;  // none: the BBS set no time limit
  std::int16_t node = 0;           // kSerial, kTelnet: 1 and up
  // kSerial, kTelnet: line 6 as CallerNameOf makes it; a text, never read
  // as a number or a name of anything.
  std::string callerName;
};

enum class Door32Fault {
  kNone,
  kMissingLine,      // the file ends before this line
  kNotANumber,       // the line is not a whole number
  kUnknownCommType,  // line 1 is a number other than 0, 1 and 2
  kBadHandle,        // line 2 is a number no descriptor can have
  kBadNode,          // line 11 is a number no node can have
};

struct Door32Reading {
  Door32Fault fault = Door32Fault::kNone;
  int faultLine = 0;  // 1 to 11 when fault is not kNone
  Door32Info info;    // when fault is kNone
};

// Reads the file's bytes. The first fault found, in line order, is the
// one given.
Door32Reading ReadDoor32(std::string_view bytes);

// The minutes of a "minutes left" line: a whole number above 0, blanks
// around it allowed; nothing (no time limit) for anything else. The same
// rule serves line 12 of DORINFOn.DEF.
std::optional<int> MinutesLeftFromLine(std::string_view line);

// The caller's name from a drop file's text: blanks and tabs trimmed at
// both ends, the first and the last name joined by one blank (either may
// be empty), cut to kMostCallerName bytes. The bytes are kept as they are
// otherwise: whoever writes the name out escapes what needs escaping.
// DOOR32.SYS gives the whole name on line 6; the same rule serves lines 7
// and 8 of DORINFOn.DEF.
std::string CallerNameOf(std::string_view first, std::string_view last = {});

// The fault in a few words for the sysop's message, such as "not a whole
// number"; empty for kNone.
std::string_view DescribeDoor32Fault(Door32Fault fault);

}  // namespace doorkit
