// A terminal emulator (libvterm) of 80 by 25 cells that shows code page 437
// as a PC screen does: every byte from 80h up is a character (box drawing,
// blocks, accented letters), never a C1 control. The bytes are turned into
// the same characters in Unicode before libvterm sees them, as the door's
// --utf8 does for a sysop's UTF-8 terminal; the cells are read back as
// code page 437.
//
// The screen previews and the tests of what a terminal shows share it. A
// screen made for UTF-8 (Bytes::kUtf8) is a plain UTF-8 terminal instead:
// it takes the bytes as they are, as a terminal shows what the door sends
// with --utf8; its cells read back the same way.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace pcscreen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

class Screen {
 public:
  // What the bytes fed are: code page 437, or UTF-8 as it goes to libvterm.
  enum class Bytes { kCodePage437, kUtf8 };

  explicit Screen(Bytes bytes = Bytes::kCodePage437);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Bytes as the door sends them.
  void Feed(std::string_view bytes);
  // The text of a row (0-based) in code page 437, blanks at its end left
  // off; an empty cell reads as a blank.
  std::string Row(int row) const;
  // count cells of a row from a column (both 0-based), blanks kept; cells
  // beyond the right edge are left out.
  std::string Cells(int row, int column, int count) const;
  // The cursor as (row, column), 0-based.
  std::pair<int, int> Cursor() const;
  // The colours of a cell as PC text colours (foreground 0-15, bold giving
  // the bright half; background 0-7, 8-15 when the cell blinks); -1 for the
  // terminal's default (15 and 8 for its bright and blinking forms).
  std::pair<int, int> Colours(int row, int column) const;
  // Every row, in UTF-8 for a failure message.
  std::string Picture() const;

  // Lines that have scrolled off the top since the screen was made.
  int scrolledLines() const { return scrolled_; }
  // From now on, every cell the terminal writes or erases is marked, even
  // with the character and colours it already held.
  void StartMarking();
  bool Marked(int row, int column) const;

 private:
  static int Damage(int startRow, int endRow, int startCol, int endCol,
                    void* self);
  static int PushLine(int cols, const void* cells, void* self);

  Bytes bytes_;
  VTerm* vt_;
  VTermScreen* screen_;
  int scrolled_ = 0;
  bool marking_ = false;
  std::vector<bool> marked_;
};

}  // namespace pcscreen
