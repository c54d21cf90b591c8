#include "platform/linux/waits.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/io.h"
#include "platform/linux/restore.h"

namespace platform {

namespace {
constexpr long kNanosPerSecond = 1000000000L;
// With nothing at all to watch (input ended, no line) a wait still ends;
// the door's next poll then ends the run.
constexpr int kNothingToWatchMs = 100;

// later - earlier; a negative tv_sec once later has passed.
timespec Difference(const timespec& later, const timespec& earlier) {
  timespec left{later.tv_sec - earlier.tv_sec, later.tv_nsec - earlier.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += kNanosPerSecond;
  }
  return left;
}
}  // namespace

constexpr std::int64_t kMsPerMinute = 60 * 1000;

LinuxIdle::LinuxIdle(LinuxConsole& console, LinuxKeyboard& keyboard,
                     LinuxLine& line)
    : console_(console),
      keyboard_(keyboard),
      line_(line),
      startMs_(linux_io::MonotonicMs()),
      lastInputMs_(startMs_) {
  line_.KeepLimits(this);
}

LinuxIdle::~LinuxIdle() { line_.KeepLimits(nullptr); }

void LinuxIdle::SetLimits(const Limits& limits) {
  idleMs_.reset();
  runMs_.reset();
  if (limits.idleMinutes) idleMs_ = *limits.idleMinutes * kMsPerMinute;
  if (limits.runMinutes) runMs_ = *limits.runMinutes * kMsPerMinute;
}

void LinuxIdle::NoteInput(std::int64_t now) {
  std::uint64_t seen = keyboard_.BytesReceived() + line_.BytesReceived();
  if (seen == bytesSeen_) return;
  bytesSeen_ = seen;
  lastInputMs_ = now;
}

std::optional<std::int64_t> LinuxIdle::IdleDeadline(
    std::int64_t activeMs) const {
  if (!idleMs_) return std::nullopt;
  return activeMs + *idleMs_;
}

std::optional<std::int64_t> LinuxIdle::RunDeadline() const {
  if (!runMs_) return std::nullopt;
  return startMs_ + *runMs_;
}

Idle::Limit LinuxIdle::LimitPassed(std::int64_t now,
                                   std::int64_t activeMs) const {
  std::optional<std::int64_t> idle = IdleDeadline(activeMs);
  std::optional<std::int64_t> run = RunDeadline();
  bool idlePassed = idle && now >= *idle;
  bool runPassed = run && now >= *run;
  if (idlePassed && runPassed) return *idle < *run ? Limit::kIdle : Limit::kRun;
  if (idlePassed) return Limit::kIdle;
  if (runPassed) return Limit::kRun;
  return Limit::kNone;
}

Idle::Limit LinuxIdle::LimitReached() {
  if (writeGaveUpAt_ != Limit::kNone) return writeGaveUpAt_;
  std::int64_t now = linux_io::MonotonicMs();
  NoteInput(now);
  return LimitPassed(now, lastInputMs_);
}

std::optional<std::int64_t> LinuxIdle::WriteDeadline(std::int64_t fullSinceMs) {
  NoteInput(linux_io::MonotonicMs());
  std::optional<std::int64_t> idle =
      IdleDeadline(std::max(lastInputMs_, fullSinceMs));
  std::optional<std::int64_t> run = RunDeadline();
  if (idle && run) return std::min(*idle, *run);
  return idle ? idle : run;
}

void LinuxIdle::WriteGaveUp(std::int64_t fullSinceMs, std::int64_t nowMs) {
  writeGaveUpAt_ = LimitPassed(nowMs, std::max(lastInputMs_, fullSinceMs));
}

ErrorCode LinuxIdle::WaitForInput(bool watchLine) {
  // The caller's bytes leave first: the caller waits at the far end of a
  // line for what the door answers, while the sysop only looks on.
  line_.WriteOut();
  ErrorCode result = console_.Flush();
  // A console that failed is the run-time error stop now, not at a key
  // that may never come. A caller who went while the bytes were written
  // out is for the door's next carrier test, which comes at once.
  if (result != kOk || (watchLine && line_.CallerGone())) return result;
  // A write held up past a limit: the door ends at that limit now.
  if (writeGaveUpAt_ != Limit::kNone) return result;
  if (keyboard_.KeyReady() || (watchLine && line_.ByteReadAhead()))
    return result;
  // A door that waits before it has written anything takes the rarer
  // signals from here on all the same.
  linux_restore::InstallRemainingHandlers();

  pollfd watched[2];
  nfds_t count = 0;
  const bool keyboardWatched = keyboard_.WatchFd() >= 0;
  if (keyboardWatched)
    watched[count++] = pollfd{keyboard_.WatchFd(), POLLIN, 0};
  // A line that has hung up is not watched: it would wake every wait at
  // once. Nor is the line in a local run, where nobody reads it.
  const bool lineWatched = watchLine && line_.WatchFd() >= 0;
  if (lineWatched)
    watched[count++] = pollfd{line_.WatchFd(), POLLIN | POLLRDHUP, 0};

  int timeout = -1;
  auto limit = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
  if (std::optional<std::int64_t> deadline = keyboard_.Deadline())
    limit(linux_io::TimeoutUntil(*deadline, linux_io::MonotonicMs()));
  if (std::optional<std::int64_t> deadline = line_.Deadline();
      watchLine && deadline)
    limit(linux_io::TimeoutUntil(*deadline, linux_io::MonotonicMs()));
  if (watchLine && line_.NeedsCarrierWatch()) limit(LinuxLine::kCarrierWatchMs);
  if (count == 0) limit(kNothingToWatchMs);
  // The nearer limit ends the wait, so that it is met on time without a
  // wake-up of its own.
  std::int64_t now = linux_io::MonotonicMs();
  NoteInput(now);
  for (std::optional<std::int64_t> deadline :
       {IdleDeadline(lastInputMs_), RunDeadline()})
    if (deadline) limit(linux_io::TimeoutUntil(*deadline, now));

  int ready =
      linux_io::RetryOnInterrupt([&] { return poll(watched, count, timeout); });
  // The polls of the key reader answer from this: the side that has input
  // is read once, a hang-up is the line lost, and the side that had
  // nothing is not looked at again before the next wait.
  if (ready < 0) return result;
  if (keyboardWatched) keyboard_.TakeWaitEvents(watched[0].revents);
  if (lineWatched)
    line_.TakeWaitEvents(watched[count - 1].revents,
                         LinuxLine::Watched::kInputToo);
  return result;
}

ErrorCode LinuxRetrace::WaitOne() {
  line_.WriteOut();
  ErrorCode result = console_.Flush();
  if (result != kOk) return result;
  // After the caller has gone a delay only holds the node: the door's next
  // carrier test, at its next output, ends the run without waiting for the
  // rest of a wipe or a fade.
  if (line_.CallerGone()) return result;
  timespec target = NextRetraceEnd();
  int lineFd = line_.WatchFd();
  if (lineFd < 0) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target,
                           nullptr) == EINTR) {
    }
  } else {
    // A hang-up alone ends the sleep: the caller's keys wait for the key
    // reader.
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      timespec left = Difference(target, now);
      if (left.tv_sec < 0) break;
      pollfd watched{lineFd, POLLRDHUP, 0};
      int ready = ppoll(&watched, 1, &left, nullptr);
      if (ready > 0) {
        line_.TakeWaitEvents(watched.revents,
                             LinuxLine::Watched::kHangUpOnly);
        break;
      }
      if (ready == 0 || errno != EINTR) break;
    }
  }
  // Neither side was watched for input meanwhile.
  line_.TakeWaitEvents(0, LinuxLine::Watched::kHangUpOnly);
  keyboard_.TakeUnwatchedWait();
  return result;
}

