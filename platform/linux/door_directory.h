// The door directory a --dir=DIR option names, on Linux: one installed
// binary then serves any number of door directories, each found as DIR
// instead of the program's own directory.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Why DIR cannot be the door directory ("no such file or directory", "not a
// directory"), or nothing when it is a directory.
std::optional<std::string> DoorDirectoryProblem(const std::string& directory);

// The file the door takes its directory from: programFile's own name (or
// "listdoor" when it has none) inside the door directory when --dir names
// one, programFile itself otherwise. The program's path then gives DIR as
// the door directory to everything above the Linux layer, and the COMn
// entries are looked up there too.
std::string DoorProgramFile(const std::string& programFile,
                            const std::optional<std::string>& doorDirectory);

// What a sysop tool needs to know about a file's permissions: whether other
// nodes, running as other users of the BBS's group, can save the list.
struct EntryPermissions {
  bool exists = false;
  bool directory = false;
  unsigned mode = 0;  // the permission bits, set-group-ID included
  unsigned owner = 0;
  unsigned group = 0;
  bool writableByCaller = false;  // by the user running the tool
};
EntryPermissions PermissionsOf(const std::string& path);

}  // namespace platform
