// A whole visit to the built door, on the sysop's terminal ("listdoor !")
// and with a caller on COM1 ("listdoor 1"): the list, a browse with the
// detail view, a board added through the form, and the quit; and Ctrl-C at
// the local keyboard; and the control file and DORINFO1.DEF with Linux line
// ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/listdoor/e2e/door_visit.h"

namespace e2e {
namespace {

// The quit path wipes the screen and fades two credit lines, about four
// seconds of retraces; the end of the add form wipes too.
constexpr Millis kQuitPatience{10000};

constexpr std::string_view kInsertShape = "\x1b[3 q";
constexpr std::string_view kOverwriteShape = "\x1b[1 q";
constexpr std::string_view kDefaultShape = "\x1b[0 q";

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

// A board as a caller types it: every field shorter than its capacity,
// the number in the characters a phone number allows.
Board NewBoard() {
  return {"Night Owl BBS", "(555)123-4567",   "Ada Lovelace",
          "22:00-06:00",   "2 GB",            "Files and doors",
          "Since 1991",    "Fidonet 2:250/1", "ANSI welcome"};
}

std::string ModeName(const ::testing::TestParamInfo<DoorVisit::Mode>& info) {
  return info.param == DoorVisit::Mode::kLocal ? "Local" : "Remote";
}

class Visit : public ::testing::TestWithParam<DoorVisit::Mode> {};

TEST_P(Visit, BrowseAddAndQuit) {
  DoorVisit visit(GetParam());
  const Layout& layout = visit.layout;
  std::vector<Board> boards = Placeholders();
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, boards, kQuitItem)), "");

  // Browse: the bar starts on entry 1 and moves down; Enter opens the
  // entry, any key brings the list back with the bar where it was, and
  // Escape ends the browse with the menu back on quit.
  visit.Type(std::string(kCursorRight) + std::string(kEnter));
  ASSERT_EQ(visit.WaitToSee(BrowseBar(layout, boards, 1)), "");
  visit.Type(kCursorDown);
  ASSERT_EQ(visit.WaitToSee(BrowseBar(layout, boards, 2)), "");
  visit.Type(kEnter);
  ASSERT_EQ(visit.WaitToSee(DetailView(layout, boards[1])), "");
  visit.Type("x");
  ASSERT_EQ(visit.WaitToSee(BrowseBar(layout, boards, 2)), "");
  visit.Type(kEscape);
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, boards, kQuitItem)), "");

  // Add: the nine fields one after the other, each echoed at its place.
  visit.Type(std::string(kCursorRight) + std::string(kCursorRight) +
             std::string(kEnter));
  const Board added = NewBoard();
  ASSERT_EQ(TypeIntoTheForm(visit, added), "");
  // The oldest entry is gone, the new board stands on the last row.
  boards.erase(boards.begin());
  boards.push_back(added);
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, boards, kQuitItem)), "");
  for (int entry = 1; entry <= 15; ++entry) {
    SCOPED_TRACE("entry " + std::to_string(entry) + " of BBS.DAT");
    EXPECT_EQ(ReadBoard(visit.ListFile(), entry),
              boards[static_cast<std::size_t>(entry - 1)]);
  }

  // Quit: the credits fade out on an emptied screen, and the terminals are
  // left as the door found them.
  visit.Type(kEnter);
  std::optional<Ending> ending = visit.End(kQuitPatience);
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_TRUE(SameBytes(visit.consoleBefore, visit.consoleAfter))
      << DescribeDifference(visit.consoleBefore, visit.consoleAfter);
  if (visit.caller) {
    EXPECT_TRUE(SameBytes(visit.callerBefore, visit.callerAfter))
        << "the caller's line: "
        << DescribeDifference(visit.callerBefore, visit.callerAfter);
  }
  for (Terminal* terminal : visit.screens()) {
    SCOPED_TRACE(terminal->name);
    EXPECT_EQ(EmptyScreen()(terminal->screen), "")
        << terminal->screen.Picture();
  }

  // The field editor showed its typing mode on the console only, and the
  // end put the console's cursor back to its default shape.
  const std::string& shown = visit.console->pty.output();
  std::size_t insert = shown.rfind(kInsertShape);
  ASSERT_NE(insert, std::string::npos) << "no insert cursor shape";
  std::size_t reset = shown.rfind(kDefaultShape);
  ASSERT_NE(reset, std::string::npos) << "the cursor shape was not reset";
  EXPECT_GT(reset, insert);
  std::size_t overwrite = shown.rfind(kOverwriteShape);
  EXPECT_TRUE(overwrite == std::string::npos || overwrite < reset);
  if (visit.caller) {
    EXPECT_EQ(visit.caller->pty.output().find(kInsertShape), std::string::npos)
        << "the caller was sent a cursor shape";
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Visit,
                         ::testing::Values(DoorVisit::Mode::kLocal,
                                           DoorVisit::Mode::kRemote),
                         ModeName);

