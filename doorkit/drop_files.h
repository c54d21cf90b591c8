// Drop files and local mode: who is calling, and on which port.
//
// A BBS starts the door with the node number as the first argument ("!" for
// the sysop at the keyboard) and leaves DORINFO<node>.DEF and EXITINFO.BBS in
// the current directory. Two lines of DORINFO<node>.DEF are used: line 4,
// "COM0" for a local caller, "COM1" to "COM9" for the caller's port; and
// line 12, the minutes the BBS grants the visit when it holds a whole
// number above 0. (The door of old read eleven lines: line 12 is read for
// the time limit alone, and a file without it has no limit.) With
// --door32=FILE the door reads that file instead (doorkit/door32_start.h).
// Lines 7 and 8, the caller's first and last name, are kept for the list's
// journal (CallerNameOf, doorkit/door32_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/kit.h"

namespace doorkit {

inline constexpr std::size_t kExitInfoRecordSize = 2363;
inline constexpr int kDorInfoLines = 12;
inline constexpr int kDorInfoPortLine = 4;
inline constexpr int kDorInfoMinutesLine = 12;
inline constexpr int kDorInfoFirstNameLine = 7;
inline constexpr int kDorInfoLastNameLine = 8;

// The node number the first argument gives: the argument read as a whole
// 16-bit number (sign, decimal digits or $ and hexadecimal digits), 0 when
// it is none, -1 for "!"; 1 when there are no arguments at all.
std::int16_t NodeNumberFromArguments(const std::vector<std::string>& args);

// The port number line 4 names: 0 to 8 for "COM1" to "COM9", nothing for
// anything else ("COM0" is told apart by the caller).
std::optional<std::uint16_t> PortFromLine(std::string_view line);

// Fills DoorInfo from the command line and the drop files. Runs once, before
// anything else; may end the program with its message on the local console.
void ReadDropFiles(Kit& kit);

}  // namespace doorkit
