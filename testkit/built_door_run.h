// The run of a built binary, as the end-to-end tests and the benchmarks
// make it: a scratch door directory with a copy of the program, started as
// a process on the sysop's and the caller's pseudo-terminals.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/process.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"

namespace testkit {

namespace fs = std::filesystem;

// A scratch tree: "door" holds a copy of the program under test, so that
// its program directory is that folder; "node" is the door's current
// directory, where a BBS leaves the drop files. Removed with everything in
// it at the end.
class DoorFolders {
 public:
  // program: the built binary, copied into "door" under its own file name.
  // doorName: the door directory's own name instead of "door" (one that
  // holds any byte but "/" and NUL).
  explicit DoorFolders(const fs::path& program,
                       const std::string& doorName = "door");

  const fs::path& door() const { return door_; }
  const fs::path& node() const { return node_; }
  // The copy of the program in the door directory.
  const fs::path& program() const { return program_; }

  void WriteFile(const fs::path& path, std::string_view bytes) const;
  // The drop files of a remote run on node 1 whose caller is on COM1:
  // DORINFO1.DEF (under the given name) and a 2363-byte EXITINFO.BBS.
  void WriteDropFiles(std::string_view dorInfoName) const;

 private:
  ScratchDir root_;
  fs::path door_;
  fs::path node_;
  fs::path program_;
};

// A built program in a scratch door directory, run as a process of its own,
// with a terminal that plays the sysop's console and, in a remote run, a
// second one that plays the caller: COM1 in the door directory is a link to
// its slave. (The door's code run inside the test on the recording fake is
// a FakeDoorRun, testkit/fake_door_run.h.)
struct BuiltDoorRun {
  explicit BuiltDoorRun(const fs::path& program);

  DoorFolders folders;
  Pty console;
  std::unique_ptr<Pty> caller;
  std::unique_ptr<Process> door;
  // The door's own options, put before the node or "!".
  std::vector<std::string> options;
  // What the door gets as descriptors 0 to 2; the console's slave unless a
  // test sets otherwise before starting.
  StandardFiles standard;

  // "PROGRAM !" and the further arguments; wrapper (a tracer and its
  // options) runs the program.
  void StartLocal(const std::vector<std::string>& more = {},
                  const std::vector<std::string>& wrapper = {});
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

}  // namespace testkit
