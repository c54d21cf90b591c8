// The shipped door directory's screens with the door's own texts over them,
// as the caller's terminal shows them.
//
// Each visit runs the whole door on the recording fake in a copy of the
// shipped door directory, with a list whose every field is full, up to a
// wait for a key. The caller's line is then fed through a terminal: first
// the screen file alone, to learn which cells are art, then everything the
// door sent after the screen file, marking each cell it writes. No door text
// may land on a cell of the art, nothing may touch column 80 (many
// terminals wrap there) or row 25, and the screen must never scroll.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "listdoor/driver.h"
#include "listdoor/records.h"
#include "testkit/fake_platform.h"
#include "testkit/fake_door_run.h"
#include "testkit/scratch_dir.h"
#include "platform/cp437_text.h"
#include "termview/pc_screen.h"

namespace {

namespace fs = std::filesystem;
using testkit::Arrival;
using pcscreen::Screen;

// Keys as the caller's terminal sends them.
const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";
const std::string kDown = "\x1b[B";
const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

// Keys come this far apart (in retraces): more than any wait of the door
// between two keys, so each key finds the door waiting for it.
constexpr std::uint64_t kKeyGap = 1000;

// Neither a screen file nor the door writes beyond column 79 or row 24.
constexpr int kLastArtColumn = 79;
constexpr int kLastArtRow = 24;
// The most cells of one kind a failure lists.
constexpr int kCellsListed = 12;

// What the door types of a screen file: its bytes up to the first 1Ah.
std::string TypedPart(const std::string& file) {
  return file.substr(0, file.find('\x1a'));
}

// A list whose every field of every board is full, each field with a
// letter of its own so that a picture shows which field went where.
std::string FullList() {
  listdoor::BbsList list;
  const char letters[] = "N8SHZabcd";  // in record order
  int field = 0;
  listdoor::ForEachListArray(list, [&](auto& entries) {
    for (auto& entry : entries) {
      using Slot = std::remove_reference_t<decltype(entry)>;
      entry.Assign(std::string(Slot::kCapacity, letters[field]));
    }
    ++field;
  });
  return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}

// The add form's nine fields in the order the form asks for them, each
// typed to its full width.
std::vector<std::string> FullFormFields() {
  struct Field {
    std::size_t width;
    char letter;
  };
  const Field fields[] = {{20, 'N'}, {18, '7'}, {20, 'S'},
                          {11, 'H'}, {10, 'Z'}, {25, 'c'},
                          {25, 'd'}, {25, 'a'}, {25, 'b'}};
  std::vector<std::string> typed;
  for (const Field& f : fields) typed.emplace_back(f.width, f.letter);
  return typed;
}

std::vector<std::string> AddFormKeys() {
  std::vector<std::string> keys = {kRight, kRight, kEnter};
  std::vector<std::string> fields = FullFormFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    keys.push_back(fields[i]);
    // The last field is left with Escape, so that the form asks whether
    // to give up with every field on the screen.
    keys.push_back(i + 1 < fields.size() ? kEnter : kEscape);
  }
  return keys;
}

std::vector<std::string> BrowseKeys() {
  // Every menu item highlighted once, then the bar down over every board.
  std::vector<std::string> keys = {kRight, kRight, kLeft, kEnter};
  for (int row = 2; row <= listdoor::BbsList::kEntries; ++row)
    keys.push_back(kDown);
  return keys;
}

struct ScreenCase {
  const char* name;  // the test's name
  std::vector<std::string> args;
  std::vector<std::string> keys;
  // The screen file the door types last before the wait.
  const char* screenFile;
  // A text the screen shows at the wait, so that a visit that went astray
  // does not pass for the screen it was meant to reach.
  const char* shows;
};

