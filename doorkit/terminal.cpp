/*
 * Positions, PC colours and erases become ANSI sequences, and each sequence leaves through Emit
 * just as text does, so it gets a carrier check of its own. No cursor or colour is remembered
 * here: what a text looks like depends on the sequences sent before it. The compound writers
 * therefore send the position, then the colours, then the text.
 */
#include "doorkit/terminal.h"

#include <array>
#include <string>

#include "doorkit/messages.h"
#include "doorkit/serial.h"

namespace doorkit {

namespace {
constexpr std::int16_t kMaxColumn = 79;
constexpr std::int16_t kMaxRow = 24;

// PC colour number to its SGR sequence; the PC's order (blue before red)
// differs from ANSI's.
constexpr std::array<std::string_view, 16> kForeground = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
constexpr std::array<std::string_view, 8> kBackground = {
    "\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
    "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};
static_assert(kBackground.size() == kLastBackground + 1);

constexpr std::string_view kClearToEol = "\x1b[K";
}  // namespace

// CarrierCheck can come back here: on a lost carrier it makes the run local and clears the screen
// through Emit, and the nested check returns at once because the run is now local. Each byte goes
// to the console first; a failed console write reaches RuntimeError before the line is tried.
void Emit(Kit& kit, std::string_view text) {
  CarrierCheck(kit);
  for (char c : text) {
    StopIfPending(kit);
    auto byte = static_cast<std::uint8_t>(c);
    ErrorCode failure = kit.os.console.Write(&byte, 1);
    if (failure != platform::kOk)
      RuntimeError(kit, failure, kConsoleWriteLocation);
    if (IsRemote(kit)) SendChar(kit, byte);
  }
}

void GotoXY(Kit& kit, std::int16_t column, std::int16_t row) {
  if (column > kMaxColumn || row > kMaxRow) return;
  // Column 10, row 5 becomes ESC [5;10H: the row goes first.
  std::string sequence = "\x1b[";
  sequence += NumberText(row).view();
  sequence += ';';
  sequence += NumberText(column).view();
  sequence += 'H';
  Emit(kit, sequence);
}

void SetForeground(Kit& kit, std::int16_t colour) {
  if (colour < 0 || colour >= static_cast<std::int16_t>(kForeground.size()))
    return;
  Emit(kit, kForeground[colour]);
}

void SetBackground(Kit& kit, std::int16_t colour) {
  if (colour < 0 || colour >= static_cast<std::int16_t>(kBackground.size()))
    return;
  Emit(kit, kBackground[colour]);
}

void ClearScreen(Kit& kit) { Emit(kit, kClearScreenSequence); }
void ClearScreenBlack(Kit& kit) { Emit(kit, kClearScreenBlackSequence); }
void ClearToEol(Kit& kit) { Emit(kit, kClearToEol); }

Text NumberText(std::int32_t value) { return Text(std::to_string(value)); }

void SetColor(Kit& kit, std::uint8_t foreground, std::uint8_t background) {
  // The foreground goes first because the dark ones start with SGR 0, which would undo a
  // background already set.
  SetForeground(kit, foreground);
  SetBackground(kit, background);
}

void WriteAt(Kit& kit, std::uint8_t column, std::uint8_t row,
             std::string_view text) {
  GotoXY(kit, column, row);
  Emit(kit, text);
}

void WriteColoredAt(Kit& kit, std::uint8_t column, std::uint8_t row,
                    std::uint8_t foreground, std::uint8_t background,
                    std::string_view text) {
  GotoXY(kit, column, row);
  SetColor(kit, foreground, background);
  Emit(kit, text);
}

void CenterText(Kit& kit, std::string_view text, std::uint8_t leftColumn,
                std::uint8_t rightColumn, std::uint8_t row) {
  // Both halves round down: 11 characters between 1 and 80 start at 1 + 39 - 5 = 35. The right
  // column must not be below the left, as the difference is taken as an unsigned byte.
  auto half = static_cast<std::uint8_t>(rightColumn - leftColumn) / 2;
  auto column = static_cast<std::int16_t>(
      leftColumn + half - static_cast<std::int16_t>(text.size() / 2));
  GotoXY(kit, column, row);
  Emit(kit, text);
}

}  // namespace doorkit
