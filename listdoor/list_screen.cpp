/*
 * Paints the table of boards, moves a highlight bar over it and shows one board in full. PaintList
 * loads the file into door.list and draws from it, while PaintRow repaints a single row from that
 * copy in memory, so a list must be loaded before the bar moves. BrowseList keeps the selected
 * entry and hands it to ShowEntryDetails, which loads the list again, waits for a key and rebuilds
 * the screen through RedrawListScreen. The field painters set no colour themselves, so their
 * callers set it first.
 */
#include "listdoor/list_screen.h"

#include <string>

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

// Entries count from 1, so entry 1 lies on listY itself; with listY 5, entry 15 lands on row 19.
int RowOf(const Door& door, int entry) {
  return door.settings.listY + entry - 1;
}

void WriteAtColumn(Kit& kit, int column, int row, std::string_view text) {
  doorkit::GotoXY(kit, static_cast<std::int16_t>(column),
                  static_cast<std::int16_t>(row));
  doorkit::Emit(kit, text);
}

// The text, then blanks up to the width; a text as wide or wider gets none.
void PaintFilledField(Kit& kit, int column, int row, const ListColumn& field,
                      std::string_view text) {
  std::string filled(text);
  // Only ever grows the text, since resizing to a smaller width would cut it. "noname" in the
  // 20-cell name column gets 14 blanks, so the row's colour covers the whole field.
  if (filled.size() < static_cast<std::size_t>(field.width))
    filled.resize(static_cast<std::size_t>(field.width), ' ');
  WriteAtColumn(kit, column + field.offset, row, filled);
}

}  // namespace

void PaintBlankedField(Kit& kit, int column, int row, const ListColumn& field,
                       std::string_view text) {
  WriteAtColumn(kit, column + field.offset, row,
                std::string(static_cast<std::size_t>(field.blanks), ' '));
  // Writing the blanks moved the cursor, so the text needs its own move back to the field's start.
  WriteAtColumn(kit, column + field.offset, row, text);
}

void PaintList(Door& door) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::GotoXY(kit, s.titleX, s.titleY);
  doorkit::SetColor(kit, s.titleFg, s.titleBg);
  doorkit::Emit(kit, door.credits[CreditLines::kTitle]);
  // Only a failed open comes back as a code; a short record or a failed read has already gone to
  // the run-time error stop inside LoadList.
  if (LoadList(kit, door.list) != platform::kOk)
    doorkit::StopWithMessage(kit, kListFileMissing,
                             doorkit::PortAtStop::kReleased);
  const BbsList& list = door.list;
  for (int i = 0; i < BbsList::kEntries; ++i) {
    int row = RowOf(door, i + 1);
    doorkit::SetColor(kit, s.rowFg, s.rowBg);
    PaintBlankedField(kit, s.listX, row, kNameColumn, list.name[i].view());
    PaintBlankedField(kit, s.listX, row, kSysopColumn, list.sysop[i].view());
    PaintBlankedField(kit, s.listX, row, kNumberColumn, list.number[i].view());
    PaintBlankedField(kit, s.listX, row, kHoursColumn, list.hours[i].view());
  }
  ParkCursor(door);
}

void RedrawListScreen(Door& door, std::uint8_t highlightedItem) {
  doorkit::ShowAnsiFile(door.kit, DoorFileName(door.kit, kListScreenName));
  // The screen file comes first because the rows and menu labels are written on top of it.
  PaintList(door);
  DrawMenu(door, highlightedItem);
}

void PaintRow(Door& door, int entry, bool highlighted) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  const BbsList& list = door.list;
  int i = entry - 1;
  int row = RowOf(door, entry);
  if (highlighted) {
    doorkit::SetColor(kit, s.rowHiFg, s.rowHiBg);
  } else {
    doorkit::SetColor(kit, s.rowFg, s.rowBg);
  }
  PaintFilledField(kit, s.listX, row, kNameColumn, list.name[i].view());
  PaintFilledField(kit, s.listX, row, kSysopColumn, list.sysop[i].view());
  PaintFilledField(kit, s.listX, row, kNumberColumn, list.number[i].view());
  PaintFilledField(kit, s.listX, row, kHoursColumn, list.hours[i].view());
}

void BrowseList(Door& door) {
  int selected = 1;
  PaintRow(door, selected, true);
  for (;;) {
    std::uint8_t key = doorkit::ReadKey(door.kit);
    if (key == doorkit::KeyDown || key == doorkit::KeyUp) {
      // The old row must be drawn normal before selected changes, while its number is still known.
      PaintRow(door, selected, false);
      if (key == doorkit::KeyDown) {
        // The bar wraps at both ends: down from 15 goes to 1, up from 1 goes to 15.
        selected = selected == BbsList::kEntries ? 1 : selected + 1;
      } else {
        selected = selected == 1 ? BbsList::kEntries : selected - 1;
      }
      PaintRow(door, selected, true);
      ParkCursor(door);
    } else if (key == doorkit::KeyEnter) {
      ShowEntryDetails(door, selected);
    } else if (key == doorkit::KeyEscape) {
      break;
    }
  }
  // MainMenu does not draw the browse item when it starts, so its highlight has to be removed
  // here.
  DrawMenuItem(door, BrowseItem, false);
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
  // entry is a slot number, not a fixed board: after one save by another node, slot 5 shows what
  // was entry 6.
  platform::ErrorCode opened = LoadList(kit, door.list);
  if (opened != platform::kOk)
    doorkit::RuntimeError(kit, opened,
                          "open of " + DoorFileName(kit, kListFileName));
  const BbsList& list = door.list;
  int i = entry - 1;
  doorkit::WriteAt(kit, s.nameX, s.nameY, list.name[i].view());
  doorkit::WriteAt(kit, s.sysopX, s.sysopY, list.sysop[i].view());
  doorkit::WriteAt(kit, s.numberX, s.numberY, list.number[i].view());
  doorkit::WriteAt(kit, s.hoursX, s.hoursY, list.hours[i].view());
  doorkit::WriteAt(kit, s.sizeX, s.sizeY, list.size[i].view());
  doorkit::WriteAt(kit, s.info3X, s.info3Y, list.info3[i].view());
  doorkit::WriteAt(kit, s.info4X, s.info4Y, list.info4[i].view());
  doorkit::WriteAt(kit, s.info1X, s.info1Y, list.info1[i].view());
  doorkit::WriteAt(kit, s.info2X, s.info2Y, list.info2[i].view());
  ParkCursor(door);
  doorkit::ReadKey(kit);
  doorkit::ClearScreen(kit);
  RedrawListScreen(door, BrowseItem);
  // RedrawListScreen has painted all rows normal, so the bar is put back for BrowseList, which
  // continues with the same selection.
  PaintRow(door, entry, true);
  ParkCursor(door);
}

}  // namespace listdoor
