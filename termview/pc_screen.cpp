/*
 * Keeps a libvterm terminal of fixed size and reads its cells back on demand. Feed writes bytes
 * into it, and libvterm calls Damage and PushLine, which find their Screen through the self
 * pointer and note marked cells and scrolled lines. No text is kept here: Cells, Row, Cursor,
 * Colours and Picture ask libvterm each time. To learn what a piece of output touches, call
 * StartMarking before feeding it and Marked afterwards.
 */
#include "termview/pc_screen.h"

#include <vterm.h>

#include <cstdio>

#include "platform/cp437_text.h"

namespace pcscreen {

namespace {
// The PC colour of an ANSI colour index: the PC counts blue as 1 and red
// as 4, ANSI the other way round.
int PcColourOf(int ansiIndex) {
  // Red is ANSI 1 and becomes 4; bright red, 9, becomes 4 + 8 = 12.
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPcOfAnsi[ansiIndex & 7] + (ansiIndex & 8);
}

// libvterm keeps a pointer to this table, not a copy, so it must outlive every Screen. All screens
// share it; self tells them apart.
VTermScreenCallbacks callbacks{};
}  // namespace

Screen::Screen(Bytes bytes)
    : bytes_(bytes),
      vt_(vterm_new(kRows, kColumns)),
      marked_(static_cast<std::size_t>(kRows * kColumns), false) {
  // Feed hands libvterm UTF-8; see the class comment.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks.damage = [](VTermRect rect, void* self) {
    return Damage(rect.start_row, rect.end_row, rect.start_col, rect.end_col,
                  self);
  };
  callbacks.sb_pushline = [](int cols, const VTermScreenCell* cells,
                             void* self) { return PushLine(cols, cells, self); };
  // From here libvterm holds this object's address, so a Screen must stay where it was made.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Every written cell is reported on its own, so that marking sees it.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  // The reset may report damage, but marking_ is still false, so no cell starts out marked.
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() { vterm_free(vt_); }

// End row and end column are exclusive. Cells lie row by row: row 2, column 5 is entry 2 * 80 + 5
// = 165.
int Screen::Damage(int startRow, int endRow, int startCol, int endCol,
                   void* self) {
  auto* screen = static_cast<Screen*>(self);
  if (!screen->marking_) return 1;
  for (int row = startRow; row < endRow; ++row)
    for (int col = startCol; col < endCol; ++col)
      screen->marked_[static_cast<std::size_t>(row * kColumns + col)] = true;
  return 1;
}

int Screen::PushLine(int, const void*, void* self) {
  ++static_cast<Screen*>(self)->scrolled_;
  return 1;
}

void Screen::StartMarking() {
  // Damage still pending from earlier output has to be delivered before the marks are cleared, or
  // it would count as new.
  vterm_screen_flush_damage(screen_);
  marked_.assign(marked_.size(), false);
  marking_ = true;
}

bool Screen::Marked(int row, int column) const {
  return marked_[static_cast<std::size_t>(row * kColumns + column)];
}

void Screen::Feed(std::string_view bytes) {
  if (bytes_ == Bytes::kUtf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
    return;
  }
  std::string text = cp437::Utf8FromCp437(bytes);
  vterm_input_write(vt_, text.data(), text.size());
  vterm_screen_flush_damage(screen_);
}

std::string Screen::Cells(int row, int column, int count) const {
  std::string text;
  for (int col = column; col < column + count && col < kColumns; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    uint32_t c = cell.chars[0];
    // Only a cell's first code point is read; a character that code page 437 lacks reads as a
    // question mark.
    text += c == 0 ? ' ' : static_cast<char>(cp437::ByteOf(c).value_or('?'));
  }
  return text;
}

std::string Screen::Row(int row) const {
  std::string text = Cells(row, 0, kColumns);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::pair<int, int> Screen::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

std::pair<int, int> Screen::Colours(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  int fg = -1;
  int bg = -1;
  // A direct RGB colour is not indexed and stays -1. Bold red text gives 4 | 8 = 12.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
    fg = PcColourOf(cell.fg.indexed.idx) | (cell.attrs.bold ? 8 : 0);
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
    bg = PcColourOf(cell.bg.indexed.idx) | (cell.attrs.blink ? 8 : 0);
  // Bright or blinking text in the terminal's own colours is still bright.
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && cell.attrs.bold) fg = 15;
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && cell.attrs.blink) bg = 8;
  return {fg, bg};
}

std::string Screen::Picture() const {
  std::string picture;
  for (int row = 0; row < kRows; ++row) {
    char label[8];
    // Labels count rows from 1, unlike the 0-based calls.
    std::snprintf(label, sizeof label, "%2d|", row + 1);
    picture += label + cp437::Utf8FromCp437(Row(row)) + "\n";
  }
  return picture;
}

}  // namespace pcscreen