// Ctrl-C at the sysop's keyboard ends the run at once, without a word and
// with exit code 255, the console's settings restored; the list stays on
// the screen.
class CtrlC : public ::testing::TestWithParam<DoorVisit::Mode> {};

TEST_P(CtrlC, AtTheMenuEndsWith255) {
  DoorVisit visit(GetParam());
  const Layout& layout = visit.layout;
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem)),
            "");

  visit.console->pty.Type(kCtrlC);
  std::optional<Ending> ending = visit.End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 255");
  EXPECT_TRUE(SameBytes(visit.consoleBefore, visit.consoleAfter))
      << DescribeDifference(visit.consoleBefore, visit.consoleAfter);
  EXPECT_EQ(MenuScreen(layout, Placeholders(), kQuitItem)(
                visit.console->screen),
            "")
      << visit.console->screen.Picture();
}

INSTANTIATE_TEST_SUITE_P(BothModes, CtrlC,
                         ::testing::Values(DoorVisit::Mode::kLocal,
                                           DoorVisit::Mode::kRemote),
                         ModeName);

// The shipped control file and a BBS's DORINFO1.DEF saved with Linux line
// ends (LF alone), as an editor or a BBS on Linux writes them: the built
// door draws the menu for the caller on COM2 byte for byte as with the CR
// LF files, on both terminals. Ctrl-C at the menu ends both runs the same
// way, before anything that the time of day could change.
TEST(LinuxLineEnds, TheBuiltDoorDrawsAsWithCrLfFiles) {
  const std::string dorInfo =
      "Test BBS\r\nSysop\r\nOfTest\r\nCOM2\r\n19200 BAUD,N,8,1\r\n0\r\n"
      "Caller\r\nOne\r\nSomewhere\r\n1\r\n100\r\n";
  auto lfAlone = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const std::string menuIsUp =
      ReadLayout(fs::path(LISTDOOR_SHIPPED_DOOR_DIR) / "TAV!LIST.CTL").addText;
  std::string console[2], caller[2];
  for (int lf = 0; lf < 2; ++lf) {
    SCOPED_TRACE(lf ? "LF alone" : "CR LF");
    BuiltDoorRun run(LISTDOOR_PATH);
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run.folders.door());
    const fs::path control = run.folders.door() / "TAV!LIST.CTL";
    std::string controlText = testkit::ReadFile(control);
    run.folders.WriteFile(control, lf ? lfAlone(controlText) : controlText);
    run.folders.WriteFile(run.folders.node() / "DORINFO1.DEF",
                          lf ? lfAlone(dorInfo) : dorInfo);
    run.folders.WriteFile(run.folders.node() / "EXITINFO.BBS",
                          std::string(2363, '\0'));
    run.caller = std::make_unique<Pty>();
    fs::create_symlink(run.caller->slavePath(), run.folders.node() / "COM2");
    run.door = std::make_unique<Process>(
        std::vector<std::string>{run.folders.program().string(), "1"},
        run.folders.node(), run.console, run.standard);

    ASSERT_TRUE(run.caller->WaitFor(menuIsUp)) << run.caller->output();
    ASSERT_TRUE(run.console.WaitFor(menuIsUp)) << run.console.output();
    run.console.Type(kCtrlC);
    std::optional<Ending> ending = run.WaitForEnd();
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), "exit code 255");
    run.console.CloseSlave();
    run.console.ReadToEnd();
    run.caller->CloseSlave();
    run.caller->ReadToEnd();
    console[lf] = run.console.output();
    caller[lf] = run.caller->output();
  }
  EXPECT_EQ(console[1], console[0]);
  EXPECT_EQ(caller[1], caller[0]);
}

}  // namespace
}  // namespace e2e
