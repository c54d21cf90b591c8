// The probe with a caller ("doorkit-probe 1"): DORINFO1.DEF names COM1, and
// COM1 in the door directory is a link to a pseudo-terminal that plays the
// caller's line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "testkit/screen.h"
#include "tests/platform/e2e/probe_run.h"

namespace e2e {
namespace {

using testkit::Screen;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kReady = "READY\r\n";
// What the probe sends first: the screen clear, then READY.
constexpr std::string_view kStartScreen = "\x1b[0m\x1b[2JREADY\r\n";

std::string KeyLine(int code) { return "KEY " + std::to_string(code) + "\r\n"; }

// The name under which the BBS wrote the drop file.
class RemoteRun : public ::testing::TestWithParam<const char*> {};

TEST_P(RemoteRun, CallerSeesTheDoorAndHangingUpEndsIt) {
  ProbeRun run;
  run.StartRemote(GetParam());
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();
  Pty& caller = *run.caller;

  std::string start = caller.ReadThrough(kReady);
  EXPECT_EQ(start, kStartScreen);
  Screen screen;
  screen.Feed(start);
  EXPECT_EQ(screen.Row(0), "READY");
  EXPECT_EQ(screen.Cursor(), std::make_pair(1, 0));

  caller.Type("\x1b[C");  // the caller's cursor right
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine(3));
  EXPECT_EQ(run.console.ReadThrough("\r\n"), KeyLine(3));
  run.console.Type("x");  // the sysop's key goes to the caller's screen too
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine('x'));
  EXPECT_EQ(run.console.ReadThrough("\r\n"), KeyLine('x'));

  // The door now waits in ReadKey (it wrote out what it emitted before
  // waiting); the caller hangs up.
  caller.HangUp();
  auto hungUp = SteadyClock::now();
  std::optional<Ending> ending = run.WaitForEnd();
  auto took = SteadyClock::now() - hungUp;
  ASSERT_TRUE(ending) << "the door did not notice the hang-up; console: "
                      << run.console.output();
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_LT(took, Millis(500));
  EXPECT_THAT(run.console.ReadToEnd(),
              StartsWith("\x1b[0m\x1b[2J\xFE CARRIER LOST!\a\r\n"));
}

INSTANTIATE_TEST_SUITE_P(DropFileNames, RemoteRun,
                         ::testing::Values("DORINFO1.DEF", "dorinfo1.def"),
                         [](const auto& info) {
                           return std::string(info.param) == "DORINFO1.DEF"
                                      ? "UpperCase"
                                      : "LowerCase";
                         });

// A BBS that starts the door for a caller on a serial line with no console
// input (standard input on /dev/null): the door still serves the caller,
// without spinning on the ended input, until the caller hangs up.
TEST(RemoteRunWithoutConsoleInput, ServesTheCallerUntilTheHangUp) {
  ProbeRun run;
  run.StartRemote("DORINFO1.DEF", {},
                  {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null"});
  // The console's terminal is not made raw here (standard input is not
  // it), so it may turn the line end into CR CR LF; only the caller's side
  // is compared byte for byte.
  ASSERT_TRUE(run.console.WaitFor("READY")) << run.console.output();
  Pty& caller = *run.caller;
  EXPECT_EQ(caller.ReadThrough(kReady), kStartScreen);

  caller.Type("x");
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine('x'));
  caller.ReadFor(Millis(500));
  EXPECT_LT(run.door->CpuTime().count(), 0.1);

  caller.HangUp();
  std::optional<Ending> ending = run.WaitForEnd();
  ASSERT_TRUE(ending) << run.console.output();
  EXPECT_EQ(ending->Describe(), "exit code 0");
}

// A colourful screen of BBS art a little over 4 KiB, 14 rows of shaded
// blocks with a colour change every two cells, and a last line to find.
constexpr std::string_view kScreenEnd = "\x1b[0m\x1b[24;1HEND OF SCREEN";

std::string BbsArtScreen() {
  std::string screen = "\x1b[0m\x1b[2J";
  for (int row = 1; screen.size() < 4096; ++row) {
    char label[64];
    std::snprintf(label, sizeof label, "\x1b[%d;1H\x1b[0;37mROW %02d ", row,
                  row);
    screen += label;
    for (int cell = 0; cell < 32; ++cell) {
      screen += "\x1b[1;3" + std::to_string(cell % 8) + "m";
      screen += "\xDB\xB1";
    }
  }
  screen += kScreenEnd;
  return screen;
}

// The writes to one terminal that a strace log shows.
struct Writes {
  int calls = 0;
  long long bytes = 0;
  long long largest = 0;
};

Writes WritesTo(const fs::path& log, const std::string& device) {
  // With -y every descriptor shows its file: write(4</dev/pts/7>, ...) = 42
  static const std::regex kWrite(
      R"((?:write|writev|pwrite64|pwritev)\(\d+<([^>]*)>.*\)\s+=\s+(-?\d+))");
  Writes writes;
  std::ifstream in(log);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, match, kWrite) || match[1] != device) continue;
    long long put = std::stoll(match[2]);
    ++writes.calls;
    if (put > 0) writes.bytes += put;
    writes.largest = std::max(writes.largest, put);
  }
  return writes;
}

