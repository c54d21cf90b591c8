// The program's own path, its arguments and its end, on Linux.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/console.h"
#include "platform/linux/line.h"
#include "platform/platform.h"

namespace platform {

// The running program file, /proc/self/exe with every link resolved, in
// Linux form. Where /proc cannot be read (a chroot without it), the path the
// program was started by: argv0 as given when it holds a "/", otherwise as
// the PATH search of the shell found it, made absolute against the current
// directory at start-up and resolved when possible. Empty when neither
// gives a file.
std::string ProgramFile(const char* argv0);

// The same with the pieces given: selfLink stands for /proc/self/exe (a
// test names a link that is not there to play a machine without /proc),
// startDirectory for the current directory at start-up, searchPath for PATH.
std::string ProgramFileFrom(const char* selfLink, const char* argv0,
                            const std::string& startDirectory,
                            const char* searchPath);

// A Linux path in the door's form: every "/" turned into "\".
std::string DosFormOf(std::string_view linuxPath);

// The arguments after the program name, joined with blanks and split again
// at runs of bytes 0 to 32, as DOS handed the door one command line: so
// `listdoor "! /list"` gives two arguments.
std::vector<std::string> SplitArguments(int argc, char** argv);

// The login name of the user who runs the program (its real user, not
// one that a set-user-ID bit lent it), from the password database;
// "uid N" when the database has no entry for the number. Never taken from
// the environment, which the user sets.
std::string RealUserName();

class LinuxProgram : public Program {
 public:
  LinuxProgram(CommandLine commandLine, std::string programFile,
               LinuxConsole& console, LinuxLine& line)
      : arguments_(std::move(commandLine.rest)),
        options_(std::move(commandLine.options)),
        path_(programFile.empty() ? std::string() : DosFormOf(programFile)),
        console_(console),
        line_(line) {}

  std::string Path() override { return path_; }
  std::vector<std::string> Arguments() override { return arguments_; }
  const DoorOptions& Options() override { return options_; }
  // Writes out both transmit buffers (console errors no longer matter),
  // restores the default cursor shape if a shape was set, puts the line's
  // old settings back (the port stays open: the door may end without
  // releasing it, and the line is never hung up, HUPCL being cleared on a
  // device the door opened; a line the BBS handed on gets its own back) and
  // the local terminal's.
  void End(int exitCode) override;

 private:
  std::vector<std::string> arguments_;
  DoorOptions options_;
  std::string path_;
  LinuxConsole& console_;
  LinuxLine& line_;
};

}  // namespace platform
