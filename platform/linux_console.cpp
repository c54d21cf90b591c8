#include "platform/linux_console.h"

#include <poll.h>

#include <cerrno>
#include <string_view>

#include "platform/linux_files.h"
#include "platform/linux_io.h"
#include "platform/linux_restore.h"

namespace platform {

namespace {
constexpr std::string_view kDefaultShape = "\x1b[0 q";
constexpr std::string_view kInsertShape = "\x1b[3 q";     // blinking underline
constexpr std::string_view kOverwriteShape = "\x1b[1 q";  // blinking block
}  // namespace

LinuxConsole::LinuxConsole(int fd) : fd_(fd) {}

ErrorCode LinuxConsole::Write(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && failure_ == kOk; ++i) {
    buffer_[used_++] = bytes[i];
    if (used_ == kBufferSize) WriteOut();
  }
  return failure_;
}

ErrorCode LinuxConsole::Flush() {
  WriteOut();
  return failure_;
}

void LinuxConsole::SetCursorShape(CursorShape shape) {
  std::string_view sequence = kDefaultShape;
  if (shape == CursorShape::kInsert) sequence = kInsertShape;
  if (shape == CursorShape::kOverwrite) sequence = kOverwriteShape;
  shapeSet_ = true;
  linux_restore::NoteCursorShapeSet();
  Write(reinterpret_cast<const std::uint8_t*>(sequence.data()),
        sequence.size());
}

void LinuxConsole::End() {
  if (shapeSet_) {
    Write(reinterpret_cast<const std::uint8_t*>(kDefaultShape.data()),
          kDefaultShape.size());
    shapeSet_ = false;
  }
  WriteOut();
}

void LinuxConsole::WriteOut() {
  std::size_t done = 0;
  while (done < used_ && failure_ == kOk) {
    ssize_t put = write(fd_, buffer_.data() + done, used_ - done);
    ++writeCalls_;
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output was left non-blocking by whoever started the door:
      // wait until it takes more.
      linux_io::WaitFor(fd_, POLLOUT, -1);
    } else {
      // EPIPE (SIGPIPE is ignored) or EIO from a terminal that went away:
      // the write error of the run-time error stop. A write of nothing is
      // taken as EIO, since trying again could spin.
      failure_ = DosErrorFor(put < 0 ? errno : EIO, FileOperation::kWrite);
    }
  }
  // After a failure the console is broken for good; what is left is dropped.
  used_ = 0;
}

}  // namespace platform
