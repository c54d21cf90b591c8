// Waiting for bytes that must come, and noting when they came: the moment
// the read that completed them returned. The bytes come on a
// pseudo-terminal (the program's terminal, read on its master) or on a
// telnet caller's socket (the door's data with telnet's commands taken
// out); the waits and the moments are the same for both.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/pty.h"
#include "testkit/telnet_host.h"

namespace bench {

using testkit::Millis;
using testkit::SteadyClock;
using Moment = SteadyClock::time_point;

// Where the awaited bytes come from: a terminal or a telnet caller. Made
// from either where an Arrivals or a TimeTransfer is asked for.
class ByteSource {
 public:
  ByteSource(testkit::Pty& terminal) : terminal_(&terminal) {}
  ByteSource(testkit::TelnetCaller& caller) : caller_(&caller) {}

  // Everything received so far.
  const std::string& received() const;
  // The other side has closed and nothing is left to read.
  bool ended() const;
  // The descriptor to wait on; only while not ended.
  int fd() const;
  // Takes what has arrived, waiting at most timeoutMs for the first byte.
  void ReadSome(int timeoutMs);

 private:
  testkit::Pty* terminal_ = nullptr;
  testkit::TelnetCaller* caller_ = nullptr;
};

// Reads one source for awaited bytes, and terminals alongside it so that
// the program under test never blocks on a full one (the sysop's console).
class Arrivals {
 public:
  explicit Arrivals(ByteSource watched,
                    std::vector<testkit::Pty*> alongside = {});

  // Reads until the bytes have arrived after the point where the last wait
  // stopped, moves that point past them, and returns the moment of the read
  // that completed them. Throws when they have not come within the patience
  // or the source has closed.
  Moment Await(std::string_view bytes, Millis patience);
  // Everything from where the last wait started through the awaited bytes.
  std::string_view Span() const;
  // Reads every source for this long; returns how many bytes the watched
  // one received meanwhile.
  std::size_t ReadFor(Millis duration);

 private:
  // One round of reading, waiting at most timeoutMs for the first byte.
  void ReadOnce(int timeoutMs);

  ByteSource watched_;
  std::vector<testkit::Pty*> alongside_;
  std::size_t spanStart_ = 0;
  std::size_t point_ = 0;
  Moment lastRead_ = SteadyClock::now();
};

// The whole transfer of a block of bytes that starts with `head` and ends
// with `tail`, as its receiver saw it.
struct Transfer {
  Moment firstAt;      // the read that brought the head
  Moment lastAt;       // the read that brought the tail
  std::size_t firstBytes = 0;  // bytes of the block in the first read
  // Bytes per second over the reads after the first: those bytes left the
  // sender between the two moments.
  double Rate(std::size_t blockSize) const;
};
Transfer TimeTransfer(ByteSource watched, std::vector<testkit::Pty*> alongside,
                      std::string_view head, std::string_view tail,
                      std::size_t blockSize, Millis patience);

// What the last bytes received were, for a failure report.
std::string Tail(const ByteSource& source);

}  // namespace bench
