// A pseudo-terminal pair, as the tests of the Linux layer, the end-to-end
// tests and the benchmarks use it: the test holds the master and plays the
// terminal on it (the sysop's or the caller's); a program, or the layer
// under test, opens the slave.
//
// Every wait here waits for something to happen (output, a hang-up) and
// gives up after a patience; nothing sleeps for time.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/pump_until.h"

namespace testkit {

// How long output that must come may take; far above what a healthy run
// needs, so that a loaded test machine does not fail the tests.
inline constexpr Millis kPatience{3000};

// One pseudo-terminal pair. The test holds the master and acts as the
// terminal on it: it types bytes and reads what the program sent.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // A descriptor of the slave held by the test (opened on first use, never
  // as the test's controlling terminal), for looking at its settings.
  int slave();
  void CloseSlave();
  termios Settings();
  void SetSettings(const termios& settings);

  // Bytes as typed at this terminal.
  void Type(std::string_view bytes);
  // Closes the master: the program on the slave sees a hang-up.
  void HangUp();

  // Everything read so far.
  const std::string& output() const { return output_; }
  // Reads until the marker has arrived after the point the last read stopped
  // at, and returns the bytes from that point through the marker. At the
  // patience's end, or when the other side has closed, returns what came.
  std::string ReadThrough(std::string_view marker, Millis patience = kPatience);
  bool WaitFor(std::string_view text, Millis patience = kPatience);
  // Reads until every slave descriptor is closed (the master then reads as
  // ended), and returns everything after the last read's point.
  std::string ReadToEnd(Millis patience = kPatience);
  // Reads what arrives for this long; for the tests whose point is a door
  // that waits.
  void ReadFor(Millis duration);
  // Reads until count bytes have come after the point the last read stopped
  // at, or the patience has run out, and returns those bytes (at most
  // count).
  std::string ReadCount(std::size_t count,
                        Millis patience = std::chrono::seconds(5));

  // Takes what has arrived, waiting at most timeoutMs (0: not at all).
  // False once the other side has closed and nothing is left.
  bool ReadSome(int timeoutMs);
  bool ended() const { return ended_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string output_;
  std::size_t consumed_ = 0;
  bool ended_ = false;
};

// The settings that differ between two snapshots of a terminal, in words.
std::string DescribeDifference(const termios& expected, const termios& actual);
// The sysop's terminal as a door finds it: cooked, with a few settings of
// its own (erase, a read time, IXANY, 19200 baud), so that a door that
// restores some default instead of what it found is caught.
termios SysopSettings(Pty& terminal);
// The two snapshots are equal byte for byte (the whole structure).
bool SameBytes(const termios& a, const termios& b);

// Takes what has arrived on any of the terminals, waiting at most timeoutMs
// for the first byte. Terminals whose other side has closed are skipped.
void ReadAny(const std::vector<Pty*>& terminals, int timeoutMs);

}  // namespace testkit