TEST(RemoteScreenFile, LeavesInAFewLargeWrites) {
  std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";

  ProbeRun run;
  const std::string screen = BbsArtScreen();
  ASSERT_GT(screen.size(), 4096u);
  run.folders.WriteFile(run.folders.node() / "SCREEN.ANS", screen);
  const fs::path log = run.folders.node() / "writes.log";
  // LeakSanitizer cannot run under a tracer; a sanitized probe still checks
  // everything else.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string noLeakCheck = "ASAN_OPTIONS=" +
                            std::string(asan ? asan : "") + ":detect_leaks=0";
  run.StartRemote("DORINFO1.DEF", {"x", "SCREEN.ANS"},
                  {strace, "-f", "-qq", "-y", "-s", "0", "-E", noLeakCheck,
                   "-e", "trace=write,writev,pwrite64,pwritev", "-o",
                   log.string()});
  bool ready = run.console.WaitFor(kReady);
  if (!ready && run.console.output().find("ptrace") != std::string::npos)
    GTEST_SKIP() << "strace may not trace here: " << run.console.output();
  ASSERT_TRUE(ready) << run.console.output();
  Pty& caller = *run.caller;
  ASSERT_EQ(caller.ReadThrough(kReady), kStartScreen);

  caller.Type("a");
  std::string typed = caller.ReadThrough(kScreenEnd);
  EXPECT_EQ(typed, KeyLine('a') + screen);
  Screen picture;
  picture.Feed(typed);
  EXPECT_THAT(picture.Row(0), StartsWith("ROW 01 "));
  EXPECT_THAT(picture.Row(13), StartsWith("ROW 14 "));
  EXPECT_EQ(picture.Row(23), "END OF SCREEN");

  caller.Type("q");
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine('q'));
  std::optional<Ending> ending = run.WaitForEnd();
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->Describe(), "exit code 0");

  // READY, then the key line and the screen, then the last key line: every
  // byte the caller got, in a handful of writes, not one per byte.
  Writes line = WritesTo(log, caller.slavePath());
  std::size_t sent = kStartScreen.size() + typed.size() + KeyLine('q').size();
  EXPECT_EQ(line.bytes, static_cast<long long>(sent));
  EXPECT_LE(line.calls, 8) << "largest write " << line.largest;
  // The sysop's console shows the same screen, also in large writes.
  Writes console = WritesTo(log, run.console.slavePath());
  EXPECT_GE(console.bytes, static_cast<long long>(screen.size()));
  EXPECT_LE(console.calls, 8) << "largest write " << console.largest;
  RecordProperty("line_writes", line.calls);
  RecordProperty("console_writes", console.calls);
}

}  // namespace
}  // namespace e2e
