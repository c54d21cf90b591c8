// The bytes the door sends at the moments the benchmarks time, worked out
// from the door directory's control file and the credits file's plain-text
// source, so that a benchmark waits for exactly what must come and checks
// that nothing else came.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/control_lines.h"

namespace bench {

namespace fs = std::filesystem;

// The control file's lines, read as the door's end-to-end tests read them.
using ControlFile = testkit::ControlLines;

// The terminal sequences, as the door writes them.
std::string CursorTo(int column, int row);
// A PC foreground (0-15) and background (0-7) colour.
std::string Colours(int foreground, int background);

// The menu items by number.
enum MenuItem { kQuitItem = 1, kBrowseItem = 2, kAddItem = 3 };

class DoorBytes {
 public:
  // doorDir holds TAV!LIST.CTL; creditsSource is the UTF-8 text that
  // TAV!LIST.DAT is made from.
  DoorBytes(const fs::path& doorDir, const fs::path& creditsSource);

  // One menu item drawn in the highlighted or the normal colours.
  std::string Item(MenuItem item, bool highlighted) const;
  // Where every drawing step of the interactive screens leaves the cursor.
  static std::string Park();
  // The end of every start of the menu: the quit item highlighted, the add
  // item normal, the cursor parked. The door then waits for a key.
  std::string MenuReady() const;
  // Everything one move of the highlight sends: the new item highlighted,
  // the old one normal, the cursor parked.
  std::string Move(MenuItem from, MenuItem to) const;
  // The first step of the first fade of the exit sequence: the first exit
  // credit in dark grey on row 1. It leaves right after a retrace's end.
  std::string FirstFadeStart() const;
  // The blanks that end the second fade, on row 2. They leave right after
  // the 140th retrace's end from the first fade's start.
  std::string SecondFadeEnd() const;

  const std::string& viewHeader() const { return viewHeader_; }
  const std::string& addHeader() const { return addHeader_; }

 private:
  struct Drawn {
    int column = 0;
    int row = 0;
    std::string text;
  };
  struct Pair {
    int foreground = 0;
    int background = 0;
  };
  Drawn items_[kAddItem + 1];
  Pair highlighted_;
  Pair normal_;
  std::string firstCredit_;
  std::string secondCredit_;
  std::string viewHeader_;
  std::string addHeader_;
};

}  // namespace bench
