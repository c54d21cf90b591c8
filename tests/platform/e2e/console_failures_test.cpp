// The probe with a sysop's console that fails, stops draining or is not
// there at all, and signals that come while the console is full: the door
// ends within a second, with the terminal's settings as it found them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/platform/e2e/probe_run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kReady = "READY\r\n";
constexpr std::string_view kStartScreen = "\x1b[0m\x1b[2JREADY\r\n";
// How soon the door must end once nothing more can keep it: the door
// itself answers in milliseconds.
constexpr Millis kWithinASecond{1000};

std::string KeyLine(int code) { return "KEY " + std::to_string(code) + "\r\n"; }

// A pipe whose ends the door does not inherit; the test gives it the write
// end as a standard descriptor.
struct PipeEnds {
  PipeEnds() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read = ends[0];
    write = ends[1];
  }
  ~PipeEnds() {
    CloseRead();
    if (write >= 0) close(write);
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  int read = -1;
  int write = -1;
};

// Writes into what path names until it takes no more, through a
// non-blocking open file of the test's own, so that the door's stays as
// the door made it.
void FillUntilFull(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + strerror(errno));
  const std::string block(4096, 'f');
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  close(fd);
}

std::string PipePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Reads the pipe until the marker came; false when the patience ran out.
bool ReadPipeThrough(int fd, std::string_view marker, std::string* got,
                     Millis patience = kPatience) {
  auto read = [&](int left) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, left) <= 0) return true;
    char block[4096];
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) return false;
    got->append(block, static_cast<std::size_t>(n));
    return true;
  };
  return testkit::PumpUntil(
      [&] { return got->find(marker) != std::string::npos; }, patience, read);
}

// --- a console whose writes fail ---

enum class Where { kLocal, kRemote };
enum class Sink { kFullDevice, kPipeWithoutReader };

struct FailedConsoleCase {
  const char* name;
  Where where;
  Sink sink;
};

const FailedConsoleCase kFailedConsoles[] = {
    {"LocalDevFull", Where::kLocal, Sink::kFullDevice},
    {"LocalClosedPipe", Where::kLocal, Sink::kPipeWithoutReader},
    {"RemoteDevFull", Where::kRemote, Sink::kFullDevice},
    {"RemoteClosedPipe", Where::kRemote, Sink::kPipeWithoutReader},
};

void PrintTo(const FailedConsoleCase& row, std::ostream* out) {
  *out << row.name;
}

class FailedConsole : public ::testing::TestWithParam<FailedConsoleCase> {};

// The flush before the first key wait fails: that flush is the run-time
// error stop, reported on standard error (the console's terminal here),
// without any key.
TEST_P(FailedConsole, StopsAtTheFlushThatFailed) {
  const FailedConsoleCase& row = GetParam();
  ProbeRun run;
  PipeEnds pipe;
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  if (row.sink == Sink::kPipeWithoutReader) pipe.CloseRead();
  run.standard.fd[STDOUT_FILENO] =
      row.sink == Sink::kFullDevice ? full : pipe.write;
  termios before = run.console.Settings();

  if (row.where == Where::kLocal) {
    run.StartLocal();
  } else {
    run.StartRemote();
    EXPECT_EQ(run.caller->ReadThrough(kReady), kStartScreen);
  }
  std::optional<Ending> ending = run.WaitForEnd(kWithinASecond);
  close(full);
  ASSERT_TRUE(ending) << "still waiting; the console shows "
                      << run.console.output();
  EXPECT_EQ(ending->Describe(), "exit code 101");
  EXPECT_THAT(run.console.output(),
              HasSubstr("Runtime error 101 at write to the local console\r\n"));
  termios after = run.console.Settings();
  EXPECT_TRUE(SameBytes(before, after)) << DescribeDifference(before, after);
}

INSTANTIATE_TEST_SUITE_P(FullOrGone, FailedConsole,
                         ::testing::ValuesIn(kFailedConsoles),
                         [](const auto& info) { return info.param.name; });

// --- a console that stops draining while the caller hangs up ---

enum class Stalled { kPipeNobodyReads, kTerminalNobodyReads };

struct StalledCase {
  const char* name;
  Stalled console;
};

const StalledCase kStalledConsoles[] = {
    {"PipeNobodyReads", Stalled::kPipeNobodyReads},
    {"TerminalNobodyReads", Stalled::kTerminalNobodyReads},
};

void PrintTo(const StalledCase& row, std::ostream* out) { *out << row.name; }

class StalledConsole : public ::testing::TestWithParam<StalledCase> {};

// The caller's key is answered on the line, then the answer waits for the
// console; the caller's hang-up meanwhile ends the run as a lost carrier.
TEST_P(StalledConsole, CallerHangingUpEndsTheRun) {
  const StalledCase& row = GetParam();
  ProbeRun run;
  PipeEnds pipe;
  if (row.console == Stalled::kPipeNobodyReads)
    run.standard.fd[STDOUT_FILENO] = pipe.write;
  run.StartRemote();
  Pty& caller = *run.caller;
  ASSERT_EQ(caller.ReadThrough(kReady), kStartScreen);
  // The console gets its bytes after the line's: only once READY is there
  // too does the door wait for a key.
  if (row.console == Stalled::kPipeNobodyReads) {
    std::string shown;
    ASSERT_TRUE(ReadPipeThrough(pipe.read, kReady, &shown)) << shown;
  } else {
    ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();
  }

  FillUntilFull(row.console == Stalled::kPipeNobodyReads
                    ? PipePath(pipe.write)
                    : run.console.slavePath());
  caller.Type("x");
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine('x'));
  caller.HangUp();
  // Only the caller's side is read: the console stays full.
  std::optional<Ending> ending = run.door->WaitForEnd({}, kWithinASecond);
  ASSERT_TRUE(ending) << "the door did not notice the hang-up";
  EXPECT_EQ(ending->Describe(), "exit code 0");
}

