#include "platform/linux/door_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// DIR made absolute against the current directory, links and "." and ".."
// resolved as the system resolves them, in Linux form without a trailing
// "/"; DIR as given when the system cannot resolve it.
std::string AbsoluteDoorDirectory(const std::string& directory) {
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return directory;
  return resolved;
}

}  // namespace

std::optional<std::string> DoorDirectoryProblem(const std::string& directory) {
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
  return std::nullopt;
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

EntryPermissions PermissionsOf(const std::string& path) {
  EntryPermissions permissions;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return permissions;
  permissions.exists = true;
  permissions.directory = S_ISDIR(status.st_mode);
  permissions.mode = status.st_mode & 07777;
  permissions.owner = status.st_uid;
  permissions.group = status.st_gid;
  permissions.writableByCaller = access(path.c_str(), W_OK) == 0;
  return permissions;
}

}  // namespace platform
