// What a terminal shows, for the tests that look at a screen: the terminal
// emulator (termview/pc_screen.h, over libvterm; a target that uses it links
// pc_screen) and code page 437 text to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp437_text.h"
#include "termview/pc_screen.h"

namespace testkit {

// The terminal emulator that shows code page 437 as a PC screen does.
using pcscreen::Screen;

// A code page 437 text as UTF-8, and back; a character that code page 437
// lacks reads as "?".
using cp437::Utf8FromCp437;
std::string Cp437FromUtf8(std::string_view text);

}  // namespace testkit
