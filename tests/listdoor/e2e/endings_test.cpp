// The endings that are not the caller's own quit, on the built binary: the
// idle and time limits in real time, the log's lines for a stop, a lost carrier,
// Ctrl-C and the signals a BBS sends, a signal before the first screen, a
// log that cannot be written, and two nodes whose drop files both name
// COM1, each with its own COM1 in its own directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/built_door_run.h"
#include "testkit/process.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/listdoor/e2e/door_visit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

void LayOutShippedDoor(const testkit::DoorFolders& folders) {
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, folders.door());
}

// The last item the menu paints before it reads a key: once it has come,
// the door is at its menu.
std::string MenuIsUp() {
  return e2e::ReadLayout(fs::path(LISTDOOR_SHIPPED_DOOR_DIR) / "TAV!LIST.CTL")
      .addText;
}

std::vector<std::string> LogLines(const testkit::DoorFolders& folders) {
  std::ifstream in(folders.door() / "listdoor.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stamp in front of every line: date, time, offset from UTC.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} )";

// The one line the visit left in the log: the stamp, then entry (a
// regular expression).
void ExpectTheOneLogLine(const testkit::DoorFolders& folders,
                         const std::string& entry) {
  std::vector<std::string> lines = LogLines(folders);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + entry)))
      << lines[0];
}

// A visit that the idle or the time limit ended, took after it began:
// exit code 0 within seconds of the minute (before most), the notice the
// last thing the door wrote on the console (bottom row, white on black,
// the rest of the row cleared), and its one line in the log.
void ExpectEndedAtTheLimit(const testkit::BuiltDoorRun& run,
                           const testkit::Ending& ending,
                           std::chrono::steady_clock::duration took,
                           std::chrono::seconds most,
                           const std::string& notice,
                           const std::string& logEntry) {
  EXPECT_EQ(ending.Describe(), "exit code 0");
  EXPECT_GE(took, 60s);
  EXPECT_LT(took, most);
  EXPECT_THAT(run.console.output(),
              ::testing::EndsWith("\x1b[24;1H\x1b[1;37m\x1b[40m\xFE " + notice +
                                  "\x1b[K"));
  ExpectTheOneLogLine(run.folders, logEntry);
}

std::unique_ptr<testkit::Process> Start(testkit::BuiltDoorRun& run,
                                        std::vector<std::string> arguments,
                                        const fs::path& directory) {
  arguments.insert(arguments.begin(), run.folders.program().string());
  return std::make_unique<testkit::Process>(arguments, directory, run.console,
                                            run.standard);
}

// A minute without a key: the notice on the console, exit code 0, its line
// in the log. One minute is the shortest limit there is.
TEST(EndingsOnTheBuiltDoor, IdleLimitEndsTheVisitAfterItsMinute) {
  testkit::BuiltDoorRun run(LISTDOOR_PATH);
  LayOutShippedDoor(run.folders);
  auto started = std::chrono::steady_clock::now();
  run.door = Start(run, {"--idle=1", "!"}, run.folders.node());
  std::optional<testkit::Ending> ending =
      run.door->WaitForEnd({&run.console}, 90s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ending) << "no end";
  ExpectEndedAtTheLimit(run, *ending, took, 65s,
                        "Idle for 1 min.: back to the BBS",
                        "node - local exit 0: \xE2\x96\xA0 Idle for 1 "
                        "min\\.: back to the BBS");
}

// The minute the BBS grants (DOOR32.SYS line 9, here for a local run)
// runs out while the sysop keeps moving the bar: the time limit, not the
// idle limit, ends the visit, with its own notice and log line.
TEST(EndingsOnTheBuiltDoor, TimeLimitEndsABusyVisit) {
  testkit::BuiltDoorRun run(LISTDOOR_PATH);
  LayOutShippedDoor(run.folders);
  run.folders.WriteFile(run.folders.node() / "door32.sys",
                        "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nAda\r\n"
                        "ada\r\n10\r\n1\r\n1\r\n1\r\n");
  auto started = std::chrono::steady_clock::now();
  run.door = Start(run, {"--door32=door32.sys"}, run.folders.node());
  std::optional<testkit::Ending> ending;
  for (int key = 0; !ending && key < 20; ++key) {
    run.console.Type(key % 2 == 0 ? "\x1b[C" : "\x1b[D");
    ending = run.door->WaitForEnd({&run.console}, 5s);
  }
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ending) << "no end";
  ExpectEndedAtTheLimit(run, *ending, took, 66s,
                        "Your time is up: back to the BBS",
                        "node - local exit 0: \xE2\x96\xA0 Your time is up: "
                        "back to the BBS");
}

