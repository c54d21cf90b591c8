// The endings that are not the caller's own quit, on the recording fake:
// the idle limit and the minutes the BBS grants end a visit with their
// notice on both sides, and every such ending, each stop included, leaves
// its one line in the door's log (the caller's quit leaves none).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/fake_platform.h"
#include "tests/listdoor/door_fixture.h"
#include "testkit/wire_events.h"

namespace doortest {
namespace {

using platform::FakePlatform;
using testkit::Mode;

constexpr std::uint64_t kMinute = FakePlatform::kRetracesPerMinute;

// The fixture's DORINFO1.DEF with line 12 as given.
std::string DorInfoWithMinutes(const std::string& minutes) {
  return "THE FIXTURE BOARD\r\nSAM\r\nSYSOP\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\n"
         "CAL\r\nLER\r\nTOWN\r\n1\r\n100\r\n" +
         minutes + "\r\n";
}

// The notice on the bottom row, white on black, the rest of the row
// cleared.
std::string Notice(const std::string& words) {
  return Cup(1, 24) + Color(15, 0) + "\xFE " + words + "\x1b[K";
}
const std::string kIdleTen = "Idle for 10 min.: back to the BBS";
const std::string kTimeUp = "Your time is up: back to the BBS";

std::string MenuScreen(const DoorFixture& door) {
  return door.StartUp() + door.InteractiveScreen(PlaceholderBoards()) +
         door.MenuStart();
}

std::string Right(Mode mode) { return Press(CursorKey::kRight, mode); }

TEST(VisitLimits, EndTheVisitWithTheirNoticeOnBothSides) {
  struct Case {
    const char* name;
    Mode mode;
    std::optional<int> idleOption;  // --idle, none for the default
    std::string minutesLine;        // DORINFO1.DEF line 12
    std::vector<Arrival> keys;      // on the side of the mode
    std::uint64_t endsAt;           // the fake's clock at the end
    std::string words;              // of the notice; empty: no limit ends
  };
  // A key scheduled after the ending shows that the limit came first; the
  // fake ends a wait at a limit only when something is still to come.
  const std::uint64_t late = 200 * kMinute;
  const Case cases[] = {
      {"idle at the menu, the default 10 minutes", Mode::kRemote, {}, "",
       {{late, "\r"}}, 10 * kMinute, kIdleTen},
      {"idle counts from the last key", Mode::kRemote, {}, "",
       {{3 * kMinute, Right(Mode::kRemote)}, {late, "\r"}}, 13 * kMinute,
       kIdleTen},
      {"idle at the local keyboard", Mode::kLocal, 2, "",
       {{late, "\r"}}, 2 * kMinute, "Idle for 2 min.: back to the BBS"},
      {"the BBS's minutes end a busy caller's visit", Mode::kRemote, 0, "3",
       {{kMinute, Right(Mode::kRemote)},
        {2 * kMinute, Right(Mode::kRemote)},
        {late, "\r"}},
       3 * kMinute, kTimeUp},
      {"the nearer of the two", Mode::kRemote, 5, "4", {{late, "\r"}},
       4 * kMinute, kTimeUp},
      // Line 12 that is no whole number above 0 names no limit.
      {"no limit at all", Mode::kRemote, 0, "0", {{late, "\r"}}, 0, ""},
      {"no limit for a line 12 that is no number", Mode::kRemote, 0, "lots",
       {{late, "\r"}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    door.run().dir().Write("DORINFO1.DEF", DorInfoWithMinutes(c.minutesLine));
    if (c.idleOption) {
      platform::DoorOptions options;
      options.idleMinutes = *c.idleOption;
      door.fake().SetOptions(options);
    }
    std::vector<std::string> args = {c.mode == Mode::kLocal ? "!" : "1"};
    int code = c.mode == Mode::kLocal ? door.Visit(args, c.keys, {})
                                      : door.Visit(args, {}, c.keys);
    EXPECT_EQ(code, 0);
    const FakePlatform& fake = door.fake();
    std::string port = c.mode == Mode::kLocal ? "3" : "1";
    EXPECT_EQ(OpenClose(fake), "Open(" + port + ") Close(" + port + ")");
    if (c.words.empty()) {
      // The caller's Enter at the very end: the ordinary quit.
      EXPECT_EQ(fake.now() - fake.retraces(), late);
      EXPECT_TRUE(fake.logLines().empty());
      continue;
    }
    std::string shown = MenuScreen(door);
    for (std::size_t i = 0; i + 1 < c.keys.size(); ++i)
      shown += door.MenuItem(2 + static_cast<int>(i), true) +
               door.MenuItem(1 + static_cast<int>(i), false) + Park();
    shown += Notice(c.words);
    EXPECT_WIRE_EQ(fake.console(), shown);
    EXPECT_WIRE_EQ(fake.line(), c.mode == Mode::kLocal ? "" : shown);
    EXPECT_EQ(fake.now(), c.endsAt);
    ASSERT_EQ(fake.logLines().size(), 1u);
    EXPECT_EQ(fake.logLines()[0],
              std::string(c.mode == Mode::kLocal ? "node - local"
                                                 : "node 1 remote") +
                  " exit 0: \xFE " + c.words);
  }
}

// The add form ended by a limit saves nothing: the typed board is lost, as
// when the caller gives up.
TEST(VisitLimits, EndInTheAddFormWithoutSaving) {
  DoorFixture door;
  door.run().dir().Write("DORINFO1.DEF", DorInfoWithMinutes("5"));
  const Mode mode = Mode::kRemote;
  std::vector<Arrival> keys = {{100, Right(mode)},
                               {200, Right(mode)},
                               {300, "\r"},
                               {400, "A new board"},
                               {200 * kMinute, "\r"}};
  EXPECT_EQ(door.Visit({"1"}, {}, keys), 0);
  EXPECT_EQ(door.fake().now(), 5 * kMinute);
  EXPECT_EQ(door.ListFile(), Record(PlaceholderBoards()));
  std::string notice = Notice(kTimeUp);
  const std::string& line = door.fake().line();
  ASSERT_GE(line.size(), notice.size());
  EXPECT_WIRE_EQ(line.substr(line.size() - notice.size()), notice);
  EXPECT_EQ(OpenClose(door.fake()), "Open(1) Close(1)");
}

// A caller who stops reading in the middle of the first screen, his keys
// still coming: the write that waits for room keeps the limits, and the
// door ends at the next text after it gave up, the rest of the screen
// unsent, the notice on the console only. A hang-up still ends the wait
// first when it comes first.
TEST(VisitLimits, HoldWhileTheDoorWaitsToWrite) {
  struct Case {
    const char* name;
    std::optional<int> idleOption;
    std::string minutesLine;
    std::optional<std::uint64_t> hangUpAt;
    std::uint64_t endsAt;
    std::string entry;  // the log's, after "exit 0: "
    std::string words;  // of the notice; empty: the carrier-lost ending
  };
  const Case cases[] = {
      {"the BBS's minutes", 0, "2", {}, 2 * kMinute, "\xFE " + kTimeUp,
       kTimeUp},
      // Counted from the write's start, not from a key that comes later
      // and is never read.
      {"the idle limit", 1, "", {}, kMinute,
       "\xFE Idle for 1 min.: back to the BBS",
       "Idle for 1 min.: back to the BBS"},
      {"a hang-up before the limit", 1, "", kMinute / 2, kMinute / 2,
       "\xFE CARRIER LOST!", ""},
  };
  constexpr std::size_t kReadBytes = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    door.run().dir().Write("DORINFO1.DEF", DorInfoWithMinutes(c.minutesLine));
    platform::DoorOptions options;
    options.idleMinutes = *c.idleOption;
    door.fake().SetOptions(options);
    door.fake().CallerStopsReadingAfter(kReadBytes);
    if (c.hangUpAt) door.fake().DropCarrierAt(*c.hangUpAt);
    const std::uint64_t late = 200 * kMinute;
    std::vector<Arrival> keys = {{kMinute / 4, Right(Mode::kRemote)},
                                 {3 * kMinute / 4, Right(Mode::kRemote)},
                                 {late, "\r"}};
    EXPECT_EQ(door.Visit({"1"}, {}, keys), 0);
    const FakePlatform& fake = door.fake();
    EXPECT_EQ(fake.now(), c.endsAt);
    const std::string screen = MenuScreen(door);
    EXPECT_WIRE_EQ(fake.line(), screen.substr(0, kReadBytes));
    EXPECT_EQ(fake.CountPortCalls(platform::PortCall::Kind::kReceive), 0u);
    EXPECT_EQ(fake.logLines(),
              std::vector<std::string>{"node 1 remote exit 0: " + c.entry});
    const std::string& console = fake.console();
    if (c.words.empty()) {
      EXPECT_EQ(OpenClose(fake), "Open(1)");
      continue;
    }
    EXPECT_EQ(OpenClose(fake), "Open(1) Close(1)");
    // What the console shows of the screen ends with the text that was
    // being sent when the write gave up.
    std::string notice = Notice(c.words);
    ASSERT_GT(console.size(), notice.size());
    std::size_t shown = console.size() - notice.size();
    EXPECT_WIRE_EQ(console.substr(shown), notice);
    EXPECT_GE(shown, kReadBytes);
    EXPECT_LT(shown, kReadBytes + 20);
    EXPECT_WIRE_EQ(console.substr(0, shown), screen.substr(0, shown));
  }
}

// Each ending that is not the caller's quit leaves one line: exit code and
// the message as the console shows it (no escape sequences, no bell). A
// run-time error's line adds what the system said and the file's real
// path; a missing control file's stop says first where the door looked.
TEST(EndingLog, EveryEndingButTheQuitLeavesItsLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    void (*arrange)(DoorFixture&);
    std::vector<Arrival> local = {}, remote = {};
    int exitCode;
    // The log's lines; for a run-time error, made from its report.
    std::vector<std::string> lines;
    // For a run-time error: what the log adds to the console's report,
    // with DIR for the scratch directory.
    std::string cause = {};
  };
  const Case cases[] = {
      {"the caller's quit", {"1"}, [](DoorFixture&) {}, {}, {{100, "\r"}}, 0,
       {}},
      {"lost carrier", {"1"},
       [](DoorFixture& d) { d.fake().DropCarrierAt(50); }, {}, {}, 0,
       {"node 1 remote exit 0: \xFE CARRIER LOST!"}},
      {"Ctrl-C at the local keyboard", {"1"},
       [](DoorFixture& d) { d.fake().LocalBreak(50); }, {}, {}, 255,
       {"node 1 remote exit 255: (Ctrl-C at the local keyboard)"}},
      {"the drop file's stop", {"2"}, [](DoorFixture&) {}, {}, {}, 0,
       {"node 2 remote exit 0: \xFE ERROR READING DORINFO2.DEF"}},
      {"a stop message", {"!"},
       [](DoorFixture& d) {
         std::filesystem::remove(d.run().dir() / "TAV!LIST.CTL");
       },
       {}, {},
       0,
       {"node - local looked for DIR/TAV!LIST.CTL: No such file or "
        "directory; --dir=DIR names another door directory",
        "node - local exit 0: \xFE CTL File Not Found!"}},
      // As a read-only list gives it: its open for reading and writing
      // refused, the system's words and the path as the platform gave them.
      {"a run-time error", {"1"},
       [](DoorFixture& d) {
         d.WriteList(PlaceholderBoards());
         d.fake().FailFileCall(
             FakePlatform::FileCall::kOpen, "BBS.DAT",
             platform::kAccessDenied, 0,
             platform::Files::Failure{.systemText = "Permission denied",
                                      .path = "/door/bbs.dat"});
       },
       {}, {}, 5, {}, ": Permission denied: /door/bbs.dat"},
      // The same from the real files under the fake: a directory where the
      // list should be, found in its own letter case.
      {"a run-time error the system gave", {"1"},
       [](DoorFixture& d) {
         std::filesystem::create_directory(d.run().dir() / "bbs.dat");
       },
       {}, {}, 5, {}, ": Is a directory: DIR/bbs.dat"},
      // A code the door makes itself has no system's words to add.
      {"a list shorter than its record", {"1"},
       [](DoorFixture& d) { d.run().dir().Write("BBS.DAT", "short"); },
       {}, {}, 100, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    c.arrange(door);
    EXPECT_EQ(door.Visit(c.args, c.local, c.remote), c.exitCode);
    const std::string dir = door.run().dir().path();
    auto inScratch = [&](std::string text) {
      for (std::size_t at = 0;
           (at = text.find("DIR/", at)) != std::string::npos;
           at += dir.size())
        text.replace(at, 3, dir);
      return text;
    };
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) lines.push_back(inScratch(line));
    if (c.exitCode != 0 && c.exitCode != 255) {
      // The location names the door's own file with its directory, as
      // the console showed it; the log adds the system's part.
      const std::string& console = door.fake().console();
      std::size_t at = console.rfind("Runtime error ");
      ASSERT_NE(at, std::string::npos);
      std::string report = console.substr(at, console.size() - at - 2);
      EXPECT_EQ(report.find(": "), std::string::npos)
          << "the console's report is as it always was: " << report;
      lines = {"node 1 remote exit " + std::to_string(c.exitCode) + ": " +
               report + inScratch(c.cause)};
    }
    EXPECT_EQ(door.fake().logLines(), lines);
  }
}

// A remote run whose port does not open ends at once with the port, its
// device and the system's reason, not as a lost carrier: nothing reaches
// the line, the exit code is the open's DOS code, and the log says the
// same. Under DOOR32.SYS the fault is that of the file's line 2.
TEST(UnopenedPort, EndsTheRemoteRunWithTheDeviceAndTheReason) {
  struct Case {
    const char* name;
    bool door32;
    platform::SerialPort::OpenFault fault;
    std::string message;  // after the screen cleared on black and "\xFE "
  };
  const Case cases[] = {
      {"a device of root's", false,
       {"/dev/ttyS1", "Permission denied", platform::kAccessDenied},
       "CANNOT OPEN COM2 (/dev/ttyS1): Permission denied"},
      {"a COMn link that leads nowhere", false,
       {"/bbs/node1/COM2 -> /dev/ttyUSB7", "No such file or directory",
        platform::kFileNotFound},
       "CANNOT OPEN COM2 (/bbs/node1/COM2 -> /dev/ttyUSB7): No such file or "
       "directory"},
      {"the descriptor DOOR32.SYS names", true,
       {"descriptor 5", "Bad file descriptor", platform::kReadFault},
       "ERROR IN door32.sys LINE 2: descriptor 5: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    if (c.door32) {
      door.run().dir().Write("door32.sys",
                             "1\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAda\r\n"
                             "ada\r\n10\r\n30\r\n1\r\n1\r\n");
      platform::DoorOptions options;
      options.door32File = "door32.sys";
      door.fake().SetOptions(options);
    }
    door.fake().SetPortFault(c.fault);
    std::vector<std::string> args;
    if (!c.door32) args = {"1"};
    EXPECT_EQ(door.Visit(args, {}, {{100, "\r"}}), c.fault.code);
    const FakePlatform& fake = door.fake();
    EXPECT_WIRE_EQ(fake.console(),
                   "\x1b[40m\x1b[2J\xFE " + c.message + "\a\r\n");
    EXPECT_WIRE_EQ(fake.line(), "");
    EXPECT_EQ(OpenClose(fake), c.door32 ? "Open(0)" : "Open(1)");
    EXPECT_EQ(fake.logLines(),
              std::vector<std::string>{"node 1 remote exit " +
                                       std::to_string(c.fault.code) +
                                       ": \xFE " + c.message});
  }
}

// The control file not found: the console's message as it always was; the
// door says where it looked, and how to name another door directory, in
// the log where one stands, otherwise beside the console.
TEST(ControlFileMissing, TheDoorSaysWhereItLooked) {
  for (bool logStands : {true, false}) {
    SCOPED_TRACE(logStands ? "a log stands" : "no log");
    DoorFixture door;
    std::filesystem::remove(door.run().dir() / "TAV!LIST.CTL");
    if (!logStands) door.fake().SetNoLog();
    EXPECT_EQ(door.Visit({"!"}, {}, {}), 0);
    const FakePlatform& fake = door.fake();
    EXPECT_WIRE_EQ(fake.console(),
                   door.StartUp() + "\xFE CTL File Not Found!\r\n");
    const std::string note = "looked for " + door.run().dir().path() +
                             "/TAV!LIST.CTL: No such file or directory; "
                             "--dir=DIR names another door directory";
    if (logStands) {
      EXPECT_EQ(fake.logLines(),
                (std::vector<std::string>{
                    "node - local " + note,
                    "node - local exit 0: \xFE CTL File Not Found!"}));
      EXPECT_TRUE(fake.notes().empty());
    } else {
      EXPECT_TRUE(fake.logLines().empty());
      EXPECT_EQ(fake.notes(), std::vector<std::string>{note});
    }
  }
}

}  // namespace
}  // namespace doortest
