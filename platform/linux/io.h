// Small helpers of the Linux layer: interrupted calls, the monotonic clock,
// waiting on one descriptor, the standard descriptors at start.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::linux_io {

// Calls again while the call fails with EINTR.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Writes the count bytes to fd, at offset onwards when one is given (the
// file position left alone), else at the file position, in as many calls
// as the descriptor takes them; *put says how many went. False when a call
// failed (errno says why) or took nothing (errno 0): each caller knows
// what a write of nothing means for its descriptor. Async-signal-safe: it
// only calls write or pwrite.
bool WriteAll(int fd, const void* bytes, std::size_t count,
              std::optional<off_t> offset, std::size_t* put);

// Reads up to count bytes from fd, at offset onwards when one is given,
// until the end of the file; *got says how many came. False when a call
// failed (errno says why).
bool ReadAll(int fd, void* bytes, std::size_t count,
             std::optional<off_t> offset, std::size_t* got);

// The directory part of path up to and with its last '/' ("/" for a file
// at the root); empty for a bare name, which lives in the current
// directory.
std::string DirectoryOf(const std::string& path);

// Milliseconds of the monotonic clock.
std::int64_t MonotonicMs();

// Waits up to timeoutMs (-1: without limit) for the events on fd; returns
// the events that came (POLLHUP and POLLERR always count), 0 on timeout.
short WaitFor(int fd, short events, int timeoutMs);

// Opens /dev/null as each of standard input, output and error that is
// closed, so that the first descriptor the door opens (the caller's line,
// a file) can never become one of them. The first thing a run does.
void OpenClosedStandardDescriptors();

// The time left until deadlineMs as a poll timeout; 0 once it has passed.
// poll sleeps at least the timeout, so the clock reads the deadline or
// later when it returns.
int TimeoutUntil(std::int64_t deadlineMs, std::int64_t nowMs);

}  // namespace platform::linux_io
