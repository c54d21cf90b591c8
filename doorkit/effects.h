// Delays, screen wipes and the typing of ANSI screens.
//
// Every delay of the door is a count of vertical retraces of a 70 Hz text
// screen, never clock time; the platform sleeps to each retrace's end.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/kit.h"

namespace doorkit {

// Returns after count retrace ends; at once for a count below 1. Nothing
// else happens meanwhile: no key poll and no carrier test.
void WaitRetrace(Kit& kit, std::int16_t count);

inline constexpr int kWipePatterns = 4;
inline constexpr int kWipeStepRetraces = 5;

// The wipe pattern (0 to 3) drawn by a generator seeded with the time of day
// in hundredths of a second; each pattern equally likely.
int WipePatternFor(std::uint32_t hundredthsOfDay);

// Clears rows 1 to 24 one step at a time in a randomly chosen pattern, then
// the whole screen on black.
void WipeScreen(Kit& kit);
// The same with a given pattern.
void WipeScreenPattern(Kit& kit, int pattern);

// Types a screen file byte by byte, each byte its own Emit, up to its end or
// its first 1Ah. A file that cannot be opened is skipped without a word; a
// read failure ends the typing and is left pending, and so is a failed
// close.
void ShowAnsiFile(Kit& kit, std::string_view path);

}  // namespace doorkit
