// The sysop tools' command lines, read as other Linux tools read theirs:
// options before, between or after the operands (a subcommand is an
// operand like any other); a value option as --name=VALUE or as --name
// VALUE; "--" ends the options, so that a value that starts with "-" can
// follow it; "-" alone is an operand (standard input or output). Every
// tool takes --help (also -h) and --version besides its own options.
//
// The reader does no I/O. A tool reads its line, hands it to Answered,
// which prints the usage, the version or the refusal, and goes on with the
// options and operands only when Answered leaves the line to it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool_options {

inline constexpr int kExitDone = 0;
// The exit code of a command line a tool cannot read.
inline constexpr int kExitUsage = 2;

// One option of a tool, beside --help and --version.
struct Option {
  std::string_view name;  // "dir", given as --dir
  // What its value is, for a refusal ("DIR"); empty for an option that
  // takes no value.
  std::string_view value;
};

struct CommandLine {
  bool help = false;     // --help or -h: the usage on standard output
  bool version = false;  // --version
  // The tool's options given, each with its last value ("" for an option
  // without one).
  std::map<std::string, std::string, std::less<>> given;
  // The other arguments, in their order.
  std::vector<std::string> operands;
  // One line naming the argument that cannot be read, without the
  // program's name: "unknown option '--bogus'".
  std::optional<std::string> error;

  bool Has(std::string_view name) const;
  // The value of a value option, if given.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads the arguments after the program's name. --help and --version end
// the reading where they stand, as the first option that cannot be read
// does: what comes before them is read, what comes after is not. A repeated
// option counts with its last value.
CommandLine Read(const std::vector<std::string>& arguments,
                 std::span<const Option> options);

// What every tool does first with the line it read: --help prints `usage`
// on standard output, --version "PROGRAM 1.0.0" (the door's version); a
// line that cannot be read is Refused. The exit code then; nothing when the
// tool goes on with the line.
std::optional<int> Answered(const CommandLine& line, std::string_view program,
                            std::string_view usage);

// A command line the tool cannot read: "PROGRAM: why" (unless why is
// empty), then `usage`, on standard error. Returns kExitUsage.
int Refused(std::string_view program, std::string_view usage,
            std::string_view why);

}  // namespace tool_options
