// A program run as a process of its own on a pseudo-terminal, and its end;
// and finding a program on PATH (the preview tool finds ansilove so, the
// benchmarks cat and strace).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "testkit/pty.h"

namespace testkit {

namespace fs = std::filesystem;

// How a process ended.
struct Ending {
  bool exited = false;
  int code = 0;    // when exited
  int signal = 0;  // when killed by a signal
  std::string Describe() const;
};

// What a program gets as standard input, output and error (descriptors 0
// to 2): the terminal's slave, a descriptor of the test's (a pipe, /dev/full;
// it stays open in the test), or nothing at all.
struct StandardFiles {
  static constexpr int kTerminal = -1;
  static constexpr int kClosed = -2;
  int fd[3] = {kTerminal, kTerminal, kTerminal};
  // Further descriptors of the test handed on, as a BBS hands a door the
  // caller's socket: {the test's descriptor, its number in the program}.
  std::vector<std::pair<int, int>> handedOn;
};

// A program running with the slave of a pseudo-terminal as its controlling
// terminal and, unless told otherwise, as its standard input, output and
// error.
class Process {
 public:
  // command[0] is the file to run; the rest are its arguments.
  Process(const std::vector<std::string>& command, const fs::path& directory,
          Pty& terminal, const StandardFiles& standard = {});
  // A process still running is killed.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal);
  // Waits for the end, reading the terminals meanwhile so that the program
  // never blocks on a full one. Nothing when the patience runs out.
  std::optional<Ending> WaitForEnd(std::vector<Pty*> terminals,
                                   Millis patience = kPatience);
  // User plus system CPU time used so far.
  std::chrono::duration<double> CpuTime() const;
  // The state letter the kernel shows for it: 'T' once a signal has
  // stopped it, 'S' while it waits, 'R' while it runs.
  char State() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<Ending> ending_;
};

// The full path of a program found on PATH (an empty entry is the current
// directory), or empty when there is none.
std::string FindOnPath(std::string_view name);

}  // namespace testkit
