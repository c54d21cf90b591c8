// The waits of the door on Linux, and the time of day.
//
// Both waits write out the console's and the line's transmit buffers
// first, so that everything the door has emitted has been sent when it
// waits for anything; neither ever spins. A console write that failed
// there ends the wait at once, so that the door stops at that flush.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>

#include "platform/linux/console.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/line.h"
#include "platform/platform.h"

namespace platform {

// Blocks in one poll() on standard input and, when asked, the caller's
// line, until input, a hang-up, the key decoder's Escape grace, the grace
// of a UTF-8 character begun on the line, the nearer of the visit's limits,
// or at most kCarrierWatchMs on a line whose carrier drop shows only in its
// modem-status bits. What the poll found is handed to the keyboard and the
// line, whose polls then answer from it: a key costs this wait, one read
// and the writes it causes.
//
// The limits run on the monotonic clock: the run's start is the moment
// this is made, and the last input the last time either side's count of
// bytes read was seen to grow (every wait and every limit test looks).
// They hold while the door waits to write to the caller's line too (the
// line keeps them through LineWriteLimits): a write that gives up there
// ends every later wait at once, and LimitReached names its limit.
class LinuxIdle : public Idle, public LineWriteLimits {
 public:
  LinuxIdle(LinuxConsole& console, LinuxKeyboard& keyboard, LinuxLine& line);
  ~LinuxIdle() override;
  LinuxIdle(const LinuxIdle&) = delete;
  LinuxIdle& operator=(const LinuxIdle&) = delete;
  ErrorCode WaitForInput(bool watchLine) override;
  void SetLimits(const Limits& limits) override;
  Limit LimitReached() override;
  Limit WriteGaveUpAt() override { return writeGaveUpAt_; }

  std::optional<std::int64_t> WriteDeadline(std::int64_t fullSinceMs) override;
  void WriteGaveUp(std::int64_t fullSinceMs, std::int64_t nowMs) override;

 private:
  // Moves the last input to now when a side has read bytes since the last
  // look.
  void NoteInput(std::int64_t now);
  // activeMs: the last input, or the later moment a write last made
  // progress.
  std::optional<std::int64_t> IdleDeadline(std::int64_t activeMs) const;
  std::optional<std::int64_t> RunDeadline() const;
  Limit LimitPassed(std::int64_t now, std::int64_t activeMs) const;

  LinuxConsole& console_;
  LinuxKeyboard& keyboard_;
  LinuxLine& line_;
  std::int64_t startMs_;
  std::int64_t lastInputMs_;
  std::uint64_t bytesSeen_ = 0;
  std::optional<std::int64_t> idleMs_;
  std::optional<std::int64_t> runMs_;
  Limit writeGaveUpAt_ = Limit::kNone;
};

// A retrace ends at every whole multiple of 1/70 s of the monotonic clock;
// WaitOne sleeps to the next one (to an absolute time, so that delays made
// of many retraces do not drift). With the caller's line open the sleep is
// a poll of the line for a hang-up alone, which ends it at once, so that
// the door's next carrier test sees the hang-up during a wipe or a fade.
class LinuxRetrace : public Retrace {
 public:
  LinuxRetrace(LinuxConsole& console, LinuxKeyboard& keyboard,
               LinuxLine& line)
      : console_(console), keyboard_(keyboard), line_(line) {}
  ErrorCode WaitOne() override;

 private:
  static timespec NextRetraceEnd();

  LinuxConsole& console_;
  LinuxKeyboard& keyboard_;
  LinuxLine& line_;
};

class LinuxClock : public Clock {
 public:
  std::uint32_t HundredthsOfDay() override;
  WallTime Now() override;
};

}  // namespace platform