timespec LinuxRetrace::NextRetraceEnd() {
  // One second is 70 retraces exactly, so the next end of a retrace is
  // found within the current second.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long index = static_cast<long>(
      (static_cast<long long>(now.tv_nsec) * kPerSecond) / kNanosPerSecond) + 1;
  timespec target{now.tv_sec, 0};
  if (index == kPerSecond) {
    target.tv_sec += 1;
  } else {
    // Rounded up, so that the target is never before the instant itself.
    target.tv_nsec = static_cast<long>(
        (static_cast<long long>(index) * kNanosPerSecond + kPerSecond - 1) /
        kPerSecond);
  }
  return target;
}

std::uint32_t LinuxClock::HundredthsOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::uint32_t seconds = static_cast<std::uint32_t>(
      local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59));
  return seconds * 100 + static_cast<std::uint32_t>(now.tv_nsec / 10000000L);
}

WallTime LinuxClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  WallTime moment;
  if (localtime_r(&now.tv_sec, &local) == nullptr) return moment;
  moment.year = local.tm_year + 1900;
  moment.month = local.tm_mon + 1;
  moment.day = local.tm_mday;
  moment.hour = local.tm_hour;
  moment.minute = local.tm_min;
  // A leap second reads as the second before it.
  moment.second = std::min(local.tm_sec, 59);
  moment.utcOffsetSeconds = local.tm_gmtoff;
  return moment;
}

}  // namespace platform
