// The goodbye: two credit lines fade in and out on an emptied screen, and
// the door ends.
#pragma once

#include <cstdint>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"
#include "listdoor/records.h"

namespace listdoor {

// One brightness step of a fade: the foreground on black, and the retraces
// the text stays so.
struct FadeStep {
  std::uint8_t foreground;
  std::int16_t retraces;
};
// Dark grey, light grey, white (the longest), light grey, dark grey: 70
// retraces in all.
inline constexpr FadeStep kFadeSteps[] = {
    {8, 5}, {7, 5}, {15, 50}, {7, 5}, {8, 5}};

// Shows the text at (column, row) in the five steps, rewriting it whole at
// each, then blanks as many cells as it has characters.
void FadeText(doorkit::Kit& kit, std::uint8_t column, std::uint8_t row,
              doorkit::Text text);

// Wipes the screen, fades the first exit credit on row 1 and the second
// (with the control file's exit text) on row 2, leaves the terminal white on
// black, releases the port and ends with exit code 0.
[[noreturn]] void ExitSequence(Door& door);

}  // namespace listdoor
