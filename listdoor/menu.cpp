/*
 * Draws the three menu labels, moves the highlight between them and starts the chosen action.
 * MainMenu changes the item numbers in door.menu and RefreshMenu wraps and redraws them; after
 * Enter, RunMenuChoice reads the choice from the same state, so MainMenu has to run first.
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
    case QuitItem:
      doorkit::WriteColoredAt(door.kit, s.quitX, s.quitY, fg, bg,
                              s.quitText.view());
      break;
    case BrowseItem:
      doorkit::WriteColoredAt(door.kit, s.browseX, s.browseY, fg, bg,
                              s.browseText.view());
      break;
    case AddItem:
      doorkit::WriteColoredAt(door.kit, s.addX, s.addY, fg, bg,
                              s.addText.view());
      break;
    default:
      break;
  }
}

void DrawMenu(Door& door, std::uint8_t highlighted) {
  for (std::uint8_t item : {QuitItem, BrowseItem, AddItem})
    DrawMenuItem(door, item, item == highlighted);
}

void MainMenu(Door& door) {
  MenuState& menu = door.menu;
  menu.currentItem = QuitItem;
  menu.previousItem = QuitItem;
  // Every way back to the menu has left the browse item normal.
  DrawMenuItem(door, QuitItem, true);
  DrawMenuItem(door, AddItem, false);
  ParkCursor(door);
  std::uint8_t key = 0;
  do {
    key = doorkit::ReadKey(door.kit);
    if (key == doorkit::KeyRight) {
      ++menu.currentItem;
      // currentItem may now be 4, one past the end, until RefreshMenu wraps it. From 3 the step
      // gives 4, so previousItem is set to 3; from 1 it gives 2 and previousItem 1.
      menu.previousItem =
          menu.currentItem > AddItem ? AddItem : menu.currentItem - 1;
      RefreshMenu(door);
    } else if (key == doorkit::KeyLeft) {
      --menu.currentItem;
      // The mirror case: from 1 the step gives 0, previousItem becomes 1 and RefreshMenu turns the
      // 0 into 3. Wrapping after each step keeps the unsigned byte from going below 0.
      menu.previousItem =
          menu.currentItem < QuitItem ? QuitItem : menu.currentItem + 1;
      RefreshMenu(door);
    }
  } while (key != doorkit::KeyEnter);
}

void RefreshMenu(Door& door) {
  MenuState& menu = door.menu;
  // Must come before the drawing, because DrawMenuItem draws nothing for 0 or 4.
  if (menu.currentItem > AddItem) menu.currentItem = QuitItem;
  if (menu.currentItem < QuitItem) menu.currentItem = AddItem;
  DrawMenuItem(door, menu.currentItem, true);
  DrawMenuItem(door, menu.previousItem, false);
  ParkCursor(door);
}

void RunMenuChoice(Door& door) {
  switch (door.menu.currentItem) {
    case QuitItem:
      ExitSequence(door);
    case BrowseItem:
      BrowseList(door);
      break;
    case AddItem:
      AddEntryForm(door);
      break;
    default:
      break;
  }
}

}  // namespace listdoor
