// The screens of the door directory and the drawings they are made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/screens/screen_drawing.h"
#include "testkit/scratch_dir.h"
#include "testkit/wire_events.h"

namespace {

namespace fs = std::filesystem;
using doorscreens::DrawingError;
using doorscreens::ScreenFromDrawing;

using testkit::ReadFile;

// A screen file edited by hand, or a drawing changed without making the
// screen again, shows here.
TEST(ShippedScreens, AreWhatTheirDrawingsMake) {
  struct Case {
    const char* drawing;
    const char* screen;
  };
  const Case cases[] = {
      {"list-screen.txt", "TAV!BBS.ANS"},
      {"board-screen.txt", "TAV!ADD.ANS"},
      {"bulletin.txt", "TAV!LIST.ANS"},
  };
  const fs::path door = LISTDOOR_DOOR_SOURCE_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing);
    std::string drawing = ReadFile(door / "screens" / c.drawing);
    // An empty drawing ends the test here, before it could be blamed on the conversion.
    ASSERT_FALSE(drawing.empty());
    std::string made;
    try {
      made = ScreenFromDrawing(drawing);
    } catch (const DrawingError& error) {
      // Ends the whole test with the drawing's own error, since there is no screen to compare; the
      // rows after it are not tried.
      FAIL() << error.what();
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the hint below instead of two screens
    // full of escape sequences.
    EXPECT_TRUE(made == ReadFile(door / c.screen))
        << c.screen << " is not what " << c.drawing
        << " makes: run door/screens/regenerate";
  }
}

// The command a failing test above names really makes the shipped screens:
// it builds the screen maker and writes the three files byte for byte.
TEST(ShippedScreens, RegenerateMakesThemByteForByte) {
  testkit::ScratchDir out;
  const fs::path door = LISTDOOR_DOOR_SOURCE_DIR;
  const std::string command = "LISTDOOR_BUILD_DIR='" LISTDOOR_BUILD_DIR "' '" +
                              (door / "screens/regenerate").string() + "' '" +
                              out.path() + "' </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* screen : {"TAV!BBS.ANS", "TAV!ADD.ANS", "TAV!LIST.ANS"})
    EXPECT_TRUE(ReadFile(out / screen) == ReadFile(door / screen)) << screen;
}

// A drawing of two rows: the colour is sent only where it changes, a blank
// needs only its background, the blank black end of a row is left out, and
// only the rows between get a line end.
TEST(ScreenFromDrawing, SendsEachColourOnceAndEndsWithoutALineEnd) {
  // A palette line is key, foreground, background and an optional note. The glyph and colour rows
  // pair up by column, and a blank key stands for black.
  std::string drawing =
      "a note\n"
      "== palette\n"
      "r 12 1  light red on blue\n"
      "g 2 0   green\n"
      "== glyphs\n"
      "A  B\xE2\x96\x91  \n"  // the last blank keeps its blue background
      "gg\n"
      "== colours\n"
      "r  rrrg\n"
      "gg\n";
  // Foreground 12 is 8 + 4, sent as bold and red (1;31), and background 1 as 44. The two black
  // blanks change only the background to 40, so B needs just 44 again. In the second row the 0
  // takes bold off and restores the black background, so no 40 follows.
  std::string expected =
      "\x1b[0m\x1b[H"
      "\x1b[1;31m\x1b[44mA"
      "\x1b[40m  "
      "\x1b[44mB\xB0 "
      "\r\n"
      "\x1b[0;32mgg";
  // Rows the drawing leaves out still get their line ends: one between the two drawn rows and
  // kRows - 2 here make kRows - 1, none after the last row.
  for (int row = 3; row <= doorscreens::kRows; ++row) expected += "\r\n";
  expected += "\x1b[0m\x1a";
  EXPECT_WIRE_EQ(ScreenFromDrawing(drawing), expected);
}

TEST(ScreenFromDrawing, RefusesWhatAScreenCannotShow) {
  struct Case {
    const char* what;
    std::string drawing;
    // Only a part of the message, looked for with find, so a row may stop before the wording that
    // follows.
    const char* error;
  };
  const std::string rows25 = [] {
    std::string rows;
    for (int row = 0; row < 25; ++row) rows += "x\n";
    return rows;
  }();
  const Case cases[] = {
      {"a row of 80 characters",
       "== palette\n== glyphs\n" + std::string(80, 'x') + "\n== colours\n",
       "line 3: wider than 79 columns"},
      {"a colour row of 80 keys",
       "== palette\nw 7 0\n== glyphs\n== colours\n" + std::string(80, 'w'),
       "line 5: wider than 79 columns"},
      {"25 rows", "== palette\n== glyphs\n" + rows25 + "== colours\n",
       "line 27: the glyphs have more than 24 rows"},
      {"a character code page 437 lacks",
       "== palette\n== glyphs\nprice \xE2\x82\xAC\n== colours\n",
       "line 3: column 7 holds a character code page 437 cannot show"},
      {"a tab", "== palette\n== glyphs\na\tb\n== colours\n",
       "line 3: column 2 holds a character"},
      {"a control character that code page 437 draws as a smiley",
       "== palette\n== glyphs\n\xE2\x98\xBA\n== colours\n",
       "line 3: column 1 holds a character"},
      {"broken UTF-8", "== palette\n== glyphs\n\xC3\n== colours\n",
       "line 3: not valid UTF-8"},
      {"a key the palette lacks",
       "== palette\nw 7 0\n== glyphs\nab\n== colours\nwq\n",
       "line 6: column 2: the key q is not in the palette"},
      {"a foreground of 16", "== palette\nw 16 0\n== glyphs\n== colours\n",
       "line 2: foregrounds are 0-15, backgrounds 0-7"},
      {"a background of 8", "== palette\nw 7 8\n== glyphs\n== colours\n",
       "line 2: foregrounds are 0-15, backgrounds 0-7"},
      {"a key named twice",
       "== palette\nw 7 0\nw 15 0\n== glyphs\n== colours\n",
       "line 3: the key w is named twice"},
      {"no colours", "== palette\n== glyphs\nx\n",
       "the drawing has no \"colours\" section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ScreenFromDrawing(c.drawing);
      // Reached only if nothing was thrown. It records the failure without leaving the test, so
      // the remaining rows still run.
      ADD_FAILURE() << "the drawing was taken";
    } catch (const DrawingError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
