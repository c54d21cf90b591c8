/*
 * Pipes and waiting for the platform tests. ReadAvailable drains a descriptor with polls that
 * never wait, while ReadBytes and Eventually leave their loop to testkit::PumpUntil: the first
 * passes a step that waits on the descriptor, the second a millisecond's pause.
 */
#include "tests/platform/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testkit/pump_until.h"

namespace platform::testing_support {

namespace {
// The platform ignores SIGPIPE from its start, so that a console whose
// reader has gone gives an error code; every test process does the same.
const bool kSigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}  // namespace

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read = fds[0];
  write = fds[1];
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

// The -1 marks the end as closed, so a second call or the destructor does not close a number the
// system may have reused.
void Pipe::CloseRead() {
  if (read >= 0) close(read);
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
  // Polling before each read keeps a blocking descriptor from stalling the test once it is empty.
  while (poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN)) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ReadBytes(int fd, std::size_t count,
                      std::chrono::milliseconds timeout) {
  std::string got;
  auto read = [&](int left) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, left) <= 0) return false;
    char block[4096];
    // Never asks past `count`, so later bytes stay for the next reader: for 5000 with 4096 in
    // hand, it asks for 904.
    ssize_t n = ::read(fd, block, std::min(sizeof block, count - got.size()));
    if (n <= 0) return false;
    got.append(block, static_cast<std::size_t>(n));
    return true;
  };
  testkit::PumpUntil([&] { return got.size() >= count; }, timeout, read);
  return got;
}

bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout) {
  return testkit::PumpUntil(condition, timeout,
                            testkit::Pause(std::chrono::milliseconds(1)));
}

}  // namespace platform::testing_support
