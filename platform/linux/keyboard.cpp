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
  if (!decoder_.ByteWaiting()) Pump(0);
  if (decoder_.BreakWaiting()) {
    break_ = true;
    return State::kBreak;
  }
  if (decoder_.ByteWaiting()) return State::kKeyWaiting;
  return ended_ ? State::kClosed : State::kNothing;
}

std::uint8_t LinuxKeyboard::ReadChar() {
  while (!decoder_.ByteWaiting() && !ended_) {
    std::optional<std::int64_t> deadline = decoder_.Deadline();
    Pump(deadline ? linux_io::TimeoutUntil(*deadline, linux_io::MonotonicMs())
                  : -1);
  }
  return decoder_.Take();
}

void LinuxKeyboard::Pump(int timeoutMs) {
  if (ended_) return;
  short events = linux_io::WaitFor(fd_, POLLIN, timeoutMs);
  std::int64_t now = linux_io::MonotonicMs();
  if (events == 0) {
    decoder_.Advance(now);
    return;
  }
  std::uint8_t block[kReadBlock];
  ssize_t got =
      linux_io::RetryOnInterrupt([&] { return read(fd_, block, sizeof block); });
  if (got > 0) {
    bytesReceived_ += static_cast<std::uint64_t>(got);
    decoder_.Feed(block, static_cast<std::size_t>(got), now);
  } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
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
