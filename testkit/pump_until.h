// The one wait of the tests and the benchmarks: ask whether what they wait
// for has come, and while it has not and the patience lasts, run one step
// that waits for something to happen and takes it in (a read of some
// terminals or a socket, a look at a process). The step does the waiting,
// on the thing the wait checks; only where nothing can be waited on (a
// file, a process's state) is it a short pause before asking again.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

namespace testkit {

using Millis = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The milliseconds left until the deadline, rounded up so that a patience
// of a millisecond still polls once; 0 once it has passed.
inline int MillisLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<Millis>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Asks done() and, while it is false and the deadline has not passed, runs
// pump(millisLeft): one step that waits at most that long (it may wait less)
// for something to happen and takes it in. A pump may return a bool: false
// says that nothing more can come (the other side has closed, the door has
// ended), and the wait ends there.
//
// Returns whether done() came true: true as soon as it does, false when the
// deadline passed first or the pump said nothing more can come (done() is
// asked once more then, for what the last step took in). done() is always
// asked before the first step and after the last, so a caller may keep what
// it found (a picture, the differences) for its report.
template <class Done, class Pump>
bool PumpUntil(Done&& done, SteadyClock::time_point deadline, Pump&& pump) {
  while (!done()) {
    int left = MillisLeft(deadline);
    if (left == 0) return false;
    if constexpr (std::is_void_v<std::invoke_result_t<Pump&, int>>) {
      pump(left);
    } else if (!pump(left)) {
      return done();
    }
  }
  return true;
}

// The same, with the deadline the patience from now.
template <class Done, class Pump>
bool PumpUntil(Done&& done, Millis patience, Pump&& pump) {
  return PumpUntil(std::forward<Done>(done), SteadyClock::now() + patience,
                   std::forward<Pump>(pump));
}

// A pump for what no descriptor tells of (a file's contents, a process's
// state, the shim's log): a pause of at most `step` before done() is asked
// again.
inline auto Pause(Millis step) {
  return [step](int millisLeft) {
    std::this_thread::sleep_for(std::min(step, Millis(millisLeft)));
  };
}

}  // namespace testkit
