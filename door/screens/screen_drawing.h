// The door's three screens are kept as drawings: plain UTF-8 text that any
// editor shows as the caller will see it, one layer of characters and one
// layer of colour keys cell for cell beneath it. This turns a drawing into
// the code page 437 screen file the door types.
//
// A drawing file:
//
//   anything up to the first section line is a note for the artist
//   == palette
//   K FG BG  what the colour is for     (a key, a foreground 0-15 and a
//                                        background 0-7; words after them
//                                        are a note)
//   == glyphs
//   up to 24 rows of at most 79 characters that code page 437 has
//   == colours
//   the same rows, one colour key under each character; a blank key is
//   light grey on black
//
// The screen file it makes: the colours reset and the cursor sent home,
// then each row from column 1, its blank black cells at the end left out,
// a colour sequence only where the colour changes, CR LF between the rows;
// the colours reset once more at the end, and the DOS end-of-file byte.
// Column 80 is never written (many terminals wrap on it) and row 24 has no
// line end (it would scroll the screen), so the screen never scrolls.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace doorscreens {

inline constexpr int kRows = 24;
inline constexpr int kColumns = 79;

// A drawing the screen file cannot be made from; what() names the line of
// the drawing and the fault.
struct DrawingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The screen file of a drawing. Throws DrawingError for a drawing that is
// not valid UTF-8, lacks a section, has a row too wide or too many rows, a
// character code page 437 does not have (or a control character), a colour
// key the palette does not name, or a palette colour out of range.
std::string ScreenFromDrawing(std::string_view drawing);

}  // namespace doorscreens
