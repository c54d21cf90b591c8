// The interactive list: fifteen boards as a table of name, sysop, number and
// hours on the TAV!BBS.ANS screen, a highlight bar to browse them, and the
// detail view of one board on the TAV!ADD.ANS screen.
#pragma once

#include <cstdint>

#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/records.h"

namespace listdoor {

// How a row's four columns go over what the row showed before.
enum class ColumnPaint {
  // Each column's blanks, then its text from the same place: the list as
  // loaded and the bulletin.
  kBlanked,
  // Each text filled with blanks to its column's width: one row redrawn
  // under or out of the browse bar.
  kFilled,
};

// Entry index (0-based) of the list in its four columns (kListOrder,
// board_fields.h), left to right, at row from the start column, in the
// colour set last.
void PaintColumns(doorkit::Kit& kit, int column, int row, const BbsList& list,
                  int index, ColumnPaint paint);

// The title line and the fifteen rows from a fresh load of BBS.DAT, then
// the cursor parked. A list that cannot be opened ends the program with
// its message and the port released.
void PaintList(Door& door);

// The list screen again after another screen has covered it (the caller
// has cleared or wiped first): the screen file, PaintList, then the menu
// with the given item highlighted.
void RedrawListScreen(Door& door, std::uint8_t highlightedItem);

// Row of entry (1 to 15) from the list in memory, highlighted or normal.
// The cursor is not parked.
void PaintRow(Door& door, int entry, bool highlighted);

// The browse: a bar over the rows, Enter opens the entry, Escape returns
// with no row highlighted and the browse item normal.
void BrowseList(Door& door);

// The detail view of the selected entry as the file holds it now, then,
// after one key, the list screen again with the same entry under the bar.
void ShowEntryDetails(Door& door, int entry);

}  // namespace listdoor
