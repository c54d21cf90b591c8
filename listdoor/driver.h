// The program driver: start-up in its fixed order and the two modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"
#include "listdoor/records.h"

namespace listdoor {

// The directory of the program file in DOS form, in its own letter case,
// ending in a backslash; empty when the program's path holds no backslash. Every file of
// the door's own is opened as ProgramDir + its name.
doorkit::Text ProgramDir(doorkit::Kit& kit);

// The DOS name of one of the door's own files: ProgramDir + name.
std::string DoorFileName(doorkit::Kit& kit, std::string_view name);

// The program directory as DOS form of a given program path.
doorkit::Text ProgramDirOf(std::string_view programPath);

inline constexpr std::string_view kBulletinScreenName = "TAV!LIST.ANS";
// The second argument that selects the bulletin, matched byte for byte.
inline constexpr std::string_view kBulletinArgument = "/list";
// The local console's line when the bulletin cannot open the list.
inline constexpr std::string_view kBulletinListMissing =
    "\xFE Can't Locate BBS DataFile";
// The row the bulletin's footer is centred on, between columns 1 and 80.
inline constexpr std::uint8_t kBulletinFooterRow = 23;

// The whole program on the door kit: start-up in its fixed order (drop
// files, port, screen clear, control file, credits file), then one of the
// two modes. Never returns: every end is a halt.
[[noreturn]] void RunDoor(doorkit::Kit& kit);

// The list painted as a bulletin screen; after one key the screen is wiped,
// the first exit credit fades, and the door ends.
[[noreturn]] void BulletinMode(Door& door);

// The list screen with the menu, then the menu and its actions for ever.
[[noreturn]] void InteractiveMode(Door& door);

}  // namespace listdoor