const ScreenCase kScreens[] = {
    // The menu, then the browse bar on every board.
    {"ListScreen", {"1"}, BrowseKeys(), "TAV!BBS.ANS",
     "Other Boards Worth a Call: the list our callers keep"},
    // The third board in full.
    {"DetailView", {"1"}, {kRight, kEnter, kDown, kDown, kEnter},
     "TAV!ADD.ANS", "Board details - press any key"},
    // Every field typed full, then the give-up question.
    {"AddForm", {"1"}, AddFormKeys(), "TAV!ADD.ANS",
     "Give up this board? (y/N)"},
    {"Bulletin", {"1", "/list"}, {}, "TAV!LIST.ANS", "Press any key to go on"},
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

// A copy of the shipped door directory with the full list and the drop
// files of node 1, its caller on COM2.
class ShippedDoor {
 public:
  ShippedDoor() {
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run_.dir().path());
    run_.dir().Write("BBS.DAT", FullList());
    run_.dir().Write("DORINFO1.DEF",
                     "THE SCREEN BOARD\r\nSAM\r\nSYSOP\r\nCOM2\r\n"
                     "38400 BAUD,N,8,1\r\n0\r\nCAL\r\nLER\r\nTOWN\r\n1\r\n"
                     "100\r\n60\r\n");
    run_.dir().Write("EXITINFO.BBS", std::string(2363, '\0'));
    run_.fake().SetProgramPath(run_.dir().DosName("LISTDOOR"));
  }

  std::string ScreenFile(const std::string& name) const {
    return run_.dir().Read(name);
  }

  // Runs the door with the caller's keys until it waits for one more; the
  // caller's line holds everything sent by then.
  void VisitUntilItWaits(const std::vector<std::string>& args,
                         const std::vector<std::string>& keys) {
    std::vector<Arrival> remote;
    std::uint64_t at = 0;
    for (const std::string& key : keys) remote.push_back({at += kKeyGap, key});
    run_.fake().SetArguments(args);
    run_.Script({}, remote);
    try {
      run_.Run([](doorkit::Kit& kit) { listdoor::RunDoor(kit); });
      ADD_FAILURE() << "the door ended before it waited; its console:\n"
                    << cp437::Utf8FromCp437(run_.fake().console());
    } catch (const platform::ScriptExhausted&) {
    }
  }

  const std::string& line() { return run_.fake().line(); }

 private:
  testkit::FakeDoorRun run_;
};

bool ArtAt(const Screen& screen, int row, int column) {
  int background = screen.Colours(row, column).second;
  return screen.Cells(row, column, 1) != " " ||
         (background != -1 && background != 0);
}

// A character drawn in the colour of its background cannot be read (the
// terminal's default colours are light grey on black).
bool InItsBackground(const Screen& screen, int row, int column) {
  auto [fg, bg] = screen.Colours(row, column);
  return (fg == -1 ? 7 : fg) == (bg == -1 ? 0 : bg);
}

bool OutsideTheArtArea(int row, int column) {
  return column + 1 > kLastArtColumn || row + 1 > kLastArtRow;
}

std::string Glyph(const Screen& screen, int row, int column) {
  return cp437::Utf8FromCp437(screen.Cells(row, column, 1));
}

// Cells of one fault, listed as "column C, row R" with what they hold.
class CellList {
 public:
  void Add(int row, int column, const std::string& what) {
    if (count_++ < kCellsListed)
      text_ += "  column " + std::to_string(column + 1) + ", row " +
               std::to_string(row + 1) + ": " + what + "\n";
  }
  bool empty() const { return count_ == 0; }
  std::string Text() const {
    std::string text = text_;
    if (count_ > kCellsListed)
      text += "  and " + std::to_string(count_ - kCellsListed) + " more\n";
    return text;
  }

 private:
  int count_ = 0;
  std::string text_;
};

class ScreenFit : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenFit, DoorTextsStayOffTheArtAndTheScreenNeverScrolls) {
  const ScreenCase& c = GetParam();
  ShippedDoor door;
  std::string art = TypedPart(door.ScreenFile(c.screenFile));
  ASSERT_FALSE(art.empty()) << c.screenFile << " is missing or empty";

