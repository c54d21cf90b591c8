// The system calls of a program run under strace, counted from strace's
// log, for the test and the benchmark rows of what one key and the start
// of the door cost.
//
// The program runs as strace's child ("strace -f -ttt -o LOG PROGRAM ...",
// TraceCommand). A key's cost is every call the program enters from the
// moment just before the key is sent to the moment just before the next
// key: waking up, reading the key, answering it, and going back to its
// wait. The moments are taken on strace's clock, each once the program
// sleeps in its wait again (KeyMarks), so that the call the program waits
// in is counted once, with the key that sent it there. The start's cost is
// every call from the program's execve, the dynamic loader's included,
// up to its first write of a screen.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/pty.h"

namespace testkit {

namespace fs = std::filesystem;

// One system call of a strace log: the process that made it, the moment it
// entered the call (in microseconds of the real-time clock, as -ttt writes
// it), its name, and the rest of strace's line: the arguments and the
// result.
struct TracedCall {
  pid_t pid = 0;
  long long atMicros = 0;
  std::string name;
  std::string text;
};

// strace and its options, to put before the program's command: every
// process (-f), the moment of each call's entry (-ttt), the log to the file.
// LeakSanitizer cannot run under a tracer, so a sanitizer build's leak
// check is turned off in the program's environment.
std::vector<std::string> TraceCommand(const std::string& strace,
                                      const fs::path& log);

// Every call of the log, in the order strace wrote them. A call that
// another process's call interrupted ("<unfinished ...>", then "<... name
// resumed>") is one call, at its entry; signals and exits are no calls.
// Throws when the file cannot be read.
std::vector<TracedCall> ReadTrace(const fs::path& log);

// The calls of one process, in order.
std::vector<TracedCall> CallsOf(const std::vector<TracedCall>& calls,
                                pid_t pid);

// The calls of the process that the log shows first (the program strace
// started) from its execve up to, not counting, its first write of a
// screen: the first write, writev, send, sendto or sendmsg whose bytes
// start with a CSI, as every screen of the door does. Throws when the log
// shows no such write.
std::vector<TracedCall> CallsBeforeFirstScreen(
    const std::vector<TracedCall>& calls);

// "53 rt_sigaction, 42 newfstatat, ...": how many calls of each name, the
// most frequent first.
std::string CountsByName(const std::vector<TracedCall>& calls);
// One call a line, as strace wrote it (name, arguments, result).
std::string Sequence(const std::vector<TracedCall>& calls);

// The moment now on strace's clock (-ttt: the real-time clock), in
// microseconds.
long long TraceClockMicros();

// The program a tracer started: its child that runs the program, once it
// has one. Throws when none comes within the patience.
pid_t TracedProgram(pid_t tracer, Millis patience = kPatience);

// The moments between the keys sent to a program under strace. Mark() before
// each key, and once more after the answer to the last key has come.
class KeyMarks {
 public:
  // tracer: the strace process (see TracedProgram).
  explicit KeyMarks(pid_t tracer, Millis patience = kPatience);

  // The program strace runs.
  pid_t program() const { return program_; }
  // Waits until the program sleeps in a system call (its wait for the next
  // key), then notes the moment. Throws when it does not sleep within the
  // patience.
  void Mark();
  const std::vector<long long>& marks() const { return marks_; }

 private:
  pid_t program_ = -1;
  Millis patience_;
  std::vector<long long> marks_;
};

// What each of a run of keys cost: the calls the program entered between
// each mark and the next.
struct KeyCosts {
  std::vector<std::vector<TracedCall>> keys;

  // The median of the keys' counts: a key whose mark came a moment before
  // or after the program fell asleep leaves one call to its neighbour, and
  // the median of an odd number of keys does not see it.
  std::size_t MedianCount() const;
  // The calls of the first key whose count is the median.
  const std::vector<TracedCall>& Typical() const;
  // Every key's count, "8 8 8 9 7 8 ...".
  std::string Counts() const;
};
// Throws when there are fewer than two marks.
KeyCosts CostOfKeys(const std::vector<TracedCall>& calls, pid_t program,
                    const std::vector<long long>& marks);

}  // namespace testkit
