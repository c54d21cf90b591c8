// The interactive list: fifteen boards as a table of name, sysop, number and
// hours on the TAV!BBS.ANS screen, a highlight bar to browse them, and the
// detail view of one board on the TAV!ADD.ANS screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "listdoor/door_files.h"
#include "listdoor/records.h"

namespace listdoor {

// Where the four shown fields start, counted from the list's column, and
// the blanks that clear each one before a paint. The blank runs are shorter
// than the widest texts, which write over them and a little beyond.
struct ListColumn {
  int offset;
  int blanks;  // PaintList: blanks before the text
  int width;   // PaintRow: the text filled with blanks to this width
};
inline constexpr ListColumn kNameColumn{0, 19, 20};
inline constexpr ListColumn kSysopColumn{21, 19, 20};
inline constexpr ListColumn kNumberColumn{42, 16, 18};
inline constexpr ListColumn kHoursColumn{61, 11, 11};

// One field of a row: its place found from the start column, blanked, then
// written again from there.
void PaintBlankedField(doorkit::Kit& kit, int column, int row,
                       const ListColumn& field, std::string_view text);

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
