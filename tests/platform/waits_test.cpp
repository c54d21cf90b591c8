// The idle wait and the retrace: what they write out first, when they end.
#include "platform/linux_waits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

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
  LinuxIdle idle_{console_, keyboard_, line_};
  LinuxRetrace retrace_{console_, line_};
};

TEST_F(WaitsTest, RetraceWritesOutBothSidesFirst) {
  Emit("\x1b[2J wipe step");
  ASSERT_EQ(retrace_.WaitOne(), kOk);
  ExpectArrived("\x1b[2J wipe step");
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

}  // namespace
}  // namespace platform
