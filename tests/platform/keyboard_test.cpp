// The local keyboard over a pipe and over a pseudo-terminal in raw mode.
#include "platform/linux/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/linux/restore.h"
#include "testkit/pty.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using State = Keyboard::State;
using testing_support::Eventually;
using testing_support::Pipe;
using testkit::Pty;

// Drives a LinuxKeyboard with chosen bytes and checks the states and keys it gives back, first
// over a pipe, then over the slave side of a pseudo-terminal. Poll tells what is there without
// taking it and ReadChar takes one key, so the tests alternate the two. The terminal tests keep
// the settings from before raw mode, to compare them after the restore.
void Put(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

// Takes the keys while Poll reports them; where it reports none, a wait of
// no time (as the door's idle wait, which would end at once) and one more
// poll.
std::string TakeKeys(LinuxKeyboard& keyboard) {
  std::string keys;
  for (;;) {
    if (keyboard.Poll() != State::kKeyWaiting) {
      keyboard.Await(0);
      if (keyboard.Poll() != State::kKeyWaiting) return keys;
    }
    keys += static_cast<char>(keyboard.ReadChar());
  }
}

TEST(LinuxKeyboard, PollAnswersAtOnceAndDecodes) {
  Pipe in;
  LinuxKeyboard keyboard(in.read);
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
  Put(in.write, "a\x1b[A\r\n\x7f");
  // Seven bytes become five: ESC [ A is the pair 0, 48h, CR LF is one CR, and DEL is 8. The length
  // is given because the 0 would otherwise end the string.
  EXPECT_EQ(TakeKeys(keyboard), std::string("a\0\x48\r\x08", 5));
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
}

// Between two waits a poll answers from what the last wait and read found:
// a key typed after a wait that found nothing is there at the next wait,
// and a wait that watched something else leaves the keyboard to be looked
// at again.
TEST(LinuxKeyboard, PollsAnswerFromTheLastWait) {
  Pipe in;
  LinuxKeyboard keyboard(in.read);
  keyboard.Await(0);
  Put(in.write, "a");
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
  keyboard.Await(1000);
  EXPECT_EQ(keyboard.Poll(), State::kKeyWaiting);
  EXPECT_EQ(keyboard.ReadChar(), 'a');
  Put(in.write, "b");
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
  keyboard.TakeUnwatchedWait();
  EXPECT_EQ(keyboard.Poll(), State::kKeyWaiting);
  EXPECT_EQ(keyboard.ReadChar(), 'b');
}

TEST(LinuxKeyboard, EndOfInputComesAfterTheKeysBeforeIt) {
  Pipe in;
  LinuxKeyboard keyboard(in.read);
  Put(in.write, "xy\x1b");
  in.CloseWrite();
  // With the input closed no sequence can follow, so the last ESC counts as a key at once.
  EXPECT_EQ(TakeKeys(keyboard), "xy\x1b");
  EXPECT_EQ(keyboard.Poll(), State::kClosed);
  EXPECT_EQ(keyboard.Poll(), State::kClosed);
  EXPECT_EQ(keyboard.WatchFd(), -1);
}

TEST(LinuxKeyboard, CtrlCIsABreakOnceTheKeysBeforeItAreTaken) {
  Pipe in;
  LinuxKeyboard keyboard(in.read);
  Put(in.write, "a\x03z");
  EXPECT_EQ(keyboard.Poll(), State::kKeyWaiting);
  EXPECT_EQ(keyboard.ReadChar(), 'a');
  // The z behind the Ctrl-C is not offered, and the break outlasts the end of input below.
  EXPECT_EQ(keyboard.Poll(), State::kBreak);
  in.CloseWrite();
  EXPECT_EQ(keyboard.Poll(), State::kBreak);
}

TEST(LinuxKeyboard, ReadCharDeliversALoneEscapeAfterTheGrace) {
  Pipe in;
  LinuxKeyboard keyboard(in.read);
  Put(in.write, "\x1b");
  // A lone ESC may be the start of a sequence, so it is held back, and Deadline has a value
  // meanwhile.
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
  ASSERT_TRUE(keyboard.Deadline().has_value());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.ReadChar(), 0x1b);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A pseudo-terminal standing in for the sysop's terminal.
class RawTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    slave_ = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    linux_restore::RestoreLocalTerminal();
    close(slave_);
  }
  Pty pty_;
  int slave_ = -1;
  termios before_{};
};

TEST_F(RawTerminalTest, RawModeLetsEveryKeyThroughAndIsRestored) {
  std::optional<termios> old = linux_restore::MakeLocalTerminalRaw(slave_);
  ASSERT_TRUE(old.has_value());
  LinuxKeyboard keyboard(slave_, old->c_cc[VERASE]);
  // Typed before the Ctrl-C: CR stays CR, Ctrl-S and Ctrl-Z are bytes.
  pty_.Type("\r\x13\x1a\x7f\x03");
  std::string keys;
  ASSERT_TRUE(Eventually([&] {
    keyboard.Await(0);
    State state = keyboard.Poll();
    if (state == State::kKeyWaiting) keys += char(keyboard.ReadChar());
    return state == State::kBreak;
  }));
  EXPECT_EQ(keys, "\r\x13\x1a\x08");
  // Nothing was echoed.
  EXPECT_EQ(testing_support::ReadAvailable(pty_.master()), "");

  linux_restore::RestoreLocalTerminal();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
}

TEST_F(RawTerminalTest, HangUpOfTheTerminalClosesTheKeyboard) {
  ASSERT_TRUE(linux_restore::MakeLocalTerminalRaw(slave_).has_value());
  LinuxKeyboard keyboard(slave_);
  EXPECT_EQ(keyboard.Poll(), State::kNothing);
  pty_.HangUp();
  EXPECT_TRUE(Eventually([&] {
    keyboard.Await(0);
    return keyboard.Poll() == State::kClosed;
  }));
}

}  // namespace
}  // namespace platform
