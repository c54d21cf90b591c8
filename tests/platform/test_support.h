// Helpers of the platform tests beside the test kit's scratch directory and
// pseudo-terminal pair (testkit/): pipes, and waiting for something with a
// timeout.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace platform::testing_support {

struct Pipe {
  Pipe();
  ~Pipe();
  void CloseRead();
  void CloseWrite();
  int read = -1;
  int write = -1;
};

// Reads what a descriptor has now, without waiting.
std::string ReadAvailable(int fd);
// Reads until `count` bytes came or the timeout passed.
std::string ReadBytes(int fd, std::size_t count,
                      std::chrono::milliseconds timeout =
                          std::chrono::seconds(5));

// Asks again (with a millisecond's pause) until true or the timeout: the
// test kit's PumpUntil for what no descriptor of the test tells of.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace platform::testing_support
