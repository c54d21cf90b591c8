// The idle wait and the retrace: what they write out first, when they end.
#include "platform/linux/waits.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/linux/io.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::Pipe;
using testing_support::ReadBytes;
using testkit::Pty;
using testkit::ScratchDir;

constexpr std::uint16_t kCom1 = 0;

// The whole waiting side of the platform: the console into a pipe, the
// keyboard from a pipe, the line on a pseudo-terminal.
class WaitsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(pty_.slavePath(), dir_ / "COM1");
    ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  }
  void Emit(const std::string& bytes) {
    for (char c : bytes) {
      auto byte = static_cast<std::uint8_t>(c);
      console_.Write(&byte, 1);
      line_.Send(kCom1, byte);
    }
  }
  // What reached both sides within a few seconds.
  void ExpectArrived(const std::string& bytes) {
    EXPECT_EQ(ReadBytes(screen_.read, bytes.size()), bytes);
    EXPECT_EQ(pty_.ReadCount(bytes.size()), bytes);
  }

  ScratchDir dir_;
  Pty pty_;
  Pipe screen_;
  Pipe keys_;
  LinuxConsole console_{screen_.write};
  LinuxKeyboard keyboard_{keys_.read};
  LinuxLine line_{dir_.path()};
  std::int64_t beforeIdle_ = linux_io::MonotonicMs();
  LinuxIdle idle_{console_, keyboard_, line_};
  std::int64_t afterIdle_ = linux_io::MonotonicMs();
  LinuxRetrace retrace_{console_, keyboard_, line_};
};

TEST_F(WaitsTest, RetraceWritesOutBothSidesFirst) {
  Emit("\x1b[2J wipe step");
  ASSERT_EQ(retrace_.WaitOne(), kOk);
  ExpectArrived("\x1b[2J wipe step");
}

// A retrace watches the caller's line for a hang-up alone: a key that came
// during it is read by the next read-ahead (the rest of a cursor key that
// the key reader waits for), and a hang-up ends it with the line lost, so
// that the next carrier test ends a wipe or a fade.
TEST_F(WaitsTest, RetraceLeavesKeysToTheReaderAndSeesTheHangUp) {
  line_.AwaitCaller(0);
  ASSERT_FALSE(line_.CharWaiting(kCom1));
  pty_.Type("[C");
  ASSERT_NE(linux_io::WaitFor(line_.WatchFd(), POLLIN, 5000) & POLLIN, 0);
  ASSERT_EQ(retrace_.WaitOne(), kOk);
  EXPECT_TRUE(line_.CharWaiting(kCom1));
  EXPECT_TRUE(line_.CarrierPresent(kCom1));

  pty_.HangUp();
  ASSERT_EQ(retrace_.WaitOne(), kOk);
  EXPECT_FALSE(line_.CarrierPresent(kCom1));
}

TEST_F(WaitsTest, IdleWaitWritesOutBothSidesFirst) {
  Emit("prompt> ");
  ASSERT_EQ(write(keys_.write, "k", 1), 1);  // so that the wait ends
  // Even in a local run, where the line is not watched.
  ASSERT_EQ(idle_.WaitForInput(false), kOk);
  ExpectArrived("prompt> ");
  EXPECT_EQ(keyboard_.Poll(), Keyboard::State::kKeyWaiting);
}

TEST_F(WaitsTest, IdleWaitEndsWhenTheCallerTypes) {
  pty_.Type("A");
  ASSERT_EQ(idle_.WaitForInput(true), kOk);
  EXPECT_TRUE(line_.CharWaiting(kCom1));
}

TEST_F(WaitsTest, IdleWaitEndsWhenTheEscapeGraceHasPassed) {
  ASSERT_EQ(write(keys_.write, "\x1b", 1), 1);
  ASSERT_EQ(keyboard_.Poll(), Keyboard::State::kNothing);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(idle_.WaitForInput(false), kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(keyboard_.Poll(), Keyboard::State::kKeyWaiting);
  EXPECT_EQ(keyboard_.ReadChar(), 0x1b);
}

TEST_F(WaitsTest, IdleWaitReportsABrokenConsole) {
  screen_.CloseRead();
  Emit("x");
  ASSERT_EQ(write(keys_.write, "k", 1), 1);
  EXPECT_EQ(idle_.WaitForInput(false), kDiskWriteError);
}

TEST_F(WaitsTest, SeventyRetracesTakeOneSecond) {
  retrace_.WaitOne();  // start on a retrace
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Retrace::kPerSecond; ++i) retrace_.WaitOne();
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                            start);
  EXPECT_NEAR(took.count(), 1.0, 0.03);
}


// The limits as a write to a full line keeps them: the time limit from the
// start; the idle limit from the later of the last byte received (here the
// start) and the moment the line last took bytes, so that a write that has
// taken nothing for the idle limit is idleness. Where the write gives up,
// its limit holds: every later wait ends at once and the limit test names
// it.
TEST_F(WaitsTest, AWriteKeepsTheLimitsAndTheLimitItMetHolds) {
  constexpr std::int64_t kMinute = 60 * 1000;
  enum class From { kTheWrite, kTheStart };
  struct Case {
    const char* name;
    Idle::Limits limits;
    std::int64_t fullSince;  // from the start
    From from;               // what the deadline counts from
    Idle::Limit limit;
  };
  const Case cases[] = {
      {"idle from the write's last progress", {1, {}}, 5000, From::kTheWrite,
       Idle::Limit::kIdle},
      {"idle from the last byte when that came later", {1, {}}, -9000,
       From::kTheStart, Idle::Limit::kIdle},
      {"the nearer time limit", {5, 1}, 5000, From::kTheStart,
       Idle::Limit::kRun},
      {"the nearer idle limit", {1, 3}, 5000, From::kTheWrite,
       Idle::Limit::kIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    idle_.SetLimits(c.limits);
    std::int64_t fullSince = beforeIdle_ + c.fullSince;
    std::optional<std::int64_t> deadline = idle_.WriteDeadline(fullSince);
    ASSERT_TRUE(deadline);
    if (c.from == From::kTheWrite) {
      EXPECT_EQ(*deadline, fullSince + kMinute);
    } else {
      // The start lies between the two readings of the clock.
      EXPECT_GE(*deadline, beforeIdle_ + kMinute);
      EXPECT_LE(*deadline, afterIdle_ + kMinute);
    }
    EXPECT_EQ(idle_.WriteGaveUpAt(), Idle::Limit::kNone);
  }
  idle_.SetLimits({});
  EXPECT_FALSE(idle_.WriteDeadline(linux_io::MonotonicMs()));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxLine line(dir_.path());
    LinuxIdle idle(console_, keyboard_, line);
    idle.SetLimits(c.limits);
    std::int64_t fullSince = linux_io::MonotonicMs() + c.fullSince;
    std::int64_t deadline = *idle.WriteDeadline(fullSince);
    idle.WriteGaveUp(fullSince, deadline);
    EXPECT_EQ(idle.WriteGaveUpAt(), c.limit);
    EXPECT_EQ(idle.LimitReached(), c.limit);
    // Nothing to read on either side, and no limit has passed by the clock.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.WaitForInput(true), kOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

}  // namespace
}  // namespace platform
