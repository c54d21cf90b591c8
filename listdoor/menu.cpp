/*
 * Draws the three-item menu, moves its highlight with the left and right keys and starts what the
 * caller picks. The state is shared through door.menu: MainMenu steps currentItem and notes the
 * item being left, RefreshMenu wraps and repaints, and RunMenuChoice acts on the item that stood
 * when Enter was pressed.
 */
#include "listdoor/menu.h"

#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "listdoor/add_form.h"
#include "listdoor/exit_sequence.h"
#include "listdoor/list_screen.h"

namespace listdoor {

void ParkCursor(Door& door) { doorkit::GotoXY(door.kit, 1, 2); }

void DrawMenuItem(Door& door, std::uint8_t item, bool highlighted) {
  const ControlSettings& s = door.settings;
  std::uint8_t fg = highlighted ? s.menuHiFg : s.menuFg;
  std::uint8_t bg = highlighted ? s.menuHiBg : s.menuBg;
  switch (item) {
    case kQuitItem:
      doorkit::WriteColoredAt(door.kit, s.quitX, s.quitY, fg, bg,
                              s.quitText.view());
      break;
    case kBrowseItem:
      doorkit::WriteColoredAt(door.kit, s.browseX, s.browseY, fg, bg,
                              s.browseText.view());
      break;
    case kAddItem:
      doorkit::WriteColoredAt(door.kit, s.addX, s.addY, fg, bg,
                              s.addText.view());
      break;
    default:
      break;
  }
}

void DrawMenu(Door& door, std::uint8_t highlighted) {
  for (std::uint8_t item : {kQuitItem, kBrowseItem, kAddItem})
    DrawMenuItem(door, item, item == highlighted);
}

void MainMenu(Door& door) {
  MenuState& menu = door.menu;
  menu.currentItem = kQuitItem;
  menu.previousItem = kQuitItem;
  // Every way back to the menu has left the browse item normal.
  DrawMenuItem(door, kQuitItem, true);
  DrawMenuItem(door, kAddItem, false);
  ParkCursor(door);
  std::uint8_t key = 0;
  do {
    key = doorkit::ReadKey(door.kit);
    if (key == doorkit::kKeyRight) {
      ++menu.currentItem;
      // currentItem may be one past the end here; RefreshMenu wraps it afterwards. A step right
      // from kAddItem therefore records kAddItem as the item left, and the highlight then goes to
      // kQuitItem.
      menu.previousItem =
          menu.currentItem > kAddItem ? kAddItem : menu.currentItem - 1;
      RefreshMenu(door);
    } else if (key == doorkit::kKeyLeft) {
      --menu.currentItem;
      menu.previousItem =
          menu.currentItem < kQuitItem ? kQuitItem : menu.currentItem + 1;
      RefreshMenu(door);
    }
  } while (key != doorkit::kKeyEnter);
}

void RefreshMenu(Door& door) {
  MenuState& menu = door.menu;
  // Wrapping must come before the drawing, as DrawMenuItem draws nothing for an item out of range.
  if (menu.currentItem > kAddItem) menu.currentItem = kQuitItem;
  if (menu.currentItem < kQuitItem) menu.currentItem = kAddItem;
  DrawMenuItem(door, menu.currentItem, true);
  // The normal colour goes on last, so previousItem must differ from currentItem or the highlight
  // would be lost.
  DrawMenuItem(door, menu.previousItem, false);
  ParkCursor(door);
}

void RunMenuChoice(Door& door) {
  switch (door.menu.currentItem) {
    case kQuitItem:
      ExitSequence(door);
    case kBrowseItem:
      BrowseList(door);
      break;
    case kAddItem:
      AddEntryForm(door);
      break;
    default:
      break;
  }
}

}  // namespace listdoor
