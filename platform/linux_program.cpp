/*
 * Finds the running program's path, splits its command line at blanks and control characters, and
 * ends the run by closing down console, line and terminal in turn.
 */
#include "platform/linux_program.h"

#include <climits>
#include <cstdlib>

#include "platform/linux_restore.h"

namespace platform {

namespace {
constexpr unsigned char kLastSeparator = 32;
}

std::string ProgramFile() {
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) == nullptr) return {};
  return resolved;
}

std::string DosFormOf(std::string_view linuxPath) {
  std::string path(linuxPath);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::vector<std::string> SplitArguments(int argc, char** argv) {
  // Joined first, so quoting does not survive: "a b" and "c" give a, b and c.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::vector<std::string> arguments;
  std::string current;
  for (char c : line) {
    // Without the cast, bytes above 7Fh would be negative where char is signed and so separate.
    if (static_cast<unsigned char>(c) <= kLastSeparator) {
      if (!current.empty()) arguments.push_back(std::move(current));
      // A moved-from string's contents are unspecified.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

void LinuxProgram::End(int /*exitCode*/) {
  console_.End();
  line_.EndRun();
  linux_restore::RestoreLocalTerminal();
}

}  // namespace platform