  Screen alone;
  alone.StartMarking();
  alone.Feed(art);
  CellList artOutside;
  for (int row = 0; row < pcscreen::kRows; ++row)
    for (int column = 0; column < pcscreen::kColumns; ++column)
      if (alone.Marked(row, column) && OutsideTheArtArea(row, column))
        artOutside.Add(row, column, "\"" + Glyph(alone, row, column) + "\"");
  EXPECT_TRUE(artOutside.empty())
      << c.screenFile << " writes beyond column 79 or row 24:\n"
      << artOutside.Text() << alone.Picture();
  EXPECT_EQ(alone.scrolledLines(), 0)
      << c.screenFile << " scrolls the screen:\n" << alone.Picture();

  door.VisitUntilItWaits(c.args, c.keys);
  const std::string& line = door.line();
  std::size_t typed = line.rfind(art);
  ASSERT_NE(typed, std::string::npos)
      << "the caller was never sent " << c.screenFile;
  std::size_t doorTexts = typed + art.size();

  Screen shown;
  shown.Feed(std::string_view(line).substr(0, doorTexts));
  CellList artMoved;
  for (int row = 0; row < pcscreen::kRows; ++row)
    for (int column = 0; column < pcscreen::kColumns; ++column)
      if (shown.Cells(row, column, 1) != alone.Cells(row, column, 1) ||
          shown.Colours(row, column) != alone.Colours(row, column))
        artMoved.Add(row, column,
                     "\"" + Glyph(shown, row, column) + "\" instead of \"" +
                         Glyph(alone, row, column) + "\"");
  EXPECT_TRUE(artMoved.empty())
      << c.screenFile << " looks different where the door types it:\n"
      << artMoved.Text() << "as typed by the door:\n" << shown.Picture()
      << "alone:\n" << alone.Picture();

  shown.StartMarking();
  shown.Feed(std::string_view(line).substr(doorTexts));
  CellList overArt, outside, unreadable;
  for (int row = 0; row < pcscreen::kRows; ++row)
    for (int column = 0; column < pcscreen::kColumns; ++column) {
      if (!shown.Marked(row, column)) continue;
      std::string written = "\"" + Glyph(shown, row, column) + "\"";
      if (OutsideTheArtArea(row, column)) outside.Add(row, column, written);
      if (ArtAt(alone, row, column))
        overArt.Add(row, column,
                    written + " over \"" + Glyph(alone, row, column) + "\"");
      if (shown.Cells(row, column, 1) != " " &&
          InItsBackground(shown, row, column))
        unreadable.Add(row, column, written + " in its own background");
    }
  std::string pictures = "the screen at the wait:\n" + shown.Picture() +
                         c.screenFile + " alone:\n" + alone.Picture();
  EXPECT_TRUE(overArt.empty())
      << "door texts over the art:\n" << overArt.Text() << pictures;
  EXPECT_TRUE(outside.empty())
      << "door texts beyond column 79 or row 24:\n" << outside.Text()
      << pictures;
  EXPECT_TRUE(unreadable.empty())
      << "door texts that cannot be read:\n" << unreadable.Text() << pictures;
  EXPECT_EQ(shown.scrolledLines(), 0) << "the screen scrolled:\n" << pictures;

  bool found = false;
  for (int row = 0; row < pcscreen::kRows && !found; ++row)
    found = shown.Row(row).find(c.shows) != std::string::npos;
  EXPECT_TRUE(found) << "the visit did not reach the screen that shows \""
                     << c.shows << "\":\n" << pictures;
}

INSTANTIATE_TEST_SUITE_P(
    ShippedDoorDirectory, ScreenFit, testing::ValuesIn(kScreens),
    [](const testing::TestParamInfo<ScreenCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
