// listdoor-check on the shipped door directory (clean, exit 0) and on
// copies of it broken one way each, every one with the problem it must
// name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "testkit/process.h"
#include "testkit/sanitizer.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

// Shared by the constructor, Line and the cases, so that they all work on the same file.
const std::string kControl = "TAV!LIST.CTL";

// The control file's lines, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // A last line without CR LF runs to the end of the text; end + 2 then lies past it and the
    // loop stops. After a closing CR LF no empty line is added, so two lines with their ends give
    // two entries, not three.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}
// Puts end after every line, the last one too, so the lines of a file closed by CR LF come back as
// the same bytes.
std::string Joined(const std::vector<std::string>& lines,
                   const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A copy of the shipped door directory, to break.
struct DoorCopy {
  DoorCopy() {
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door.path());
    lines = Lines(door.Read(kControl));
  }
  // Line n (from 1) of the control file becomes text.
  void Line(int n, const std::string& text) {
    // Starts from the lines as they were loaded, not from the file as it now stands, so a second
    // call on the same copy would undo the first. n is not checked; it must lie within the lines.
    std::vector<std::string> changed = lines;
    changed[static_cast<std::size_t>(n - 1)] = text;
    door.Write(kControl, Joined(changed));
  }

  ScratchDir door;
  std::vector<std::string> lines;
};

TEST(CheckTool, TheShippedDirectoryPasses) {
  ToolResult result = RunTool({LISTDOOR_CHECK_TOOL, LISTDOOR_SHIPPED_DOOR_DIR});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("line  1   1 exitText          \""));
  EXPECT_THAT(result.out, HasSubstr("line 66  66 bulletinFooterBg  0\n"));
  EXPECT_THAT(result.out, HasSubstr("No problems"));
  // The cases below count from these 66 lines: 60 is six short, 67 one over.
  EXPECT_EQ(DoorCopy().lines.size(), 66u);
}

// breakIt gets a fresh copy of the door; says is looked for as a part of the tool's standard
// output.
struct Broken {
  const char* name;
  std::function<void(DoorCopy&)> breakIt;
  std::string says;
};

const Broken kBroken[] = {
    {"a bad number", [](DoorCopy& t) {
       t.Line(38, "six");
     }, "line 38: setting 38 (nameY) is not a whole number: \"six\"; the door "
        "stops here with run-time error 106"},
    {"a blank number line", [](DoorCopy& t) {
       t.Line(20, "");
     }, "line 20 is blank: setting 20 (browseY) takes the number on line 21"},
    {"fewer lines", [](DoorCopy& b) {
       std::vector<std::string> lines = b.lines;
       lines.resize(60);
       b.door.Write(kControl, Joined(lines));
     }, "has 60 lines, fewer than 66"},
    {"more lines", [](DoorCopy& b) {
       std::vector<std::string> lines = b.lines;
       lines.push_back("7");
       b.door.Write(kControl, Joined(lines));
     }, "has 67 lines, more than 66"},
    {"a field off the screen", [](DoorCopy& t) {
       t.Line(51, "60");
     }, "the info1 field at column 60, row 14, 25 cells wide, lands off the "
        "80 by 24 screen"},
    {"the list beyond the right edge", [](DoorCopy& t) {
       t.Line(33, "20");
     }, "the list's hours column, entry 1 at column 81, row 6, 11 cells wide, "
        "lands off the 80 by 24 screen (and 14 more entries)"},
    {"the list over the frame", [](DoorCopy& t) {
       t.Line(34, "12");
     }, "the list's name column, entry 10 at column 4, row 21 runs over the "
        "art of TAV!BBS.ANS"},
    {"a text over the frame", [](DoorCopy& t) {
       t.Line(37, "2");
     }, "the name field at column 2, row 6 runs over the art of TAV!ADD.ANS"},
    {"a colour out of range", [](DoorCopy& t) {
       t.Line(35, "-1");
     }, "setting 35 (fieldFg): colour 255 is outside 0 to 15"},
    {"a bright background the door never sends", [](DoorCopy& t) {
       t.Line(66, "9");
     }, "setting 66 (bulletinFooterBg): colour 9 is outside 0 to 7"},
    {"no credits file", [](DoorCopy& t) {
       fs::remove(t.door / "TAV!LIST.DAT");
     }, "TAV!LIST.DAT: cannot be read: it is missing"},
    {"a damaged credits line", [](DoorCopy& b) {
       std::string credits = b.door.Read("TAV!LIST.DAT");
       std::size_t second = credits.find('@') + 1;
       credits[second + 3] = '\x01';
       b.door.Write("TAV!LIST.DAT", credits);
     }, "TAV!LIST.DAT: line 2 is damaged: the group at byte 4 of the line is "
        "not in the code"},
    {"a missing screen", [](DoorCopy& t) {
       fs::remove(t.door / "TAV!BBS.ANS");
     }, "TAV!BBS.ANS: cannot be read: it is missing"},
    {"no control file", [](DoorCopy& t) {
       fs::remove(t.door / kControl);
     }, "TAV!LIST.CTL: cannot be read: it is missing"},
    {"a short list", [](DoorCopy& t) {
       t.door.Write("BBS.DAT",
                                                     std::string(1000, '\0'));
     }, "BBS.DAT: short: 1000 bytes of 2820"},
    {"a length byte beyond its slot", [](DoorCopy& t) {
       std::string list(2820, '\0');
       list[600 + 21 * 2] = static_cast<char>(30);  // sysop of entry 3
       t.door.Write("BBS.DAT", list);
     }, "BBS.DAT: entry 3, field sysop: length byte 30 is beyond its slot of 20"},
    {"a shared directory with a list only its owner writes", [](DoorCopy& b) {
       b.door.Write("BBS.DAT", std::string(2820, '\0'));
       chmod(b.door.path().c_str(), 02775);
       chmod((b.door / "BBS.DAT").c_str(), 0644);
     }, "BBS.DAT: the directory is shared with its group, but the list is not "
        "group-writable"},
};

