// The waits of the door on Linux, and the time of day.
//
// Both waits write out the console's and the line's transmit buffers
// first, so that everything the door has emitted has been sent when it
// waits for anything; neither ever spins. A console write that failed
// there ends the wait at once, so that the door stops at that flush.
#pragma once

#include <cstdint>

#include "platform/linux_console.h"
#include "platform/linux_keyboard.h"
#include "platform/linux_line.h"
#include "platform/platform.h"

namespace platform {

// Blocks in poll() on standard input and, when asked, the caller's line,
// until input, a hang-up, the key decoder's Escape grace, the grace of a
// UTF-8 character begun on the line, or at most
// kCarrierWatchMs on a line whose carrier drop shows only in its
// modem-status bits.
class LinuxIdle : public Idle {
 public:
  LinuxIdle(LinuxConsole& console, LinuxKeyboard& keyboard, LinuxLine& line)
      : console_(console), keyboard_(keyboard), line_(line) {}
  ErrorCode WaitForInput(bool watchLine) override;

 private:
  LinuxConsole& console_;
  LinuxKeyboard& keyboard_;
  LinuxLine& line_;
};

// A retrace ends at every whole multiple of 1/70 s of the monotonic clock;
// WaitOne sleeps to the next one (clock_nanosleep to an absolute time, so
// that delays made of many retraces do not drift).
class LinuxRetrace : public Retrace {
 public:
  LinuxRetrace(LinuxConsole& console, LinuxLine& line)
      : console_(console), line_(line) {}
  ErrorCode WaitOne() override;

 private:
  LinuxConsole& console_;
  LinuxLine& line_;
};

class LinuxClock : public Clock {
 public:
  std::uint32_t HundredthsOfDay() override;
};

}  // namespace platform
