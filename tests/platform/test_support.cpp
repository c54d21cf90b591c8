/*
 * Pipes and bounded waits for tests that watch a descriptor. Both readers poll before each read,
 * so a blocking descriptor with nothing to give does not hang the test. ReadBytes and Eventually
 * measure against a steady-clock deadline, which changes to the system time do not move.
 */
#include "tests/platform/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace platform::testing_support {

namespace {
// The platform ignores SIGPIPE from its start, so that a console whose
// reader has gone gives an error code; every test process does the same.
const bool kSigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}  // namespace

Pipe::Pipe() {
  int fds[2];
  // Close-on-exec keeps a program started by a test from holding an end open, which would delay
  // the reader's end of input.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read = fds[0];
  write = fds[1];
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::CloseRead() {
  if (read >= 0) close(read);
  // The -1 keeps a second call or the destructor from closing a number since given to another
  // descriptor.
  read = -1;
}

void Pipe::CloseWrite() {
  if (write >= 0) close(write);
  write = -1;
}

std::string ReadAvailable(int fd) {
  std::string got;
  char block[4096];
  pollfd watched{fd, POLLIN, 0};
  while (poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN)) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ReadBytes(int fd, std::size_t count,
                      std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  char block[4096];
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    // Bytes beyond count stay unread: for 5000, at most 4096 are asked for, then the 904 missing.
    ssize_t n = ::read(fd, block, std::min(sizeof block, count - got.size()));
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Checked after the condition, so even a zero timeout tests it once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

}  // namespace platform::testing_support
