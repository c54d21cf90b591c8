#include "platform/linux/program.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/linux/restore.h"

namespace platform {

namespace {
constexpr unsigned char kLastSeparator = 32;
}

namespace {

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// The running program's file from the kernel's link to it: the kernel
// gives its path with every link resolved, so one readlink does what
// realpath would do a component at a time. A link that is not there (no
// /proc) or that names a deleted file gives nothing; one whose text is not
// a path from the root (another link given for tests) is resolved.
std::string SelfFile(const char* selfLink) {
  char text[PATH_MAX];
  ssize_t length = readlink(selfLink, text, sizeof text - 1);
  if (length <= 0) return {};
  std::string self(text, static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (self.ends_with(kDeleted)) return {};
  if (self[0] != '/') return Resolved(selfLink);
  return self;
}

bool IsRunnableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path,
                     const std::string& startDirectory) {
  if (!path.empty() && path[0] == '/') return path;
  std::string joined = startDirectory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined + path;
}

}  // namespace

std::string ProgramFileFrom(const char* selfLink, const char* argv0,
                            const std::string& startDirectory,
                            const char* searchPath) {
  if (std::string self = SelfFile(selfLink); !self.empty()) return self;
  if (argv0 == nullptr || *argv0 == '\0') return {};
  std::string started = argv0;
  std::string candidate;
  if (started.find('/') != std::string::npos) {
    candidate = Absolute(started, startDirectory);
  } else {
    // Started by name alone: the shell took the first runnable file of
    // that name along PATH (an empty entry is the current directory).
    std::string_view rest = searchPath ? searchPath : "";
    for (;;) {
      std::size_t colon = rest.find(':');
      std::string entry(rest.substr(0, colon));
      std::string file =
          Absolute((entry.empty() ? std::string(".") : entry) + "/" + started,
                   startDirectory);
      if (IsRunnableFile(file)) {
        candidate = file;
        break;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (candidate.empty()) return {};
  }
  if (std::string resolved = Resolved(candidate); !resolved.empty())
    return resolved;
  return IsRunnableFile(candidate) ? candidate : std::string();
}

std::string ProgramFile(const char* argv0) {
  constexpr const char* kSelfLink = "/proc/self/exe";
  if (std::string self = SelfFile(kSelfLink); !self.empty()) return self;
  // Taken before anything could change the current directory.
  char here[PATH_MAX];
  std::string startDirectory = getcwd(here, sizeof here) ? here : ".";
  return ProgramFileFrom(kSelfLink, argv0, startDirectory,
                         std::getenv("PATH"));
}

std::string DosFormOf(std::string_view linuxPath) {
  std::string path(linuxPath);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::vector<std::string> SplitArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::vector<std::string> arguments;
  std::string current;
  for (char c : line) {
    if (static_cast<unsigned char>(c) <= kLastSeparator) {
      if (!current.empty()) arguments.push_back(std::move(current));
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

std::string RealUserName() {
  uid_t user = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
    return found->pw_name;
  return "uid " + std::to_string(user);
}

}  // namespace platform
