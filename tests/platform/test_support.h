// Helpers of the platform tests: scratch directories, pseudo-terminal
// pairs, pipes, and waiting for something with a timeout.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace platform::testing_support {

using testsupport::ScratchDir;

// A pseudo-terminal pair: the master is the test's side (the caller or the
// sysop's terminal), the slave's name is what the layer opens.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  int master() const { return master_; }
  const std::string& slaveName() const { return slaveName_; }
  void CloseMaster();
  void Write(const std::string& bytes) const;
  // Reads until `count` bytes came or the timeout passed.
  std::string ReadFromMaster(std::size_t count,
                             std::chrono::milliseconds timeout =
                                 std::chrono::seconds(5)) const;

 private:
  int master_ = -1;
  std::string slaveName_;
};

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

// Asks again (with a millisecond's pause) until true or the timeout.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace platform::testing_support
