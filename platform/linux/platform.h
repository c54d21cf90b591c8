// The Linux layer: the whole platform of a real run.
//
// The local console is standard output and the local keyboard standard
// input, or neither with --no-console; the caller's line is the device of COMn; the retrace is a 70 Hz
// clock that sleeps. See the implementation files for the choices made
// where the DOS services have no Linux counterpart.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door_options.h"
#include "platform/platform.h"

namespace platform {

// The command line as the door reads it: argv after the program name, split
// as DOS split it (SplitArguments), the door's own options taken off.
CommandLine ReadProgramCommandLine(int argc, char** argv);

// What a command line answers without a run: --help and --version print to
// standard output and give 0; an unknown or malformed option prints its
// line and the usage to standard error and gives 2. Nothing else is
// touched (no terminal change, no port, no file). None when the door is to
// run.
std::optional<int> AnswerWithoutRunning(const CommandLine& commandLine);

class LinuxPlatform {
 public:
  // argv as main received it, and the command line read from it. Installs
  // the handlers that restore the terminals on every way out and, unless
  // --no-console, puts a terminal on standard input into raw mode.
  // controlFile: the DOS name of the file that makes a directory a door
  // directory, where the log may be made (LinuxFiles::KeepLogIn); empty
  // for a program that has none, which makes no log anywhere.
  LinuxPlatform(int argc, char** argv, CommandLine commandLine,
                std::string_view controlFile);
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace platform
