// How the probe waits: a door waiting for a key sleeps, and a wait of 70
// retraces lasts a second.
#include <gtest/gtest.h>

#include "tests/platform/e2e/probe_run.h"

namespace e2e {
namespace {

// Starts a probe run, waits for READY, types keys on its console and checks what comes back,
// ending with q and exit code 0. One test, run for both modes, compares the door's CPU time before
// and after a silent two seconds; the other times the answer to w.
constexpr std::string_view kReady = "READY\r\n";
constexpr auto kWaitingTime = std::chrono::seconds(2);
// Over the two seconds this allows a tenth of one CPU, so a loop that polled without sleeping,
// using about 2 s, would fail.
constexpr std::chrono::duration<double> kMostCpuWhileWaiting{0.2};

enum class Mode { kLocal, kRemote };

void PrintTo(Mode mode, std::ostream* out) {
  *out << (mode == Mode::kLocal ? "local run" : "remote run");
}

class WaitingForAKey : public ::testing::TestWithParam<Mode> {};

TEST_P(WaitingForAKey, UsesNextToNoCpu) {
  ProbeRun run;
  if (GetParam() == Mode::kLocal)
    run.StartLocal();
  else
    run.StartRemote();
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();
  // Start-up must be over on this side too, or its work would count as waiting.
  if (run.caller) {
    ASSERT_TRUE(run.caller->WaitFor(kReady));
  }

  auto cpuBefore = run.door->CpuTime();
  run.console.ReadFor(kWaitingTime);
  auto cpuUsed = run.door->CpuTime() - cpuBefore;
  EXPECT_LT(cpuUsed.count(), kMostCpuWhileWaiting.count())
      << "seconds of CPU while waiting " << kWaitingTime.count()
      << " s for a key";

  // Still waiting, and still answering.
  run.console.Type("q");
  EXPECT_EQ(run.DescribeEnd(), "exit code 0");
}

INSTANTIATE_TEST_SUITE_P(BothModes, WaitingForAKey,
                         ::testing::Values(Mode::kLocal, Mode::kRemote),
                         [](const auto& info) {
                           return info.param == Mode::kLocal ? "Local"
                                                             : "Remote";
                         });

TEST(Retrace, SeventyRetracesTakeAboutOneSecond) {
  ProbeRun run;
  run.StartLocal();
  ASSERT_TRUE(run.console.WaitFor(kReady)) << run.console.output();

  auto typed = SteadyClock::now();
  run.console.Type("w");
  EXPECT_EQ(run.console.ReadThrough("WAITED\r\n"), "KEY 119\r\nWAITED\r\n");
  std::chrono::duration<double> took = SteadyClock::now() - typed;
  // Seventy retraces in a second are about 14.3 ms each; the lower bound catches a wait that ends
  // early.
  EXPECT_GE(took.count(), 0.9);
  EXPECT_LE(took.count(), 1.2);

  run.console.Type("q");
  EXPECT_EQ(run.DescribeEnd(), "exit code 0");
}

}  // namespace
}  // namespace e2e
