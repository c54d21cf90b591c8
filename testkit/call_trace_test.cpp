// The reading of strace's logs that the call-count test and the benchmark
// rest on: a call split by another process's is one call, signals and
// exits are none, a key's calls are those between its marks, and the start
// ends at the first write of a screen, not at the first write.
#include "testkit/call_trace.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testkit/scratch_dir.h"

namespace testkit {
namespace {

// A log of "strace -f -ttt": the door (pid 100) wakes for a key, reads it,
// answers and waits again, while another process (pid 200) runs beside it.
constexpr std::string_view kKeyLog =
    "100 1000.000100 poll([{fd=0, events=POLLIN}], 1, 600000 <unfinished ...>\n"
    "200 1000.000150 read(4,  <unfinished ...>\n"
    "100 1000.000200 <... poll resumed>) = 1 ([{fd=0, revents=POLLIN}])\n"
    "100 1000.000300 read(0, \"\\33[C\", 1024) = 3\n"
    "200 1000.000350 <... read resumed>\"x\", 1) = 1\n"
    "100 1000.000400 --- SIGWINCH {si_signo=SIGWINCH, si_code=SI_KERNEL} ---\n"
    "100 1000.000500 write(1, \"\\33[22;32H\"..., 69) = 69\n"
    "100 1000.000600 poll([{fd=0, events=POLLIN}], 1, 600000) = 1\n"
    "100 1000.000700 read(0, \"\\33[C\", 1024) = 3\n"
    "100 1000.000800 restart_syscall(<... resuming interrupted poll ...>) = 0\n"
    "100 1000.000900 write(1, \"\\33[22;57H\"..., 79) = 79\n"
    "100 1000.001000 poll([{fd=0, events=POLLIN}], 1, 600000) = ?\n"
    "100 1000.001100 +++ killed by SIGTERM +++\n";

std::vector<TracedCall> Read(std::string_view log) {
  ScratchDir scratch("call-trace");
  fs::path file = scratch / "log";
  std::ofstream(file) << log;
  return ReadTrace(file);
}

std::vector<std::string> Names(const std::vector<TracedCall>& calls) {
  std::vector<std::string> names;
  for (const TracedCall& call : calls) names.push_back(call.name);
  return names;
}

TEST(CallTrace, ReadsEachCallOnceAtItsEntry) {
  std::vector<TracedCall> calls = Read(kKeyLog);
  EXPECT_EQ(Names(CallsOf(calls, 100)),
            (std::vector<std::string>{"poll", "read", "write", "poll", "read",
                                      "restart_syscall", "write", "poll"}));
  ASSERT_EQ(Names(CallsOf(calls, 200)), std::vector<std::string>{"read"});
  EXPECT_EQ(CallsOf(calls, 200).front().atMicros, 1000000150);
  EXPECT_EQ(calls.front().text,
            "poll([{fd=0, events=POLLIN}], 1, 600000 <unfinished ...>");
}

// Marks taken before each key and after the last: each key owns the calls
// from its mark to the next, the other process's and those outside the
// marks belong to none.
TEST(CallTrace, GivesEachKeyTheCallsBetweenItsMarks) {
  std::vector<TracedCall> calls = Read(kKeyLog);
  KeyCosts costs = CostOfKeys(calls, 100, {1000000250, 1000000650, 1000001050});
  ASSERT_EQ(costs.keys.size(), 2u);
  EXPECT_EQ(Names(costs.keys[0]),
            (std::vector<std::string>{"read", "write", "poll"}));
  EXPECT_EQ(Names(costs.keys[1]),
            (std::vector<std::string>{"read", "restart_syscall", "write",
                                      "poll"}));
  EXPECT_EQ(costs.Counts(), "3 4");
}

// A mark taken a moment early (the program slept in a call before its wait)
// gives the key's last call to the next key; the median of the keys does
// not move, and the typical key is a whole one.
TEST(CallTrace, MedianKeyIgnoresAMarkOutOfStep) {
  auto call = [](long long at, std::string name) {
    return TracedCall{100, at, std::move(name), ""};
  };
  std::vector<TracedCall> calls;
  std::vector<long long> marks = {0};
  for (long long key = 0; key < 5; ++key) {
    long long at = key * 100;
    for (const char* name : {"read", "write", "poll"})
      calls.push_back(call(at += 10, name));
    marks.push_back(key * 100 + (key == 1 ? 25 : 50));
  }
  KeyCosts costs = CostOfKeys(calls, 100, marks);
  EXPECT_EQ(costs.Counts(), "3 2 4 3 3");
  EXPECT_EQ(costs.MedianCount(), 3u);
  EXPECT_EQ(Names(costs.Typical()),
            (std::vector<std::string>{"read", "write", "poll"}));
}

// The start runs from the execve to the first write whose bytes begin
// with CSI: the list file's write before it is part of the start.
TEST(CallTrace, StartEndsAtTheFirstWriteOfAScreen) {
  std::vector<TracedCall> calls = Read(
      "300 5.000001 execve(\"/door/listdoor\", [\"listdoor\", \"1\"], "
      "0x7ffd /* 9 vars */) = 0\n"
      "300 5.000002 brk(NULL) = 0x55\n"
      "301 5.000003 write(1, \"\\33[0m\", 4) = 4\n"
      "300 5.000004 write(4, \"\\6noname\\0\\0\"..., 2820) = 2820\n"
      "300 5.000005 sendto(7, \"\\377\\373\\1\", 3, MSG_NOSIGNAL, NULL, 0) = 3\n"
      "300 5.000006 write(1, \"\\33[0m\\33[2J\"..., 4096) = 4096\n"
      "300 5.000007 write(3, \"\\33[0m\\33[2J\"..., 4096) = 4096\n");
  std::vector<TracedCall> start = CallsBeforeFirstScreen(calls);
  EXPECT_EQ(Names(start), (std::vector<std::string>{"execve", "brk", "write",
                                                    "sendto"}));
  EXPECT_EQ(CountsByName(start), "1 brk, 1 execve, 1 sendto, 1 write");
  EXPECT_THROW(CallsBeforeFirstScreen(Read("300 5.000001 execve(\"x\") = 0\n")),
               std::runtime_error);
}

}  // namespace
}  // namespace testkit
