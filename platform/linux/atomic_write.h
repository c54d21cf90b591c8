// A file written whole or not at all, for the list of boards and for the
// sysop's tools: the bytes go to a new file beside the name, are made
// durable, and only then does the new file take the name, so a crash or a
// full disk leaves the old file (or no file) and never half of one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// How the new file takes its name.
enum class Placing {
  kReplace,  // rename(): an existing file of that name is replaced
  kNewOnly,  // link(): never replaces a file another process made meanwhile
};

// Where a whole-file write stopped, and the errno of that step.
struct AtomicWriteResult {
  enum class Step { kDone, kCreate, kFill, kSync, kClose, kPlace };
  Step step = Step::kDone;
  int err = 0;

  bool ok() const { return step == Step::kDone; }
  // The system's words for err, for a message to the sysop.
  std::string Reason() const;
};

// Writes the contents to a new file in path's directory, with the mode
// (set with fchmod, so the umask does not narrow it): fill writes them to
// the descriptor and returns false, with errno set, when it cannot. The
// file is synced and closed, then takes path's name as placing says, and
// the directory is synced so the new name lasts too. On any failure the
// new file is removed and path is as it was; with kFill, errno is whatever
// fill left (a caller that keeps its own account of fill's failure uses
// that).
AtomicWriteResult WriteFileAtomically(
    const std::string& path, mode_t mode, Placing placing,
    const std::function<bool(int fd)>& fill);

// The bytes as the whole of path, replacing the file there (a symbolic link
// of that name is replaced, not followed). The file gets the mode a new
// file gets, NewFileMode(), even where it replaces one.
AtomicWriteResult WriteFileAtomically(const std::string& path,
                                      std::string_view bytes);

// 0666 less the process's umask: the mode open() would give a new file.
mode_t NewFileMode();

// Makes a rename, a link or a new file in the directory of path durable.
void SyncDirectoryOf(const std::string& path);

}  // namespace platform