TEST(CheckTool, EachBrokenDirectoryHasItsProblemNamed) {
  for (const Broken& b : kBroken) {
    SCOPED_TRACE(b.name);
    // A new copy for each case keeps one breakage from reaching the next. Only a part of the
    // output is matched, so the tool may name further problems as well.
    DoorCopy copy;
    b.breakIt(copy);
    ToolResult result = RunTool({LISTDOOR_CHECK_TOOL, copy.door.path()});
    EXPECT_EQ(result.code, 1);
    EXPECT_THAT(result.out, HasSubstr(b.says));
  }
}

// The settings as the check lists them, up to the line that names the
// file's line ends.
std::string SettingsListed(const std::string& out) {
  return out.substr(0, out.find(kControl + ": ", kControl.size()));
}

// Every kind of line end is read as the end of a line: the check lists the
// same 66 settings as for the shipped CR LF file, passes the directory, and
// says which line ends the file has.
TEST(CheckTool, LineEndsAreNamedAndReadAsLines) {
  const std::string shipped =
      RunTool({LISTDOOR_CHECK_TOOL, LISTDOOR_SHIPPED_DOOR_DIR}).out;
  ASSERT_THAT(shipped, HasSubstr(kControl + ": its line ends are CR LF\n"));
  struct Case {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> write;
    std::string says;
  };
  const Case cases[] = {
      {"LF alone, as a Linux editor saves the file",
       [](const auto& lines) { return Joined(lines, "\n"); },
       ": its line ends are LF alone, as a Linux editor writes them; the "
       "door reads them as lines, as it reads CR LF\n"},
      {"CR alone", [](const auto& lines) { return Joined(lines, "\r"); },
       ": its line ends are CR alone; the door reads them as lines"},
      {"LF alone on lines 10 and 20 of a CR LF file",
       [](const auto& lines) {
         std::string text;
         for (std::size_t i = 0; i < lines.size(); ++i)
           text += lines[i] + (i == 9 || i == 19 ? "\n" : "\r\n");
         return text;
       },
       ": mixed line ends: 64 CR LF, 2 LF alone (lines 10, 20); the door "
       "reads each as the end of a line\n"},
      {"CR alone on line 3 of a LF file",
       [](const auto& lines) {
         std::string text;
         for (std::size_t i = 0; i < lines.size(); ++i)
           text += lines[i] + (i == 2 ? "\r" : "\n");
         return text;
       },
       ": mixed line ends: 65 LF alone, 1 CR alone (line 3); the door reads "
       "each as the end of a line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorCopy copy;
    copy.door.Write(kControl, c.write(copy.lines));
    ToolResult result = RunTool({LISTDOOR_CHECK_TOOL, copy.door.path()});
    EXPECT_EQ(result.code, 0) << result.out;
    EXPECT_EQ(SettingsListed(result.out), SettingsListed(shipped));
    EXPECT_THAT(result.out, HasSubstr(kControl + c.says));
    EXPECT_THAT(result.out, HasSubstr("No problems"));
  }
}

// A sparse gigabyte where a door file stands: the check reads no more of
// it than the door would need and names the file and the bound, with far
// less memory than the file: an address space of 768 MiB, or, where
// AddressSanitizer's shadow takes terabytes of address space, no one
// allocation over 256 MiB.

ToolResult CheckInLittleMemory(const std::string& dir) {
  if (testkit::kAddressSanitizer) {
    std::string options = "ASAN_OPTIONS=";
    if (const char* set = std::getenv("ASAN_OPTIONS")) options += set + std::string(":");
    options += "max_allocation_size_mb=256";
    return RunTool({testkit::FindOnPath("env"), options, LISTDOOR_CHECK_TOOL, dir});
  }
  return RunTool({testkit::FindOnPath("prlimit"), "--as=805306368",
                  LISTDOOR_CHECK_TOOL, dir});
}

constexpr std::uintmax_t kGigabyte = std::uintmax_t{1} << 30;

// The file made a gigabyte long: zeros after what it held.
void Grow(DoorCopy& copy, const std::string& name) {
  fs::resize_file(copy.door / name, kGigabyte);
}
// The file made a gigabyte of zeros.
void Zeros(DoorCopy& copy, const std::string& name) {
  copy.door.Write(name, "");
  Grow(copy, name);
}

struct Huge {
  const char* name;
  std::function<void(DoorCopy&)> makeIt;
  std::string says;  // empty: the directory stays clean
};

const Huge kHuge[] = {
    {"a control file of zeros", [](DoorCopy& c) { Zeros(c, kControl); },
     "TAV!LIST.CTL: larger than 16962 bytes, more than 66 lines of 255 "
     "characters and their CR LF hold"},
    {"a control file going on past its 66 lines",
     [](DoorCopy& c) { Grow(c, kControl); },
     "TAV!LIST.CTL: larger than 16962 bytes"},
    {"a list longer than its record", [](DoorCopy& c) {
       c.door.Write("BBS.DAT", std::string(2820, '\0'));
       Grow(c, "BBS.DAT");
     }, "BBS.DAT: longer than its one record of 2820 bytes"},
    {"a screen of zeros", [](DoorCopy& c) { Zeros(c, "TAV!BBS.ANS"); },
     "TAV!BBS.ANS: more than 65536 bytes before a 1Ah or its end"},
    {"a credits file of zeros", [](DoorCopy& c) { Zeros(c, "TAV!LIST.DAT"); },
     "TAV!LIST.DAT: larger than 1275 bytes before its fifth line ends, more "
     "than 5 lines of 255 bytes hold"},
    // The door reads no further than a screen's 1Ah, nor than the fifth
    // line of the credits.
    {"a screen with a gigabyte after its 1Ah",
     [](DoorCopy& c) { Grow(c, "TAV!ADD.ANS"); }, ""},
    {"credits with a gigabyte after their fifth line",
     [](DoorCopy& c) { Grow(c, "TAV!LIST.DAT"); }, ""},
};

TEST(CheckTool, AHugeFileIsReadOnlyAsFarAsItsBound) {
  ASSERT_FALSE(testkit::FindOnPath(testkit::kAddressSanitizer ? "env" : "prlimit").empty());
  for (const Huge& h : kHuge) {
    SCOPED_TRACE(h.name);
    DoorCopy copy;
    h.makeIt(copy);
    ToolResult result = CheckInLittleMemory(copy.door.path());
    EXPECT_EQ(result.err, "");
    if (h.says.empty()) {
      EXPECT_EQ(result.code, 0) << result.out;
      EXPECT_THAT(result.out, HasSubstr("No problems"));
    } else {
      EXPECT_EQ(result.code, 1) << result.out;
      EXPECT_THAT(result.out, HasSubstr(h.says));
    }
  }
}

// Art on the screen's 25th line is not on the 24th, where a field may sit.
TEST(CheckTool, ArtOnTheLastLineLeavesTheRowAboveFree) {
  DoorCopy copy;
  copy.door.Write("TAV!ADD.ANS", "\x1b[2J\x1b[25;1H" + std::string(79, '#'));
  copy.Line(38, "24");
  ToolResult result = RunTool({LISTDOOR_CHECK_TOOL, copy.door.path()});
  EXPECT_THAT(result.out, Not(HasSubstr("runs over")));
  EXPECT_EQ(result.code, 0) << result.out;
}

}  // namespace
