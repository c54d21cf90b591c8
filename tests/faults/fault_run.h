// Runs of the built door with the fault shim preloaded: a scratch door
// directory as shipped, "listdoor 1" with a caller on COM1, the shim's
// settings in the door's environment and its log of the file calls; and
// scripted visits that several such runs walk through side by side.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "testkit/built_door_run.h"
#include "testkit/pty.h"
#include "testkit/screen.h"
#include "tests/listdoor/e2e/door_visit.h"

namespace faults {

using e2e::Board;
using testkit::DoorFolders;
using testkit::Ending;
using e2e::Layout;
using testkit::Millis;
using testkit::Process;
using testkit::Pty;
using e2e::Sight;
using e2e::Terminal;
using testkit::fs::path;

// Far above what a healthy door needs, also when many sanitized doors run
// at once on a loaded machine.
inline constexpr Millis kPatience{20000};

// What Ending::Describe says of a door that exited with the code.
inline std::string ExitedWith(int code) {
  return "exit code " + std::to_string(code);
}
// The run-time error stop's report with the DOS code, for what failed (the
// operation and the file's DOS name, "open of " + DosListName()), as the
// console shows it before its line end.
inline std::string RuntimeErrorReport(platform::ErrorCode code,
                                      std::string_view failed) {
  return "Runtime error " + std::to_string(code) + " at " +
         std::string(failed);
}

// The shim's settings for one run, as NAME=value.
using Faults = std::vector<std::string>;

// A scratch door directory: the shipped control file, credits file and
// screens, a copy of the built door, the drop files of node 1, and BBS.DAT
// as the test lays it. The door directory is named "door" unless a test
// names it otherwise.
class DoorPlace {
 public:
  explicit DoorPlace(const std::string& doorName = "door");

  const path& door() const { return folders_.door(); }
  path List() const { return door() / "BBS.DAT"; }
  // BBS.DAT as the door names it in its reports: the program directory in
  // DOS form, in its own letter case, then the name.
  std::string DosListName() const;
  // The shim's FAULT_FILES for the list: BBS.DAT, the new copies made
  // beside it, and the directory they are made in.
  std::string ListFiles() const;
  // Names in the door directory that start with "BBS.DAT." (new copies).
  std::vector<std::string> NewCopies() const;

  void WriteList(std::string_view bytes, mode_t mode) const;

  DoorFolders& folders() { return folders_; }
  const Layout& layout() const { return layout_; }

 private:
  DoorFolders folders_;
  Layout layout_;
};

// One line of the shim's log.
struct LoggedCall {
  long number = 0;  // 0: a call that did not count
  std::string kind;
  std::string result;
  std::string detail;
  std::string name;
};

// "listdoor 1" in a door place with the shim and its settings; the caller's
// terminal is linked as COM1. A wrapper (a command and its options, such as
// setpriv to run the door as another user) runs the door; the caller's
// terminal then belongs to callerOwner, so that the door can open it.
class FaultRun {
 public:
  FaultRun(DoorPlace& place, const Faults& faults,
           const std::vector<std::string>& wrapper = {},
           uid_t callerOwner = 0);
  FaultRun(const FaultRun&) = delete;
  FaultRun& operator=(const FaultRun&) = delete;

  // Keys from the caller's terminal, and from the sysop's keyboard.
  void Type(std::string_view keys) { caller_.Type(keys); }
  void TypeAtConsole(std::string_view keys) { console_.Type(keys); }

  // Reads both terminals until the console shows the sight. False, with
  // what differs, when the door ended first or the patience ran out.
  bool WaitToSee(const Sight& sight, std::string* differences,
                 Millis patience = kPatience);
  bool Ended() const { return console_.ended(); }
  std::optional<Ending> End(Millis patience = kPatience);

  // A signal to the door (SIGCONT for one that stopped itself).
  void Signal(int signal) { door_->Signal(signal); }
  // Whether a signal has stopped the door (the kernel shows it as 'T').
  bool Stopped() const { return door_->State() == 'T'; }

  const std::string& ConsoleOutput() const { return console_.output(); }
  const std::string& CallerOutput() const { return caller_.output(); }
  std::vector<LoggedCall> Log() const;
  // Whether the door closed its caller's line itself (released the port)
  // before it ended.
  bool ReleasedTheLine() const;

 private:
  path log_;
  Pty console_;
  Pty caller_;
  Terminal consoleScreen_;
  Terminal callerScreen_;
  std::unique_ptr<Process> door_;
};

// What the visitor types, then what the console shows once it is done.
struct Step {
  std::string keys;
  Sight sight;
  std::string what;
};

// A visit that adds a board: the menu over the boards before, the add
// form, the nine fields typed one by one, and the list with the new board
// last. The quit is up to the test.
std::vector<Step> AddBoardSteps(const Layout& layout,
                                const std::vector<Board>& before,
                                const Board& added);

// A run walking through its steps.
struct Visit {
  explicit Visit(FaultRun* run = nullptr, std::vector<Step> steps = {})
      : run(run), steps(std::move(steps)) {}
  FaultRun* run;
  std::vector<Step> steps;
  std::size_t seen = 0;  // steps whose sight showed
  std::string missing;   // what the first step not seen lacked
};

// Walks the visits through their steps side by side: at each step every
// visit still on its way types, then each waits to see. A visit whose door
// ended (or whose sight did not come) stops there.
void WalkTogether(const std::vector<Visit*>& visits);

// The fifteen boards of a list file.
std::vector<Board> BoardsIn(const path& listFile);
// The boards after a save: the first gone, the others up one, added last.
std::vector<Board> AfterAdding(std::vector<Board> boards, const Board& added);

// The whole file, or nothing when there is none.
std::optional<std::string> FileBytes(const path& file);
mode_t ModeOf(const path& file);

}  // namespace faults
