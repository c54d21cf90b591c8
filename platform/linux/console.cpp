#include "platform/linux/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/linux/files.h"
#include "platform/linux/io.h"
#include "platform/linux/line.h"
#include "platform/linux/log.h"
#include "platform/linux/restore.h"

namespace platform {

namespace {
constexpr std::string_view kDefaultShape = "\x1b[0 q";
constexpr std::string_view kInsertShape = "\x1b[3 q";     // blinking underline
constexpr std::string_view kOverwriteShape = "\x1b[1 q";  // blinking block
// How long the report of a stop waits at most for standard error.
constexpr int kReportLimitMs = 1000;
}  // namespace

void MakeConsoleNonBlocking(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  bool canBlock = S_ISFIFO(info.st_mode) ||
                  (S_ISCHR(info.st_mode) && isatty(fd));
  if (!canBlock) return;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // O_NOCTTY: a terminal opened again never becomes the controlling one.
  // A pipe whose reader has gone refuses the open (ENXIO); its writes then
  // fail at once anyway.
  int own = linux_io::RetryOnInterrupt([&] {
    return open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (own < 0) return;
  dup2(own, fd);
  close(own);
}

LinuxConsole::LinuxConsole(int fd, int reportFd) : fd_(fd), reportFd_(reportFd) {}

ErrorCode LinuxConsole::Write(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ == kNoConsole) return kOk;
  if (utf8_) return WriteUtf8(bytes, count);
  for (std::size_t i = 0; i < count && failure_ == kOk; ++i) {
    buffer_[used_++] = bytes[i];
    if (used_ == kBufferSize) WriteOut();
  }
  return failure_;
}

ErrorCode LinuxConsole::WriteUtf8(const std::uint8_t* bytes,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count && failure_ == kOk; ++i) {
    std::string_view form = Utf8FormOf(bytes[i]);
    if (used_ + form.size() > kBufferSize) WriteOut();
    for (char c : form) buffer_[used_++] = static_cast<std::uint8_t>(c);
    if (used_ == kBufferSize) WriteOut();
  }
  return failure_;
}

ErrorCode LinuxConsole::Flush() {
  WriteOut();
  return failure_;
}

void LinuxConsole::Report(const std::uint8_t* bytes, std::size_t count) {
  std::int64_t deadline = linux_io::MonotonicMs() + kEndLimitMs;
  if (Write(bytes, count) == kOk) {
    WriteOut(deadline);
    if (failure_ == kOk) return;
  }
  // The sysop's console is what failed: standard error may still reach
  // someone (the BBS's log, the terminal).
  WriteReport(bytes, count);
}

namespace {
// Whether two descriptors write to one place: one terminal (opened by any
// of its names) or one file or pipe.
bool SamePlace(int one, int other) {
  struct stat a, b;
  if (fstat(one, &a) != 0 || fstat(other, &b) != 0) return false;
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && isatty(one) &&
      isatty(other))
    return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

void LinuxConsole::Note(std::string_view line) {
  // On the console's own terminal the note would reach the caller who
  // shares it, and mix into the door's screen.
  if (fd_ == kNoConsole || SamePlace(reportFd_, fd_)) return;
  std::string text =
      "listdoor: " +
      linux_log::LoggedText(line, Files::LogText::kFileSystemBytes) + "\n";
  WriteReport(reinterpret_cast<const std::uint8_t*>(text.data()),
              text.size());
}

void LinuxConsole::WriteReport(const std::uint8_t* bytes, std::size_t count) {
  // Written only while it takes the bytes, so that a stalled one does not
  // keep the door from ending.
  std::int64_t deadline = linux_io::MonotonicMs() + kReportLimitMs;
  std::size_t done = 0;
  while (done < count) {
    int timeout = linux_io::TimeoutUntil(deadline, linux_io::MonotonicMs());
    if (timeout == 0 || !(linux_io::WaitFor(reportFd_, POLLOUT, timeout) &
                          POLLOUT))
      return;
    std::size_t put = 0;
    bool all = linux_io::WriteAll(reportFd_, bytes + done, count - done,
                                  std::nullopt, &put);
    done += put;
    // Full for now (EAGAIN): wait again. A write of nothing (errno 0) or
    // any other failure ends the report.
    if (!all && errno != EAGAIN && errno != EWOULDBLOCK) return;
  }
}

void LinuxConsole::SetCursorShape(CursorShape shape) {
  // Not even noted for the signal handlers, which would write the reset.
  if (fd_ == kNoConsole) return;
  if (shapeSent_ == shape) return;
  shapeSent_ = shape;
  std::string_view sequence = kDefaultShape;
  if (shape == CursorShape::kInsert) sequence = kInsertShape;
  if (shape == CursorShape::kOverwrite) sequence = kOverwriteShape;
  shapeSet_ = true;
  linux_restore::NoteCursorShapeSet();
  Write(reinterpret_cast<const std::uint8_t*>(sequence.data()),
        sequence.size());
}

void LinuxConsole::End() {
  std::int64_t deadline = linux_io::MonotonicMs() + kEndLimitMs;
  if (shapeSet_) {
    // Into the buffer by hand: a full buffer must not be written out here
    // without the deadline.
    for (char c : kDefaultShape) {
      if (used_ == kBufferSize) WriteOut(deadline);
      buffer_[used_++] = static_cast<std::uint8_t>(c);
    }
    shapeSet_ = false;
  }
  WriteOut(deadline);
}

void LinuxConsole::WriteOut(std::optional<std::int64_t> deadlineMs) {
  std::size_t done = 0;
  while (done < used_ && failure_ == kOk) {
    ssize_t put = write(fd_, buffer_.data() + done, used_ - done);
    ++writeCalls_;
    // The first screen is on its way: the rarer signals' handlers now.
    linux_restore::InstallRemainingHandlers();
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The console takes nothing now. The caller's bytes leave first, as
      // before every wait: the caller waits at the far end of a line for
      // them, while the sysop only looks on (not at the end of the run,
      // whose bounded waits must not wait on the line). What the console
      // would not take while the caller goes is dropped, as the line's
      // bytes are after a hang-up.
      if (line_ != nullptr && !deadlineMs) line_->WriteOut();
      if (!WaitUntilWritable(deadlineMs)) break;
    } else {
      // EPIPE (SIGPIPE is ignored), ENOSPC from /dev/full, or EIO from a
      // terminal that went away: the write error of the run-time error
      // stop. A write of nothing is taken as EIO, since trying again could
      // spin.
      failure_ = DosErrorFor(put < 0 ? errno : EIO, FileOperation::kWrite);
    }
  }
  // After a failure the console is broken for good; what is left is dropped.
  used_ = 0;
}

bool LinuxConsole::WaitUntilWritable(std::optional<std::int64_t> deadlineMs) {
  for (;;) {
    if (line_ != nullptr && line_->CallerGone()) return false;
    pollfd watched[2] = {{fd_, POLLOUT, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    int lineFd = line_ != nullptr ? line_->WatchFd() : -1;
    // Only the line's hang-up wakes this wait, not the caller's keys.
    if (lineFd >= 0) watched[count++] = pollfd{lineFd, POLLRDHUP, 0};
    int timeout = -1;
    if (deadlineMs) {
      timeout = linux_io::TimeoutUntil(*deadlineMs, linux_io::MonotonicMs());
      if (timeout == 0) return false;
    }
    // A carrier drop on a serial line wakes nothing: look at it now and then.
    if (line_ != nullptr && line_->NeedsCarrierWatch())
      timeout = timeout < 0 ? LinuxLine::kCarrierWatchMs
                            : std::min(timeout, LinuxLine::kCarrierWatchMs);
    linux_io::RetryOnInterrupt([&] { return poll(watched, count, timeout); });
    if (count == 2)
      line_->TakeWaitEvents(watched[1].revents,
                            LinuxLine::Watched::kHangUpOnly);
    if (watched[0].revents != 0) return true;
  }
}

}  // namespace platform
