// Terminal output: everything the door shows leaves through Emit.
//
// The whole wire protocol the door sends (ESC is 1Bh):
//   ESC [ row ; col H     cursor position (CUP); row first, 1-based
//   ESC [ 0 ; 3n m        normal intensity, foreground n (SGR), resets all
//   ESC [ 1 ; 3n m        bold (bright) foreground n, resets all
//   ESC [ 4n m            background n
//   ESC [ 0 m ESC [ 2 J   reset attributes, erase the whole screen
//   ESC [ 40 m ESC [ 2 J  black background, erase the whole screen (wipes)
//   ESC [ K               erase from the cursor to the end of the line
// Nothing is read back: no operation knows where the cursor is.
//
// Each Emit tests the carrier once before it writes anything; a text once
// begun is written whole, each byte to the local console and, in a remote
// run, to the caller's line. The platform buffers both sides (see
// platform/platform.h); the bytes and their order on each side are exactly
// those emitted here.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"

namespace doorkit {

// Carrier check, then every byte of the text to the console and the caller.
void Emit(Kit& kit, std::string_view text);
template <std::size_t N>
void Emit(Kit& kit, const CountedString<N>& text) {
  Emit(kit, text.view());
}

// Cursor to (column, row); nothing is sent for a column above 79 or a row
// above 24. Zero and negative values are sent as they are.
void GotoXY(Kit& kit, std::int16_t column, std::int16_t row);
// The highest PC colours the door sends: a foreground has the bright half,
// a background only the eight dark ones.
inline constexpr std::int16_t kLastForeground = 15;
inline constexpr std::int16_t kLastBackground = 7;
// The colours of the door's plain text: white on black.
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kWhite = 15;

// PC foreground 0-15; also resets every other attribute. Others: nothing.
void SetForeground(Kit& kit, std::int16_t colour);
// PC background 0-7. Others: nothing.
void SetBackground(Kit& kit, std::int16_t colour);
// Reset attributes, erase the screen.
inline constexpr std::string_view kClearScreenSequence = "\x1b[0m\x1b[2J";
void ClearScreen(Kit& kit);
// Black background, then erase; the screen wipe's last step, and the
// start of the door kit's stop messages (doorkit/messages.h).
inline constexpr char kClearScreenBlackBytes[] = "\x1b[40m\x1b[2J";
inline constexpr std::string_view kClearScreenBlackSequence =
    kClearScreenBlackBytes;
void ClearScreenBlack(Kit& kit);
void ClearToEol(Kit& kit);

// The shortest decimal form, with a minus sign when negative.
Text NumberText(std::int32_t value);

void SetColor(Kit& kit, std::uint8_t foreground, std::uint8_t background);
// The text is sent even when the position was refused.
void WriteAt(Kit& kit, std::uint8_t column, std::uint8_t row,
             std::string_view text);
void WriteColoredAt(Kit& kit, std::uint8_t column, std::uint8_t row,
                    std::uint8_t foreground, std::uint8_t background,
                    std::string_view text);
// The text centred between two columns on one row; no lower bound on the
// column (an 82-character text between 1 and 80 lands at column -1).
void CenterText(Kit& kit, std::string_view text, std::uint8_t leftColumn,
                std::uint8_t rightColumn, std::uint8_t row);

}  // namespace doorkit
