// The door's own options: arguments that begin with "--", before the first
// other argument.
//
//   listdoor [--OPTION[=VALUE]]... [NODE | !] [/list]
//
// They are taken off the command line, and what remains is read exactly as
// a command line without options (node number or "!", then "/list"). An
// option is never looked for after the first other argument, so "/list"
// and the node keep their places. This is one departure from the door of
// old: a first argument beginning with "--", or with "-" and a letter
// ("-h", "-dir=x"), used to mean a local run; now it is an option, and an
// unknown one ends the run with exit code 2. A signed node number ("-3",
// "+2") keeps its meaning.
//
// This is the one reader of the options; everything else reads the record
// it gives. It does no I/O: the caller prints, checks what needs the
// system, and exits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kDefaultIdleMinutes = 10;
// The exit code of a command line the door cannot read.
inline constexpr int kExitBadOption = 2;

struct DoorOptions {
  bool help = false;     // --help: the usage to standard output, exit 0
  bool version = false;  // --version: the version, exit 0
  // --door32=FILE: read this DOOR32.SYS instead of DORINFOn.DEF and
  // EXITINFO.BBS.
  std::optional<std::string> door32File;
  // --no-telnet: the socket DOOR32.SYS names (comm type 2) carries the
  // caller's bytes as they are, the BBS doing telnet itself. Only with
  // --door32; without it the command line is refused.
  bool noTelnet = false;
  // --idle=MINUTES: how long the caller may send nothing; 0 for no limit.
  int idleMinutes = kDefaultIdleMinutes;
  // --utf8 (both sides), --utf8=console, --utf8=line: which sides send
  // UTF-8 instead of code page 437.
  bool utf8Console = false;
  bool utf8Line = false;
  // --dir=DIR: the door directory, as given (made absolute by the caller).
  // Whether DIR is a directory is for the caller to ask the system; one
  // that is not is refused like a malformed option.
  std::optional<std::string> doorDirectory;
  // --no-console: standard input and output are not the sysop's (a host
  // that starts every node's door with its own): never read, written or
  // set raw; the stops are in the log only. Refused with "!", whose caller
  // sits at that console.
  bool noConsole = false;
};

struct CommandLine {
  DoorOptions options;
  // The arguments after the options, as they were given.
  std::vector<std::string> rest;
  // Set when an option is unknown or its value missing or malformed, or
  // when --no-console comes with "!": one line naming the option. The
  // caller prints it and the usage to standard error and exits with
  // kExitBadOption before doing anything else.
  std::optional<std::string> error;
};

// Reads the options off the arguments after the program name. A repeated
// option counts with its last value.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The usage: how to start the door and every option, ending in a new line.
std::string_view UsageText();

// The door's version, as the build names it (such as "1.0.0").
std::string_view VersionText();

}  // namespace platform
