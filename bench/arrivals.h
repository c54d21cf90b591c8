// Waiting on pseudo-terminals for bytes that must come, and noting when
// they came: the moment the read that completed them returned.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/pty.h"

namespace bench {

using testkit::Millis;
using testkit::SteadyClock;
using Moment = SteadyClock::time_point;

// Reads one terminal for awaited bytes, and others alongside it so that the
// program under test never blocks on a full one.
class Arrivals {
 public:
  explicit Arrivals(testkit::Pty& watched, std::vector<testkit::Pty*> alongside = {});

  // Reads until the bytes have arrived after the point where the last wait
  // stopped, moves that point past them, and returns the moment of the read
  // that completed them. Throws when they have not come within the patience
  // or the terminal has closed.
  Moment Await(std::string_view bytes, Millis patience);
  // Everything from where the last wait started through the awaited bytes.
  std::string_view Span() const;
  // Reads all terminals for this long; returns how many bytes the watched
  // one received meanwhile.
  std::size_t ReadFor(Millis duration);
  // Takes what has arrived on the terminals read alongside, without waiting.
  void DrainAlongside();

 private:
  // One round of reading, waiting at most timeoutMs for the first byte.
  void ReadOnce(int timeoutMs);

  testkit::Pty& watched_;
  std::vector<testkit::Pty*> all_;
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
Transfer TimeTransfer(testkit::Pty& watched, std::vector<testkit::Pty*> alongside,
                      std::string_view head, std::string_view tail,
                      std::size_t blockSize, Millis patience);

// What the last bytes of a terminal's output were, for a failure report.
std::string Tail(const testkit::Pty& pty);

}  // namespace bench
