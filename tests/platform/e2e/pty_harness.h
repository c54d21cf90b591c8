// What the end-to-end tests run a built program with (the door kit's probe,
// the door itself): pseudo-terminals that play the sysop's terminal and the
// caller's, a scratch door directory, the process itself, and a real
// terminal emulator for what a screen shows.
//
// Every wait here waits for something to happen (output, the end of the
// process) and gives up after a patience; nothing sleeps for time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cp437_text.h"
#include "tools/pc_screen.h"

namespace e2e {

namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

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

// A scratch tree: "door" holds a copy of the program under test, so that
// its program directory is that folder; "node" is the door's current
// directory, where a BBS leaves the drop files. Removed with everything in
// it at the end.
class DoorFolders {
 public:
  // program: the built binary, copied into "door" under its own file name.
  explicit DoorFolders(const fs::path& program);
  ~DoorFolders();
  DoorFolders(const DoorFolders&) = delete;
  DoorFolders& operator=(const DoorFolders&) = delete;

  const fs::path& door() const { return door_; }
  const fs::path& node() const { return node_; }
  // The copy of the program in the door directory.
  const fs::path& program() const { return program_; }

  void WriteFile(const fs::path& path, std::string_view bytes) const;
  // The drop files of a remote run on node 1 whose caller is on COM1:
  // DORINFO1.DEF (under the given name) and a 2363-byte EXITINFO.BBS.
  void WriteDropFiles(std::string_view dorInfoName) const;

 private:
  fs::path root_;
  fs::path door_;
  fs::path node_;
  fs::path program_;
};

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

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<Ending> ending_;
};

// The terminal emulator that shows code page 437 as a PC screen does.
using pcscreen::Screen;

// A code page 437 text as UTF-8, and back; a character that code page 437
// lacks reads as "?".
using cp437::Utf8FromCp437;
std::string Cp437FromUtf8(std::string_view text);

// A program in a scratch door directory, with a terminal that plays the
// sysop's console and, in a remote run, a second one that plays the caller:
// COM1 in the door directory is a link to its slave.
struct DoorRun {
  explicit DoorRun(const fs::path& program);

  DoorFolders folders;
  Pty console;
  std::unique_ptr<Pty> caller;
  std::unique_ptr<Process> door;
  // What the door gets as descriptors 0 to 2; the console's slave unless a
  // test sets otherwise before starting.
  StandardFiles standard;

  // "PROGRAM !" and the further arguments.
  void StartLocal(const std::vector<std::string>& more = {});
  // "PROGRAM 1" and the further arguments, with the drop files in the
  // current directory; wrapper (a tracer and its options) runs the program.
  // The caller's terminal is made here unless the test made it before (to
  // set its settings first).
  void StartRemote(std::string_view dorInfoName = "DORINFO1.DEF",
                   const std::vector<std::string>& more = {},
                   const std::vector<std::string>& wrapper = {});
  // Waits for the end, reading both terminals.
  std::optional<Ending> WaitForEnd(Millis patience = kPatience);
  // How the program ended ("exit code 0", ...), or "no end" when it did not.
  std::string DescribeEnd(Millis patience = kPatience);
};

// The door kit's probe (tools/doorkit-probe) as the program.
struct ProbeRun : DoorRun {
  ProbeRun();
};

// Takes what has arrived on any of the terminals, waiting at most timeoutMs
// for the first byte. Terminals whose other side has closed are skipped.
void ReadAny(const std::vector<Pty*>& terminals, int timeoutMs);

// The full path of a program found on PATH; empty when there is none.
std::string FindOnPath(std::string_view name);

}  // namespace e2e
