// The main menu: three items beside the list, quit, browse and add. Cursor
// right and left move the highlight by item number, Enter chooses.
#pragma once

#include <cstdint>

#include "listdoor/records.h"

namespace listdoor {

inline constexpr std::uint8_t kQuitItem = 1;
inline constexpr std::uint8_t kBrowseItem = 2;
inline constexpr std::uint8_t kAddItem = 3;

// The item's label at its place, highlighted (menuHiFg on menuHiBg) or
// normal (menuFg on menuBg). The cursor stays behind the label.
void DrawMenuItem(Door& door, std::uint8_t item, bool highlighted);

// The three items in the order quit, browse, add, the given one
// highlighted and the others normal.
void DrawMenu(Door& door, std::uint8_t highlighted);

// Runs the menu from the quit item until Enter; the chosen item is left in
// door.menu.currentItem.
void MainMenu(Door& door);

// After a move: wraps the current item into 1 to 3, highlights it, draws
// the previous one normal and parks the cursor.
void RefreshMenu(Door& door);

// Runs the chosen item's action. Quit never returns; browse and add return
// with the list screen rebuilt.
void RunMenuChoice(Door& door);

// Column 1, row 2: where every drawing step of the interactive screens
// leaves the cursor.
void ParkCursor(Door& door);

}  // namespace listdoor
