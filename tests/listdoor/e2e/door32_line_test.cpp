// The door on a line the BBS already holds open (DOOR32.SYS comm type 1):
// the BBS's pseudo-terminal, set up as a BBS sets up its modem line (its
// own settings, HUPCL so that its own close hangs up at logoff), handed to
// the door on a descriptor above the standard ones. The visit works, the
// caller's hang-up is a lost carrier, and the BBS gets its line back as it
// left it: every setting, its descriptor's flags, the descriptor open.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/listdoor/e2e/socket_visit.h"

namespace e2e {
namespace {

constexpr int kDoorLine = 7;
constexpr Millis kMostFromHangUpToEnd{500};
constexpr Millis kQuitPatience{10000};
// Without a line end: the BBS's settings, cooked again, turn one into CR
// CR LF.
constexpr std::string_view kHostLine = "Back at the host's menu.";

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

// The BBS's side: the line open on its own descriptor, blocking, with
// settings of its own; the door started with that descriptor handed on.
class Door32Line : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run.folders.door());
    layout = ReadLayout(run.folders.door() / "TAV!LIST.CTL");
    termios settings = SysopSettings(line);
    settings.c_cflag |= HUPCL;
    line.SetSettings(settings);
    bbsSettings = line.Settings();
    bbsLine = line.slave();
    bbsFlags = fcntl(bbsLine, F_GETFL);
    ASSERT_GE(bbsFlags, 0);
    ASSERT_EQ(bbsFlags & O_NONBLOCK, 0);
    run.folders.WriteFile(run.folders.node() / "door32.sys",
                          Door32Text(1, kDoorLine));
    run.standard.handedOn = {{bbsLine, kDoorLine}};
    run.door = std::make_unique<Process>(
        std::vector<std::string>{run.folders.program().string(),
                                 "--door32=door32.sys"},
        run.folders.node(), run.console, run.standard);
    ASSERT_EQ(WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem)), "");
  }

  // Reads the console and the caller until the terminal's screen (the
  // caller's unless named) shows the sight; empty then, else what differs.
  std::string WaitToSee(Terminal& terminal, const Sight& sight,
                        Millis patience = kPatience) {
    std::string differences;
    auto seen = [&] {
      console.CatchUp();
      caller.CatchUp();
      differences = sight(terminal.screen);
      return differences.empty();
    };
    auto read = [&](int left) {
      if (line.ended()) return false;
      ReadAny({&run.console, &line}, std::min(left, 20));
      return true;
    };
    if (testkit::PumpUntil(seen, patience, read)) return "";
    return std::string("The ") + terminal.name + " shows\n" +
           terminal.screen.Picture() + differences;
  }
  std::string WaitToSee(const Sight& sight, Millis patience = kPatience) {
    return WaitToSee(caller, sight, patience);
  }

  std::optional<Ending> End(Millis patience = kPatience) {
    std::optional<Ending> ending =
        run.door->WaitForEnd({&run.console, &line}, patience);
    endedAt = SteadyClock::now();
    console.CatchUp();
    return ending;
  }

  // The BBS's descriptor after the door: open, blocking as the BBS made
  // it.
  void ExpectTheBbsLineAsItWas() {
    int flags = fcntl(bbsLine, F_GETFL);
    ASSERT_GE(flags, 0) << "the BBS's descriptor is gone";
    EXPECT_EQ(flags, bbsFlags) << "the descriptor's flags changed";
  }

  BuiltDoorRun run{LISTDOOR_PATH};
  Pty line;  // the master is the caller's end
  Terminal console{"console", run.console};
  Terminal caller{"caller", line};
  Layout layout;
  termios bbsSettings{};
  int bbsLine = -1;
  int bbsFlags = -1;
  SteadyClock::time_point endedAt;
};

// The caller moves the bar and quits; the line comes back with every
// setting as the BBS left it, HUPCL included, and the BBS's next line
// reaches the caller.
TEST_F(Door32Line, VisitWorksAndTheLineComesBackAsTheBbsLeftIt) {
  // The console's copy of the menu may still be on its way.
  EXPECT_EQ(WaitToSee(console, MenuScreen(layout, Placeholders(), kQuitItem)), "");
  line.Type(kCursorRight);
  ASSERT_EQ(WaitToSee(MenuScreen(layout, Placeholders(), kBrowseItem)), "");
  line.Type("\x1b[D");
  ASSERT_EQ(WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem)), "");
  line.Type(kEnter);
  std::optional<Ending> ending = End(kQuitPatience);
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 0");
  termios after = line.Settings();
  EXPECT_TRUE(SameBytes(bbsSettings, after))
      << DescribeDifference(bbsSettings, after);
  ExpectTheBbsLineAsItWas();
  std::size_t from = line.output().size();
  ASSERT_EQ(write(bbsLine, kHostLine.data(), kHostLine.size()),
            static_cast<ssize_t>(kHostLine.size()));
  line.ReadThrough(kHostLine);
  EXPECT_NE(line.output().find(kHostLine, from), std::string::npos)
      << "the caller never got the BBS's line";
  std::ifstream log(run.folders.door() / "listdoor.log");
  EXPECT_FALSE(log.is_open()) << "the caller's own quit was logged";
}

// The BBS ends the door with a signal at the menu: the handler gives the
// line back as the BBS left it too.
TEST_F(Door32Line, SignalsGiveTheLineBackAsTheBbsLeftIt) {
  // One run per fixture: the fixture's door is the SIGTERM's.
  run.door->Signal(SIGTERM);
  std::optional<Ending> ending = End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "killed by signal 15 (Terminated)");
  termios after = line.Settings();
  EXPECT_TRUE(SameBytes(bbsSettings, after))
      << DescribeDifference(bbsSettings, after);
  ExpectTheBbsLineAsItWas();
}

// The caller hangs up at the menu: the lost-carrier ending at once, with
// its line in the log under DOOR32.SYS's node, and the BBS's descriptor
// still open with its flags.
TEST_F(Door32Line, HangUpEndsTheVisitAsALostCarrier) {
  line.HangUp();
  auto hungUp = SteadyClock::now();
  std::optional<Ending> ending = End();
  ASSERT_TRUE(ending) << "the door did not notice the hang-up";
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      endedAt - hungUp);
  RecordProperty("hang_up_to_end_us", static_cast<int>(took.count()));
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_LT(took, kMostFromHangUpToEnd);
  EXPECT_EQ(CarrierLostMessage()(console.screen), "")
      << console.screen.Picture();
  ExpectTheBbsLineAsItWas();
  std::ifstream log(run.folders.door() / "listdoor.log");
  std::string entry;
  std::getline(log, entry);
  EXPECT_NE(entry.find(" node 3 remote exit 0: \xE2\x96\xA0 CARRIER LOST!"),
            std::string::npos)
      << entry;
}

}  // namespace
}  // namespace e2e
