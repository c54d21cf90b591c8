// The start of a run from DOOR32.SYS (--door32=FILE): the file read instead
// of DORINFO<node>.DEF and EXITINFO.BBS, and the caller's line taken from
// the descriptor it names.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/kit.h"
#include "platform/platform.h"

namespace doorkit {

// Fills DoorInfo from the file: comm type 0 is a local run exactly as "!";
// 1 and 2 make the descriptor of line 2 the port, the node that of line 11.
// The minutes of line 9 become DoorInfo::minutesLeft. A file that cannot be
// read, a line the door cannot use, or a descriptor that is not an open one
// of the kind line 1 names ends the run with its message on the local
// console (exit code 0, nothing sent to the caller).
void ReadDoor32DropFile(Kit& kit, const std::string& file);

}  // namespace doorkit
