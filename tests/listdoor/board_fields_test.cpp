// The table of the nine board fields against the shipped control file: each
// field's label is what the comments of its own place lines call it, so
// that a tool that takes a label edits the field the sysop sees under it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "listdoor/board_fields.h"
#include "listdoor/control_file.h"

namespace {

using listdoor::BoardField;
using listdoor::ControlSettings;
using listdoor::kControlFields;

// The shipped control file's lines, without their line ends.
std::vector<std::string> ShippedControlLines() {
  std::ifstream in(std::string(LISTDOOR_SHIPPED_DOOR_DIR) + "/TAV!LIST.CTL",
                   std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The line (from 1) that fills the number setting, 0 for none.
int LineOf(std::uint8_t ControlSettings::*setting) {
  for (std::size_t i = 0; i < kControlFields.size(); ++i)
    if (kControlFields[i].number == setting) return static_cast<int>(i) + 1;
  return 0;
}

// The comment of a number line: what follows its value and its setting's
// name.
std::string CommentOf(const std::string& line) {
  std::istringstream words(line);
  std::string value, setting;
  words >> value >> setting;
  std::string comment;
  std::getline(words >> std::ws, comment);
  return comment;
}

TEST(BoardFields, EachLabelIsTheShippedControlFileNameOfItsPlace) {
  const std::vector<std::string> lines = ShippedControlLines();
  ASSERT_GE(lines.size(), static_cast<std::size_t>(listdoor::kControlLines));
  for (const BoardField& field : listdoor::kBoardFields) {
    SCOPED_TRACE(std::string(field.name));
    const struct {
      std::uint8_t ControlSettings::*setting;
      const char* what;
    } places[] = {{field.x, ": column"}, {field.y, ": row"}};
    for (const auto& place : places) {
      const int line = LineOf(place.setting);
      ASSERT_NE(line, 0);
      EXPECT_EQ(CommentOf(lines[static_cast<std::size_t>(line - 1)]),
                std::string(field.label) + place.what)
          << "line " << line;
    }
  }
}

}  // namespace
