// The probe on the sysop's terminal ("doorkit-probe !"): the terminal's
// settings come back on every way out, and an xterm's keys arrive as the
// door's key codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/platform.h"
#include "tests/platform/e2e/probe_run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kReady = "READY\r\n";

std::string KeyLine(int code) { return "KEY " + std::to_string(code) + "\r\n"; }

// How a local run is ended, and what shows for it.
struct EndCase {
  const char* name;
  std::string_view typed = "";  // typed at the console, when not empty
  int signal = 0;               // sent to the door otherwise
  int exitCode = 0;             // when the door itself decides it
  std::string_view shown = "";  // what the console shows after READY
};

const EndCase kEnds[] = {
    {.name = "Quit", .typed = "q", .shown = "KEY 113\r\n"},
    // The probe's "e" stops with a disk write error.
    {.name = "RuntimeErrorStop", .typed = "e",
     .exitCode = platform::kDiskWriteError,
     .shown = "KEY 101\r\nRuntime error 101 at probe\r\n"},
    // Ctrl-C is a byte, not a signal: the run ends at that poll, silently.
    {.name = "CtrlC", .typed = "\x03", .exitCode = 255},
    {.name = "Sigterm", .signal = SIGTERM},
    {.name = "Sighup", .signal = SIGHUP},
};

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class LocalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(LocalEnd, RestoresTheTerminalSettings) {
  const EndCase& row = GetParam();
  ProbeRun run;
  run.console.SetSettings(SysopSettings(run.console));
  termios before = run.console.Settings();

  run.StartLocal();
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();
  termios during = run.console.Settings();
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo is still on";
  EXPECT_EQ(during.c_lflag & ICANON, 0u) << "line editing is still on";
  EXPECT_EQ(during.c_lflag & ISIG, 0u) << "Ctrl-C would still be a signal";

  if (row.signal != 0)
    run.door->Signal(row.signal);
  else
    run.console.Type(row.typed);
  std::optional<Ending> ending = run.WaitForEnd();
  ASSERT_TRUE(ending) << "the door did not end; console: "
                      << run.console.output();
  if (row.signal == 0) {
    EXPECT_EQ(ending->Describe(), "exit code " + std::to_string(row.exitCode));
  } else {
    // The handler restores the terminal and ends; whether it then exits or
    // dies of the signal is its own affair, but no other signal may end it.
    EXPECT_TRUE(ending->exited || ending->signal == row.signal)
        << ending->Describe();
  }

  termios after = run.console.Settings();
  EXPECT_TRUE(SameBytes(before, after)) << DescribeDifference(before, after);

  run.console.CloseSlave();
  std::string shown = run.console.ReadToEnd();
  EXPECT_THAT(shown, StartsWith(std::string(row.shown)));
  EXPECT_THAT(shown, Not(HasSubstr("KEY 3\r\n")));
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, LocalEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return info.param.name; });

// Bytes an xterm sends for a key, and the code ReadKey hands the door.
struct KeyCase {
  const char* name;
  std::string_view typed;
  int code;
};

const KeyCase kXtermKeys[] = {
    {"cursor up", "\x1b[A", 1},
    {"cursor down, application mode", "\x1bOB", 2},
    {"cursor right", "\x1b[C", 3},
    {"cursor left, application mode", "\x1bOD", 4},
    {"page up", "\x1b[5~", 11},
    {"page down", "\x1b[6~", 12},
    {"delete", "\x1b[3~", 127},
    {"home", "\x1b[H", 5},
    {"end", "\x1b[F", 6},
    {"home, VT220 form", "\x1b[1~", 5},
    {"end, VT220 form", "\x1b[4~", 6},
    {"backspace as DEL", "\x7f", 8},
    {"enter as CR LF", "\r\n", 13},
    {"enter as CR NUL", std::string_view("\r\0", 2), 13},
    {"a sequence nobody knows, taken whole", "\x1b[99~", 255},
    {"a plain letter", "x", 'x'},
    {"lone escape", "\x1b", 27},
};

TEST(LocalKeys, XtermSequencesArriveAsKeyCodes) {
  ProbeRun run;
  run.StartLocal();
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();

  for (const KeyCase& key : kXtermKeys) {
    SCOPED_TRACE(key.name);
    run.console.Type(key.typed);
    std::string first = run.console.ReadThrough("\r\n");
    // A marker typed only once the key has come: anything the sequence left
    // behind (an LF, the tail of a sequence) shows up before it.
    run.console.Type("z");
    std::string rest = run.console.ReadThrough(KeyLine('z'));
    EXPECT_EQ(first + rest, KeyLine(key.code) + KeyLine('z'));
  }

  run.console.Type("q");
  EXPECT_EQ(run.DescribeEnd(), "exit code 0");
}

// A local run serves the caller at the console and touches no serial line:
// COM4, the port a local run names, may be another node's live line.
TEST(LocalRun, LeavesTheLineOfItsPortAlone) {
  ProbeRun run;
  Pty otherNode;
  otherNode.SetSettings(SysopSettings(otherNode));
  termios before = otherNode.Settings();
  fs::create_symlink(otherNode.slavePath(), run.folders.door() / "COM4");

  run.StartLocal();
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();
  EXPECT_TRUE(SameBytes(otherNode.Settings(), before))
      << "while the door runs: "
      << DescribeDifference(before, otherNode.Settings());
  run.console.Type("q");
  EXPECT_EQ(run.DescribeEnd(), "exit code 0");
}

}  // namespace
}  // namespace e2e
