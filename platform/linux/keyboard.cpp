#include "platform/linux/keyboard.h"

#include <poll.h>

#include <cerrno>

#include "platform/linux/io.h"

namespace platform {

namespace {
constexpr std::size_t kReadBlock = 1024;
}

LinuxKeyboard::LinuxKeyboard(int fd, std::optional<std::uint8_t> eraseChar)
    : fd_(fd), decoder_(eraseChar), ended_(fd == kNoKeyboard) {}

Keyboard::State LinuxKeyboard::Poll() {
  if (break_) return State::kBreak;
  if (!decoder_.ByteWaiting()) Look();
  if (decoder_.BreakWaiting()) {
    break_ = true;
    return State::kBreak;
  }
  if (decoder_.ByteWaiting()) return State::kKeyWaiting;
  return ended_ ? State::kClosed : State::kNothing;
}

std::uint8_t LinuxKeyboard::ReadChar() {
  while (!decoder_.ByteWaiting() && !ended_) {
    if (input_ == Input::kDrained) {
      std::optional<std::int64_t> deadline = decoder_.Deadline();
      Await(deadline ? linux_io::TimeoutUntil(*deadline, linux_io::MonotonicMs())
                     : -1);
    }
    Look();
  }
  return decoder_.Take();
}

void LinuxKeyboard::TakeWaitEvents(short events) {
  if (!ended_) input_ = events != 0 ? Input::kReady : Input::kDrained;
}

void LinuxKeyboard::TakeUnwatchedWait() {
  if (input_ == Input::kDrained) input_ = Input::kUnknown;
}

void LinuxKeyboard::Await(int timeoutMs) {
  if (!ended_) TakeWaitEvents(linux_io::WaitFor(fd_, POLLIN, timeoutMs));
}

void LinuxKeyboard::Look() {
  if (ended_) return;
  if (input_ == Input::kUnknown) Await(0);
  if (input_ == Input::kReady)
    ReadWhatIsThere();
  else
    decoder_.Advance(linux_io::MonotonicMs());
}

void LinuxKeyboard::ReadWhatIsThere() {
  std::uint8_t block[kReadBlock];
  ssize_t got =
      linux_io::RetryOnInterrupt([&] { return read(fd_, block, sizeof block); });
  std::int64_t now = linux_io::MonotonicMs();
  if (got > 0) {
    bytesReceived_ += static_cast<std::uint64_t>(got);
    decoder_.Feed(block, static_cast<std::size_t>(got), now);
    // A full block may have left more behind; only a poll may tell, since
    // a read of standard input would wait when there is none.
    input_ = static_cast<std::size_t>(got) == sizeof block ? Input::kUnknown
                                                          : Input::kDrained;
  } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    input_ = Input::kDrained;
    decoder_.Advance(now);
  } else {
    // End of input, or the terminal hung up (EIO from a pseudo-terminal
    // whose other side closed): whatever waits in the decoder comes out,
    // then the keyboard reports the end.
    ended_ = true;
    decoder_.Finish();
  }
}

}  // namespace platform
