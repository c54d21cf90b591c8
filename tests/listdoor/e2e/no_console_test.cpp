// Socket doors under a host that starts every node's door with the host's
// own standard input and output (Magicka runs "COMMAND NODE SOCKET"
// through system()): with --no-console each door leaves that terminal
// alone, two nodes in the door at once included, and its stops are in the
// log instead.
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/listdoor/e2e/socket_visit.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

constexpr Millis kQuitPatience{10000};
constexpr std::string_view kCursorLeft = "\x1b[D";

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

// The host's terminal as the doors find it: cooked, with settings of its
// own (SysopSettings), and echo off, so that whatever its master reads
// was written by a door.
termios PrepareHostTerminal(Pty& terminal) {
  termios settings = SysopSettings(terminal);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  terminal.SetSettings(settings);
  return terminal.Settings();
}

// What is still there to be read on the terminal's own side, as many lines
// as asked (a cooked terminal hands out one line a read): the keys typed at
// the host's terminal that no door took.
std::string LinesLeftToRead(Pty& terminal, int lines) {
  std::string text;
  for (int n = 0; n < lines; ++n) {
    pollfd ready{terminal.slave(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(kPatience.count())) <= 0) break;
    char buffer[256];
    ssize_t got = read(terminal.slave(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<std::string> LogLines(const DoorFolders& folders) {
  std::ifstream in(folders.door() / "listdoor.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One node of the host: its caller, connected and negotiated with; the
// host's side of the caller's socket; the node's directory with its
// door32.sys; and the door, once started with the host's terminal as its
// standard input, output and error.
struct Node {
  Node(TelnetListener& listener, const DoorFolders& folders, int number)
      : folders(folders),
        directory(folders.node() / ("node" + std::to_string(number))),
        door32(directory / "door32.sys") {
    caller = std::make_unique<TelnetCaller>(listener.port());
    hostSocket = listener.Accept();
    if (hostSocket < 0) throw std::runtime_error("no caller came");
    testkit::OfferAsHost(hostSocket);
    caller->ReadSome(1000);
    testkit::TakeAnswers(hostSocket);
    fs::create_directories(directory);
    folders.WriteFile(door32, Door32Text(2, kDoorSocket, number));
  }
  ~Node() {
    if (hostSocket >= 0) close(hostSocket);
  }

  // The host's script: listdoor --no-console --door32=BBS_PATH/nodeN/...
  void StartDoor(Pty& hostTerminal) {
    testkit::StandardFiles standard;
    standard.handedOn = {{hostSocket, kDoorSocket}};
    door = std::make_unique<Process>(
        std::vector<std::string>{folders.program().string(), "--no-console",
                                 "--door32=" + door32.string()},
        folders.node(), hostTerminal, standard);
  }

  // Reads the caller (and the host's terminal, so that no door could
  // block on it) until the caller's screen shows the sight.
  std::string WaitToSee(const Sight& sight, Pty& hostTerminal) {
    std::string differences;
    auto seen = [&] {
      hostTerminal.ReadSome(0);
      screen.Feed(std::string_view(caller->data()).substr(fed));
      fed = caller->data().size();
      differences = sight(screen);
      return differences.empty();
    };
    auto read = [&](int left) {
      if (caller->ended()) return false;
      caller->ReadSome(std::min(left, 20));
      return true;
    };
    if (testkit::PumpUntil(seen, kPatience, read)) return "";
    return "The caller shows\n" + screen.Picture() + differences;
  }

  const DoorFolders& folders;
  fs::path directory;
  fs::path door32;
  std::unique_ptr<TelnetCaller> caller;
  int hostSocket = -1;
  Screen screen;
  std::size_t fed = 0;
  std::unique_ptr<Process> door;
};

// Two nodes in the door at once on the one terminal of the host, keys
// typed there before and while they run: neither door writes a byte to
// it, reads a key from it or changes a setting of it, and each caller's
// screen moves by the caller's own keys only.
TEST(NoConsole, TwoNodesAtOnceLeaveTheHostsTerminalAlone) {
  DoorFolders folders(LISTDOOR_PATH);
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, folders.door());
  const Layout layout = ReadLayout(folders.door() / "TAV!LIST.CTL");
  Pty host;
  const termios before = PrepareHostTerminal(host);
  TelnetListener listener;
  // Keys that would take a door to its add form, and, with the bar on
  // browse, into the list.
  const std::string typedBefore = "\x1b[C\x1b[C\r";
  const std::string typedWhile = "\x1b[B\r";
  host.Type(typedBefore);

  Node one(listener, folders, 1);
  Node two(listener, folders, 2);
  one.StartDoor(host);
  ASSERT_EQ(one.WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem), host),
            "");
  // Node one's door waits for its caller's key: both are in the door now.
  two.StartDoor(host);
  ASSERT_EQ(two.WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem), host),
            "");
  host.Type(typedWhile);
  one.caller->Type(kCursorRight);
  ASSERT_EQ(
      one.WaitToSee(MenuScreen(layout, Placeholders(), kBrowseItem), host), "");
  two.caller->Type(kCursorRight);
  ASSERT_EQ(
      two.WaitToSee(MenuScreen(layout, Placeholders(), kBrowseItem), host), "");

  // Node one leaves while node two is still in the door, then node two.
  one.caller->Type(std::string(kCursorLeft) + "\r");
  std::optional<Ending> oneEnded = one.door->WaitForEnd({&host}, kQuitPatience);
  ASSERT_TRUE(oneEnded) << "node one's door did not end";
  EXPECT_EQ(oneEnded->Describe(), "exit code 0");
  ASSERT_EQ(
      two.WaitToSee(MenuScreen(layout, Placeholders(), kBrowseItem), host), "");
  two.caller->Type(std::string(kCursorLeft) + "\r");
  std::optional<Ending> twoEnded = two.door->WaitForEnd({&host}, kQuitPatience);
  ASSERT_TRUE(twoEnded) << "node two's door did not end";
  EXPECT_EQ(twoEnded->Describe(), "exit code 0");

  host.ReadSome(0);
  EXPECT_EQ(host.output(), "")
      << "written to the host's terminal: "
      << ::testing::PrintToString(host.output().substr(0, 200));
  const termios after = host.Settings();
  EXPECT_TRUE(SameBytes(before, after)) << DescribeDifference(before, after);
  // Cooked, the terminal turned each CR into a line end.
  EXPECT_EQ(LinesLeftToRead(host, 2), "\x1b[C\x1b[C\n\x1b[B\n")
      << "a door read keys typed at the host's terminal";
  EXPECT_TRUE(LogLines(folders).empty()) << LogLines(folders).front();
}

// The stops that would go to the console: the message stop before the
// caller's socket is taken, the one after, the run-time error stop, and a
// run the drop file makes local, which has no keyboard without a console.
// Each lands in the log once, and nothing on the host's terminal. (Without
// its control file a directory is no door directory and gets no log of
// the door's making: there the sysop made one, and the stop's line comes
// after the one that says where the door looked.)
struct StopCase {
  const char* name;
  enum class Fault {
    kClosedHandle,
    kNoControlFile,
    kBadControlNumber,
    kLocalRun
  } fault;
  std::string ending;
  std::string entry;  // the log line's end, after the run's name
};
void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

class NoConsoleStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(NoConsoleStop, LandsInTheLogOnceAndNotOnTheTerminal) {
  const StopCase& c = GetParam();
  DoorFolders folders(LISTDOOR_PATH);
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, folders.door());
  Pty host;
  const termios before = PrepareHostTerminal(host);
  TelnetListener listener;
  Node node(listener, folders, 1);
  const fs::path controlFile = folders.door() / "TAV!LIST.CTL";
  std::string entry = c.entry;
  switch (c.fault) {
    case StopCase::Fault::kClosedHandle:
      folders.WriteFile(node.door32, Door32Text(2, 250, 1));
      entry = "exit 0: \xE2\x96\xA0 ERROR IN " + node.door32.string() +
              " LINE 2: not an open descriptor";
      break;
    case StopCase::Fault::kNoControlFile:
      fs::remove(controlFile);
      folders.WriteFile(folders.door() / "listdoor.log", "");
      break;
    case StopCase::Fault::kBadControlNumber: {
      std::string text = testkit::ReadFile(controlFile);
      // Line 2, the first number line, made a word.
      std::size_t second = text.find('\n') + 1;
      text.replace(second, text.find('\r', second) - second, "x");
      folders.WriteFile(controlFile, text);
      break;
    }
    case StopCase::Fault::kLocalRun:
      folders.WriteFile(node.door32, Door32Text(0, 0, 1));
      break;
  }
  node.StartDoor(host);
  std::optional<Ending> ending = node.door->WaitForEnd({&host}, kPatience);
  ASSERT_TRUE(ending) << "the door did not stop";
  EXPECT_EQ(ending->Describe(), c.ending);
  host.ReadSome(0);
  EXPECT_EQ(host.output(), "")
      << ::testing::PrintToString(host.output().substr(0, 200));
  const termios after = host.Settings();
  EXPECT_TRUE(SameBytes(before, after)) << DescribeDifference(before, after);
  std::vector<std::string> lines = LogLines(folders);
  if (c.fault == StopCase::Fault::kNoControlFile) {
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines.front(),
                HasSubstr(" remote looked for " +
                          (fs::canonical(folders.door()) / "TAV!LIST.CTL")
                              .string() +
                          ": No such file or directory; --dir=DIR names "
                          "another door directory"));
    lines.erase(lines.begin());
  }
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr(entry));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, NoConsoleStop,
    ::testing::Values(
        StopCase{"door32 fault", StopCase::Fault::kClosedHandle,
                 "exit code 0", ""},
        StopCase{"control file missing", StopCase::Fault::kNoControlFile,
                 "exit code 0",
                 " remote exit 0: \xE2\x96\xA0 CTL File Not Found!"},
        StopCase{"runtime error", StopCase::Fault::kBadControlNumber,
                 "exit code 106",
                 " remote exit 106: Runtime error 106 at line 2 of "},
        StopCase{"local run", StopCase::Fault::kLocalRun, "exit code 0",
                 "node - local exit 0: \xE2\x96\xA0 CARRIER LOST!"}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace e2e
