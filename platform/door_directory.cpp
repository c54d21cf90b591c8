#include "platform/door_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

std::optional<std::string> DoorDirectoryProblem(const std::string& directory) {
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
  return std::nullopt;
}

std::string AbsoluteDoorDirectory(const std::string& directory) {
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return directory;
  return resolved;
}

std::string DoorProgramFile(const std::string& programFile,
                            const std::optional<std::string>& doorDirectory) {
  if (!doorDirectory) return programFile;
  std::size_t slash = programFile.rfind('/');
  std::string name = slash == std::string::npos
                         ? programFile
                         : programFile.substr(slash + 1);
  if (name.empty()) name = "listdoor";
  std::string directory = AbsoluteDoorDirectory(*doorDirectory);
  // The root directory is "/" already; every other one gets its "/".
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + name;
}

}  // namespace platform
