/*
 * Paints the fifteen boards as a table and runs the highlight bar and detail view over it.
 * PaintList and ShowEntryDetails each load the file into door.list, while PaintRow draws from that
 * copy as it stands, so a load must come before the first row is drawn. Entries are counted from 1
 * here and turned into 0-based indexes only where the list is read. Colours are set by the callers
 * of PaintColumns, which writes in whatever colour is current.
 */
#include "listdoor/list_screen.h"

#include <string>
#include <string_view>

#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "listdoor/door_files.h"
#include "listdoor/list_store.h"
#include "listdoor/menu.h"
#include "listdoor/messages.h"

namespace listdoor {

using doorkit::Kit;

namespace {

// Entry 1 stands on row listY itself: with listY 5, entry 3 lands on row 7.
int RowOf(const Door& door, int entry) {
  return door.settings.listY + entry - 1;
}

void WriteAtColumn(Kit& kit, int column, int row, std::string_view text) {
  doorkit::GotoXY(kit, static_cast<std::int16_t>(column),
                  static_cast<std::int16_t>(row));
  doorkit::Emit(kit, text);
}

}  // namespace

void PaintColumns(Kit& kit, int column, int row, const BbsList& list, int index,
                  ColumnPaint paint) {
  // Each field in kListOrder must have a column, since it is dereferenced unchecked.
  for (BoardFieldRow shown : kListOrder) {
    const BoardField& field = kBoardFields[shown];
    const ListColumn& place = *field.column;
    const int x = column + place.offset;
    std::string_view text = field.get(list, index);
    if (paint == ColumnPaint::kBlanked) {
      WriteAtColumn(kit, x, row,
                    std::string(static_cast<std::size_t>(place.blanks), ' '));
      WriteAtColumn(kit, x, row, text);
    } else {
      // A text as wide as the column or wider gets no blanks.
      std::string filled(text);
      // Only shorter texts are padded, because resize would cut a longer one: with width 10, a
      // text of 4 gets 6 blanks and one of 12 is written whole.
      if (filled.size() < static_cast<std::size_t>(place.width))
        filled.resize(static_cast<std::size_t>(place.width), ' ');
      WriteAtColumn(kit, x, row, filled);
    }
  }
}

void PaintList(Door& door) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::GotoXY(kit, s.titleX, s.titleY);
  doorkit::SetColor(kit, s.titleFg, s.titleBg);
  doorkit::Emit(kit, door.credits[CreditLines::kTitle]);
  if (LoadList(kit, door.list) != platform::kOk)
    doorkit::StopWithMessage(kit, kListFileMissing,
                             doorkit::PortAtStop::kReleased);
  for (int i = 0; i < BbsList::kEntries; ++i) {
    int row = RowOf(door, i + 1);
    doorkit::SetColor(kit, s.rowFg, s.rowBg);
    PaintColumns(kit, s.listX, row, door.list, i, ColumnPaint::kBlanked);
  }
  ParkCursor(door);
}

void RedrawListScreen(Door& door, std::uint8_t highlightedItem) {
  doorkit::ShowAnsiFile(door.kit, DoorFileName(door.kit, kListScreenName));
  PaintList(door);
  DrawMenu(door, highlightedItem);
}

void PaintRow(Door& door, int entry, bool highlighted) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  if (highlighted) {
    doorkit::SetColor(kit, s.rowHiFg, s.rowHiBg);
  } else {
    doorkit::SetColor(kit, s.rowFg, s.rowBg);
  }
  PaintColumns(kit, s.listX, RowOf(door, entry), door.list, entry - 1,
               ColumnPaint::kFilled);
}

// The bar's place lives only in selected, so each move repaints the old row as normal before the
// new one is highlighted.
void BrowseList(Door& door) {
  int selected = 1;
  PaintRow(door, selected, true);
  for (;;) {
    std::uint8_t key = doorkit::ReadKey(door.kit);
    if (key == doorkit::kKeyDown || key == doorkit::kKeyUp) {
      PaintRow(door, selected, false);
      if (key == doorkit::kKeyDown) {
        // The bar wraps at both ends: down from 15 goes to 1, and up from 1 goes to 15.
        selected = selected == BbsList::kEntries ? 1 : selected + 1;
      } else {
        selected = selected == 1 ? BbsList::kEntries : selected - 1;
      }
      PaintRow(door, selected, true);
      ParkCursor(door);
    } else if (key == doorkit::kKeyEnter) {
      // This comes back with the list redrawn and the bar on the same entry, so selected still
      // matches the screen.
      ShowEntryDetails(door, selected);
    } else if (key == doorkit::kKeyEscape) {
      break;
    }
  }
  // MainMenu doesn't redraw this item, so it has to be set back to normal here.
  DrawMenuItem(door, kBrowseItem, false);
  PaintRow(door, selected, false);
  ParkCursor(door);
}

void ShowEntryDetails(Door& door, int entry) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::ClearScreen(kit);
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kEntryScreenName));
  doorkit::GotoXY(kit, s.viewHeaderX, s.viewHeaderY);
  doorkit::SetColor(kit, s.viewHeaderFg, s.viewHeaderBg);
  doorkit::Emit(kit, s.viewHeader);
  doorkit::SetColor(kit, s.fieldFg, s.fieldBg);
  // The fresh load replaces door.list, so the board shown can differ from the one in the row if
  // another node has saved meanwhile.
  platform::ErrorCode opened = LoadList(kit, door.list);
  if (opened != platform::kOk)
    doorkit::RuntimeError(kit, opened,
                          "open of " + DoorFileName(kit, kListFileName));
  for (BoardFieldRow shown : kDetailsOrder) {
    const BoardField& field = kBoardFields[shown];
    doorkit::WriteAt(kit, s.*field.x, s.*field.y,
                     field.get(door.list, entry - 1));
  }
  ParkCursor(door);
  doorkit::ReadKey(kit);
  doorkit::ClearScreen(kit);
  RedrawListScreen(door, kBrowseItem);
  // The redraw painted every row in the normal colour, so the bar has to be put back.
  PaintRow(door, entry, true);
  ParkCursor(door);
}

}  // namespace listdoor
