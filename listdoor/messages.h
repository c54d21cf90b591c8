// The list door's messages to the local console, each with its exact bytes
// in code page 437 (FEh is the small square ■) and, in kDoorMessages, a
// name; the door kit's own are in doorkit/messages.h. The sysop guide's
// table of messages is checked against both.
//
// Every one of them but the two of a damaged TAV!LIST.DAT is a
// StopWithMessage with the port released; a damaged file's stop waits for a
// key and leaves the port as it is (see credits_file.h).
#pragma once

#include <array>
#include <string_view>

#include "doorkit/messages.h"

namespace listdoor {

// TAV!LIST.CTL cannot be opened.
inline constexpr std::string_view kControlFileMissing =
    "\xFE CTL File Not Found!";
// TAV!LIST.DAT cannot be opened. The blank at the end has always been there.
inline constexpr std::string_view kCreditsFileMissing =
    "\xFE DataFile Not Found ";
// TAV!LIST.DAT does not decode: its fifth line, the sysop's own message for
// this, is shown. The guide quotes the shipped one.
inline constexpr std::string_view kCreditsOwnMessage = "{}";
// The same when the fifth line itself does not decode (or the file ended
// before it).
inline constexpr std::string_view kCreditsFileDamaged =
    "\xFE TAV!LIST.DAT is damaged";
// BBS.DAT cannot be opened to paint the list screen.
inline constexpr std::string_view kListFileMissing =
    "\xFE BBS Data File Not Found!";
// The same in bulletin mode.
inline constexpr std::string_view kBulletinListMissing =
    "\xFE Can't Locate BBS DataFile";

inline constexpr std::array<doorkit::Message, 6> kDoorMessages = {{
    {"control file missing", kControlFileMissing},
    {"credits file missing", kCreditsFileMissing},
    {"credits file's own message", kCreditsOwnMessage},
    {"credits file damaged", kCreditsFileDamaged},
    {"list file missing", kListFileMissing},
    {"bulletin list missing", kBulletinListMissing},
}};

}  // namespace listdoor
