/*
 * Wraps system calls on bare descriptors so that a signal or a short transfer does not reach the
 * caller as a failure. The calls that may be interrupted go through one retry helper, and the two
 * transfer loops carry on from a running count kept in the caller's variable. Nothing is kept
 * between calls.
 */
#include "platform/linux/io.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <limits>

namespace platform::linux_io {

bool WriteAll(int fd, const void* bytes, std::size_t count,
              std::optional<off_t> offset, std::size_t* put) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  *put = 0;
  while (*put < count) {
    // The count so far is also the place to resume: if 3 of 10 bytes went, the next call passes in
    // + 3, 7 bytes and, when given, the offset plus 3.
    ssize_t n = RetryOnInterrupt([&] {
      return offset ? pwrite(fd, in + *put, count - *put,
                             *offset + static_cast<off_t>(*put))
                    : write(fd, in + *put, count - *put);
    });
    if (n < 0) return false;
    if (n == 0) {
      errno = 0;
      return false;
    }
    *put += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* bytes, std::size_t count,
             std::optional<off_t> offset, std::size_t* got) {
  auto* out = static_cast<unsigned char*>(bytes);
  *got = 0;
  while (*got < count) {
    ssize_t n = RetryOnInterrupt([&] {
      return offset ? pread(fd, out + *got, count - *got,
                            *offset + static_cast<off_t>(*got))
                    : read(fd, out + *got, count - *got);
    });
    if (n < 0) return false;
    // The end of the file is a success with *got below count, so a caller that needs every byte
    // must compare the two.
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

short WaitFor(int fd, short events, int timeoutMs) {
  pollfd watched{fd, events, 0};
  int ready = RetryOnInterrupt([&] { return poll(&watched, 1, timeoutMs); });
  return ready > 0 ? watched.revents : 0;
}

void OpenClosedStandardDescriptors() {
  // One poll asks after all three: a closed one answers POLLNVAL.
  pollfd standard[] = {{STDIN_FILENO, 0, 0},
                       {STDOUT_FILENO, 0, 0},
                       {STDERR_FILENO, 0, 0}};
  // No events are asked for, since poll reports POLLNVAL regardless.
  if (RetryOnInterrupt([&] { return poll(standard, 3, 0); }) < 0) return;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
    // The lower ones are open by now, so open() hands out this very number.
    int opened = RetryOnInterrupt(
        [] { return open("/dev/null", O_RDWR | O_CLOEXEC); });
    if (opened < 0) return;
    // dup3 fails when both numbers are equal, hence the test.
    if (opened != fd) {
      dup3(opened, fd, O_CLOEXEC);
      close(opened);
    }
  }
}

int TimeoutUntil(std::int64_t deadlineMs, std::int64_t nowMs) {
  // A negative timeout would make poll wait without limit.
  if (deadlineMs <= nowMs) return 0;
  std::int64_t left = deadlineMs - nowMs;
  constexpr std::int64_t kLongest = std::numeric_limits<int>::max();
  // Clamped before narrowing: 3000000000 ms left becomes 2147483647, so the wait may end before
  // the deadline.
  return static_cast<int>(left < kLongest ? left : kLongest);
}

}  // namespace platform::linux_io