// A caller whose terminal stops reading while it still types: keys that
// each move the menu's bar fill the pseudo-terminal, then a key a second.
// The idle limit, counted from when the line stopped taking the door's
// bytes, ends the visit within seconds of it: the notice on the console,
// its line in the log, the line still up and with room for the BBS.
TEST(EndingsOnTheBuiltDoor, ACallerWhoStopsReadingIsLetGoAtTheIdleLimit) {
  testkit::BuiltDoorRun run(LISTDOOR_PATH);
  LayOutShippedDoor(run.folders);
  run.options = {"--idle=1"};
  run.StartRemote();
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += "\x1b[C\x1b[D";
  auto started = std::chrono::steady_clock::now();
  run.caller->Type(keys);
  std::optional<testkit::Ending> ending;
  while (!ending && std::chrono::steady_clock::now() - started < 90s) {
    ending = run.door->WaitForEnd({&run.console}, 1000ms);
    if (!ending) run.caller->Type("\x1b[C");
  }
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ending) << "the door still holds the node";
  run.console.CloseSlave();
  run.console.ReadToEnd();
  ExpectEndedAtTheLimit(run, *ending, took, 66s,
                        "Idle for 1 min.: back to the BBS",
                        "node 1 remote exit 0: \xE2\x96\xA0 Idle for 1 "
                        "min\\.: back to the BBS");
  // The caller's side has seen no hang-up, and what the BBS writes next
  // reaches it.
  int keeper = open(run.caller->slavePath().c_str(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keeper, 0);
  EXPECT_EQ(write(keeper, "BBS", 3), 3);
  EXPECT_TRUE(run.caller->WaitFor("BBS"));
  close(keeper);
}

// The time zone of the door's environment, for as long as it lives.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~TimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
  }

 private:
  std::optional<std::string> old_;
};

// The BBS's signals at the menu: the terminal put back and the line in
// the log, written by the handler itself, stamped with the local time of
// the door's time zone (five and a half hours east of UTC here).
TEST(EndingsOnTheBuiltDoor, SignalsThatEndTheDoorAreLogged) {
  TimeZone zone("IST-05:30");
  struct Case {
    int signal;
    const char* ending;
    const char* entry;
  };
  const Case cases[] = {
      {SIGHUP, "exit code 0",
       R"(exit 0: \(SIGHUP: the terminal or the caller hung up\))"},
      {SIGTERM, "killed by signal 15 (Terminated)", R"(signal 15: \(SIGTERM\))"},
      {SIGINT, "exit code 255", R"(exit 255: \(SIGINT\))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    testkit::BuiltDoorRun run(LISTDOOR_PATH);
    LayOutShippedDoor(run.folders);
    run.door = Start(run, {"!"}, run.folders.node());
    ASSERT_TRUE(run.console.WaitFor(MenuIsUp())) << run.console.output();
    run.door->Signal(c.signal);
    std::optional<testkit::Ending> ending = run.door->WaitForEnd({&run.console});
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->Describe(), c.ending);
    ExpectTheOneLogLine(run.folders, std::string("node - local ") + c.entry);
    std::vector<std::string> lines = LogLines(run.folders);
    if (!lines.empty()) EXPECT_THAT(lines[0], HasSubstr(" +0530 node"));
  }
}

// Whether the process waits in fcntl now: the door waiting for the lock on
// the list, which another node holds.
bool WaitsInFcntl(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return in && number == SYS_fcntl;
}

// A signal that comes before the first screen, while the door waits for
// another node's lock on the list with its console already raw: the door
// ends by it all the same, with the sysop's terminal as it was, once the
// lock is gone if not before. The rarer signals are held until the first
// screen has left; one of them lost, or taken before its handler, would
// leave the door at its menu or the terminal raw.
TEST(EndingsOnTheBuiltDoor, ASignalBeforeTheFirstScreenEndsTheDoorWithTheTerminalBack) {
  struct Case {
    const char* name;
    int signal;
    const char* ending;
  };
  const Case cases[] = {
      {"SIGHUP", SIGHUP, "exit code 0"},
      {"SIGTERM", SIGTERM, "killed by signal 15 (Terminated)"},
      {"SIGUSR1", SIGUSR1, "killed by signal 10 (User defined signal 1)"},
      {"SIGALRM", SIGALRM, "killed by signal 14 (Alarm clock)"},
      {"SIGRTMIN+3", SIGRTMIN + 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::BuiltDoorRun run(LISTDOOR_PATH);
    LayOutShippedDoor(run.folders);
    const fs::path list = run.folders.door() / "BBS.DAT";
    run.folders.WriteFile(list, e2e::ListRecord(std::vector<e2e::Board>(
                                    15, e2e::PlaceholderBoard())));
    int otherNode = open(list.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(otherNode, 0);
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(otherNode, F_OFD_SETLK, &whole), 0);
    run.console.SetSettings(testkit::SysopSettings(run.console));
    const termios before = run.console.Settings();

    run.door = Start(run, {"!"}, run.folders.node());
    const auto started = std::chrono::steady_clock::now();
    while (!WaitsInFcntl(run.door->pid()) &&
           std::chrono::steady_clock::now() - started < 10s)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WaitsInFcntl(run.door->pid())) << "the door never waited";
    ASSERT_EQ(run.console.output(), "") << "a screen before the list";
    run.door->Signal(c.signal);
    std::this_thread::sleep_for(50ms);
    close(otherNode);

    std::optional<testkit::Ending> ending =
        run.door->WaitForEnd({&run.console});
    ASSERT_TRUE(ending) << "the door went on: " << run.console.output();
    if (c.ending != nullptr)
      EXPECT_EQ(ending->Describe(), c.ending);
    else
      EXPECT_EQ(ending->signal, c.signal) << ending->Describe();
    const termios after = run.console.Settings();
    EXPECT_TRUE(testkit::SameBytes(before, after));
  }
}

