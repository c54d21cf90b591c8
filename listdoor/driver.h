// The program driver: start-up in its fixed order and the two modes.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/kit.h"
#include "listdoor/records.h"

namespace listdoor {

// The second argument that selects the bulletin, matched byte for byte.
inline constexpr std::string_view kBulletinArgument = "/list";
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