INSTANTIATE_TEST_SUITE_P(RemoteRun, StalledConsole,
                         ::testing::ValuesIn(kStalledConsoles),
                         [](const auto& info) { return info.param.name; });

// --- signals while the console is full ---

struct SignalCase {
  const char* name;
  int signal;
  // The exit code of a signal the door answers itself; otherwise it dies
  // of the signal.
  std::optional<int> exitCode;
};

const SignalCase kSignals[] = {
    {"Sighup", SIGHUP, 0},           {"Sigint", SIGINT, 255},
    {"Sigterm", SIGTERM, {}},        {"Sigquit", SIGQUIT, {}},
    {"Sigusr1", SIGUSR1, {}},        {"Sigusr2", SIGUSR2, {}},
    {"Sigalrm", SIGALRM, {}},        {"Sigvtalrm", SIGVTALRM, {}},
    {"Sigprof", SIGPROF, {}},        {"Sigxcpu", SIGXCPU, {}},
    {"Sigio", SIGIO, {}},            {"Sigpwr", SIGPWR, {}},
    {"Sigrtmin", SIGRTMIN, {}},      {"Sigsegv", SIGSEGV, {}},
    {"Sigabrt", SIGABRT, {}},
};

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }

class SignalWhileConsoleFull : public ::testing::TestWithParam<SignalCase> {
 protected:
  // The signals that dump core must not spend the test's second on it.
  void SetUp() override {
    rlimit none{0, 0};
    getrlimit(RLIMIT_CORE, &saved_);
    none.rlim_max = saved_.rlim_max;
    setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &saved_); }
  rlimit saved_{};
};

// A local run whose standard output is a pipe that has stopped taking
// bytes, with a cursor shape set (so a handler has the shape's reset to
// write): every signal ends the door at once with the sysop's terminal
// settings back.
TEST_P(SignalWhileConsoleFull, EndsAtOnceWithTheTerminalRestored) {
  const SignalCase& row = GetParam();
  ProbeRun run;
  run.console.SetSettings(SysopSettings(run.console));
  termios before = run.console.Settings();
  PipeEnds pipe;
  run.standard.fd[STDOUT_FILENO] = pipe.write;
  run.StartLocal();
  std::string shown;
  ASSERT_TRUE(ReadPipeThrough(pipe.read, kReady, &shown)) << shown;
  run.console.Type("c");
  ASSERT_TRUE(ReadPipeThrough(pipe.read, "\x1b[3 q", &shown)) << shown;
  EXPECT_NE(run.console.Settings().c_lflag & ICANON, before.c_lflag & ICANON)
      << "the console is not in raw mode";

  FillUntilFull(PipePath(pipe.write));
  run.door->Signal(row.signal);
  std::optional<Ending> ending = run.WaitForEnd(kWithinASecond);
  ASSERT_TRUE(ending) << "the door did not end";
  if (row.exitCode) {
    EXPECT_EQ(ending->Describe(), "exit code " + std::to_string(*row.exitCode));
  } else {
    EXPECT_EQ(ending->signal, row.signal) << ending->Describe();
  }
  termios after = run.console.Settings();
  EXPECT_TRUE(SameBytes(before, after)) << DescribeDifference(before, after);
}

INSTANTIATE_TEST_SUITE_P(EverySignalThatEnds, SignalWhileConsoleFull,
                         ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return info.param.name; });

// --- standard descriptors closed at start ---

struct ClosedCase {
  const char* name;
  std::vector<int> closed;
};

const ClosedCase kClosed[] = {
    {"Input", {STDIN_FILENO}},
    {"Output", {STDOUT_FILENO}},
    {"Error", {STDERR_FILENO}},
    {"AllThree", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
};

void PrintTo(const ClosedCase& row, std::ostream* out) { *out << row.name; }

class ClosedAtStart : public ::testing::TestWithParam<ClosedCase> {};

// A closed standard descriptor is /dev/null for the door, never the
// caller's line: the caller sees each screen once, and the caller's Ctrl-C
// is a key, not the local keyboard's break.
TEST_P(ClosedAtStart, TheCallersLineIsNoneOfThem) {
  const ClosedCase& row = GetParam();
  ProbeRun run;
  for (int fd : row.closed) run.standard.fd[fd] = StandardFiles::kClosed;
  run.StartRemote();
  Pty& caller = *run.caller;
  ASSERT_EQ(caller.ReadThrough(kReady), kStartScreen);

  for (int fd : row.closed) {
    std::string link = "/proc/" + std::to_string(run.door->pid()) + "/fd/" +
                       std::to_string(fd);
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(link, error).string(), "/dev/null")
        << "descriptor " << fd << " " << error.message();
  }
  caller.Type("\x03");
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine(3));
  caller.Type("q");
  EXPECT_EQ(caller.ReadThrough("\r\n"), KeyLine('q'));
  EXPECT_EQ(run.DescribeEnd(), "exit code 0");
}

INSTANTIATE_TEST_SUITE_P(StandardDescriptors, ClosedAtStart,
                         ::testing::ValuesIn(kClosed),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