// A remote visit at the menu ended by the caller's hang-up or by Ctrl-C at
// the sysop's keyboard: each leaves its one line, with the node and the
// message as the console shows it.
TEST(EndingsOnTheBuiltDoor, LostCarrierAndCtrlCAreLogged) {
  struct Case {
    const char* what;
    bool hangUp;  // else Ctrl-C at the console
    const char* ending;
    const char* entry;
  };
  const Case cases[] = {
      {"the caller hangs up", true, "exit code 0",
       "exit 0: \xE2\x96\xA0 CARRIER LOST!"},
      {"Ctrl-C at the local keyboard", false, "exit code 255",
       R"(exit 255: \(Ctrl-C at the local keyboard\))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::BuiltDoorRun run(LISTDOOR_PATH);
    LayOutShippedDoor(run.folders);
    run.StartRemote();
    ASSERT_TRUE(run.caller->WaitFor("\x1b[2J")) << "no screen for the caller";
    ASSERT_TRUE(run.caller->WaitFor(MenuIsUp())) << "no menu for the caller";
    if (c.hangUp)
      run.caller->HangUp();
    else
      run.console.Type("\x03");
    std::optional<testkit::Ending> ending =
        run.door->WaitForEnd({&run.console});
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->Describe(), c.ending);
    ExpectTheOneLogLine(run.folders, std::string("node 1 remote ") + c.entry);
  }
}

// A stop is logged; a log that cannot be written (a directory of that
// name) changes nothing of what the sysop sees or the exit code. (The stop
// is the credits file's: without its control file a directory is no door
// directory, and gets no log.)
TEST(EndingsOnTheBuiltDoor, UnwritableLogChangesNothingElse) {
  std::string shown[2];
  for (int unwritable = 0; unwritable < 2; ++unwritable) {
    SCOPED_TRACE(unwritable ? "log unwritable" : "log writable");
    testkit::BuiltDoorRun run(LISTDOOR_PATH);
    LayOutShippedDoor(run.folders);
    fs::remove(run.folders.door() / "TAV!LIST.DAT");
    if (unwritable) fs::create_directory(run.folders.door() / "listdoor.log");
    run.door = Start(run, {"!"}, run.folders.node());
    std::optional<testkit::Ending> ending = run.door->WaitForEnd({&run.console});
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->Describe(), "exit code 0");
    shown[unwritable] = run.console.output();
    if (!unwritable)
      ExpectTheOneLogLine(run.folders, "node - local exit 0: \xE2\x96\xA0 "
                                       "DataFile Not Found ");
  }
  EXPECT_THAT(shown[0], HasSubstr("\xFE DataFile Not Found \r\n"));
  EXPECT_EQ(shown[0], shown[1]);
}

// A host that writes COM1 for every node: each node's own directory holds
// its own COM1, and each door reads the keys of its own caller only.
TEST(EndingsOnTheBuiltDoor, EachNodeReachesTheCom1OfItsOwnDirectory) {
  testkit::BuiltDoorRun run(LISTDOOR_PATH);
  LayOutShippedDoor(run.folders);
  run.folders.WriteDropFiles("DORINFO1.DEF");
  const fs::path nodes[2] = {run.folders.node(),
                             run.folders.node().parent_path() / "node2"};
  fs::create_directory(nodes[1]);
  for (const char* file : {"DORINFO1.DEF", "EXITINFO.BBS"})
    fs::copy_file(nodes[0] / file, nodes[1] / file);
  testkit::Pty callers[2];
  std::unique_ptr<testkit::Process> doors[2];
  for (int i = 0; i < 2; ++i) {
    fs::create_symlink(callers[i].slavePath(), nodes[i] / "COM1");
    doors[i] = Start(run, {"1"}, nodes[i]);
  }
  for (testkit::Pty& caller : callers) {
    ASSERT_TRUE(caller.WaitFor(MenuIsUp())) << caller.output();
    EXPECT_THAT(caller.output(), HasSubstr("\x1b[2J"));
  }
  // Enter at the first caller's menu quits the first door only.
  callers[0].Type("\r");
  std::optional<testkit::Ending> first =
      doors[0]->WaitForEnd({&callers[0], &run.console}, 5000ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Describe(), "exit code 0");
  EXPECT_FALSE(doors[1]->WaitForEnd({&callers[1], &run.console}, 300ms));
  callers[1].Type("\r");
  std::optional<testkit::Ending> second =
      doors[1]->WaitForEnd({&callers[1], &run.console}, 5000ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Describe(), "exit code 0");
  // The caller's own quit is not logged.
  EXPECT_TRUE(LogLines(run.folders).empty());
}

}  // namespace
