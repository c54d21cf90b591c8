// A terminal screen written back as clean ANSI text: what a caller's screen
// shows, with none of the cursor moves and repainting the door used to get
// it there, so that ansilove (or a sysop's ANSI editor) can draw it.
#pragma once

#include <string>

#include "termview/pc_screen.h"

namespace preview {

// The whole screen, rows 1 to 25, as code page 437 text:
//   - ESC [ 0 m first; after it only the colour changes a cell needs, as
//     SGR sequences (1 bright foreground, 5 bright background as iCE
//     colours, 3n foreground, 4n background, 0 when a brightness must go);
//     no other sequence, no cursor movement;
//   - each row up to its last cell that shows anything (a character, or a
//     blank on a background other than black), and CR LF before the next
//     row; after a row that reaches column 80 no CR LF, since writing
//     column 80 already moves to the next row (ansilove, ANSI.SYS; a
//     terminal takes the pending wrap at the next row's first cell, which
//     is therefore always written);
//   - the last row always holds at least one cell, so that the picture is
//     25 rows high;
//   - ESC [ 0 m at the end, unless nothing was set since the last one.
// A blank takes only the background it needs, never a foreground change.
// After a reset every colour a cell needs is set outright, since a
// terminal's own colours need not be the PC's; a cell the screen left in
// the terminal's own colours is read as light grey on black, as on a PC.
std::string CleanAnsi(const pcscreen::Screen& screen);

}  // namespace preview
