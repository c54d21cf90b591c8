// The door directory's control file, TAV!LIST.CTL, read line by line by a
// reader of the tests' own: the places, colours and texts that the
// end-to-end tests and the benchmarks look for on the door's screens.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

// A (column, row) place on the door's screens, 1-based, column first, as
// the control file counts.
struct Place {
  int x = 0;
  int y = 0;
};

// A foreground and background pair of PC text colours.
using Colours = std::pair<int, int>;

// The control file's lines, as the door reads them: a DOS text file where
// a CR ends a line and the LF after it belongs to that line end; line N
// holds setting N; a number is the first word of its line, the rest a
// comment; a text is the whole line.
class ControlLines {
 public:
  explicit ControlLines(const std::filesystem::path& path);
  const std::string& Text(int setting) const;
  int Number(int setting) const;
  Place PlaceAt(int xSetting) const {
    return {Number(xSetting), Number(xSetting + 1)};
  }
  Colours ColoursAt(int fgSetting) const {
    return {Number(fgSetting), Number(fgSetting + 1)};
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace testkit
