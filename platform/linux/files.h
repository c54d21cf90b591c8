// Files named the DOS way, on Linux.
//
// "\" becomes "/", and each component of the name is looked up exactly first,
// then without regard to ASCII letter case among the entries of its
// directory, since BBS packages write drop files in either case. A file that
// is created keeps its name as given. Relative names are taken from the base
// directory (the current directory in the door).
//
// The door's files are regular files: an open never blocks, and a FIFO, a
// terminal or a device is refused as access denied. In a directory that
// users other than its owner may write, a symbolic link is followed only
// when it belongs to the directory's owner or to the user running the door.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// What a failed call was doing, for the choice of its DOS code.
enum class FileOperation { kOpen, kCreate, kRead, kWrite, kClose, kOther };

// The one table from errno to the run-time error codes.
ErrorCode DosErrorFor(int err, FileOperation operation);

class LinuxFiles : public Files {
 public:
  explicit LinuxFiles(std::string baseDirectory = ".");

  ErrorCode Open(std::string_view dosName, Access access,
                 Handle* handle) override;
  ErrorCode Create(std::string_view dosName, Handle* handle) override;
  ErrorCode CreateComplete(std::string_view dosName, const void* bytes,
                           std::size_t count) override;
  ErrorCode Read(Handle handle, void* bytes, std::size_t count,
                 std::size_t* got) override;
  ErrorCode Write(Handle handle, const void* bytes, std::size_t count,
                  std::size_t* put) override;
  ErrorCode Seek(Handle handle, std::uint64_t offset) override;
  ErrorCode OpenLocked(std::string_view dosName, Access access, Lock lock,
                       Handle* handle) override;
  ErrorCode ReplaceStart(Handle handle, std::string_view dosName,
                         const void* bytes, std::size_t count) override;
  ErrorCode LockFile(Handle handle, Lock lock) override;
  ErrorCode UnlockFile(Handle handle) override;
  ErrorCode Sync(Handle handle) override;
  ErrorCode Close(Handle handle) override;
  ErrorCode OpenAppending(std::string_view dosName, Handle like,
                          Handle* handle) override;
  ErrorCode Size(Handle handle, std::uint64_t* size) override;
  ErrorCode SyncData(Handle handle) override;
  ErrorCode StartAnew(Handle* handle, std::string_view dosName,
                      std::string_view olderDosName) override;
  // The errno of the last call that failed, in the system's words, with
  // the path it failed on (the path a handle was opened by).
  std::optional<Failure> LastFailure() const override { return failure_; }

  // The Linux path a DOS name stands for: existing components as they are
  // spelt on disk, a missing last component as given. kPathNotFound when a
  // directory on the way is missing.
  ErrorCode Resolve(std::string_view dosName, std::string* path) const;
  // The same, and whether the last component is there (false when it
  // stays as given).
  ErrorCode Resolve(std::string_view dosName, std::string* path,
                    bool* exists) const;

  // Why the last Open was refused although the name was there, for the
  // log: the code alone (access denied) does not tell a planted link from
  // a file without permission.
  enum class Refusal {
    kNone,
    kNotRegularFile,  // a FIFO, a terminal, a device
    kForeignLink,     // a link of another user in a directory others write
    // Of a record that only grows (OpenAppending):
    kSymbolicLink,    // a symbolic link, whoever made it
    kSecondName,      // a file with more than one name (a hard link)
  };
  Refusal LastRefusal() const { return refusal_; }

  // The door's log (platform/linux/log.h) in the directory given: the
  // Linux layer's one LinuxFiles keeps it. The log is made there only when
  // the directory holds controlFile (the control file, found like any DOS
  // name): a directory without one is no door directory (the bin/ of an
  // installed binary started without --dir), and only a log the sysop
  // made there is written. A refusal is written to the log with its path
  // and reason, once for each file: the door opens a screen at every visit
  // of its part, and a caller's keys must not grow the log. A LinuxFiles
  // that keeps no log sends its refusals to the log of the Files given (a
  // test's fake), or to none.
  void KeepLogIn(const std::string& directory, std::string_view controlFile);
  void SendRefusalsTo(Files* files) { refusalsTo_ = files; }
  void RunForLog(std::string_view run) override;
  bool Log(std::string_view entry,
           LogText text = LogText::kCodePage437) override;

 private:
  // A file that Open found: its descriptor, the path it was opened by, and
  // the file's status when opened; asSpelt when every component was there
  // as the name spells it.
  struct Opened {
    int fd = -1;
    std::string path;
    bool asSpelt = true;
    struct stat info {};
  };
  ErrorCode OpenFound(std::string_view dosName, Access access,
                      Opened* opened);
  // The Linux path of a DOS name as it is spelt, in the kept directory
  // when the name is in it: what Resolve gives when every component is
  // there as spelt.
  std::string AsSpelt(std::string_view dosName) const;

  // open(2) of a regular file, never blocking, links followed as the rule
  // above says; -1 with errno set otherwise. *opened: the file's status.
  int OpenRegular(const std::string& path, int flags,
                  struct stat* opened = nullptr) const;
  int OpenThroughLink(const std::string& path, int flags) const;

  // Writes the refusal just made, with the file's path, to the log.
  void LogRefusal(const std::string& path) const;
  // The refusal just made in words, for the log.
  std::string_view RefusalReason() const;

  // Notes the failure of a call on path (err 0: a write that put nothing,
  // a full disk) and gives its code.
  ErrorCode Failed(ErrorCode code, int err, std::string_view path);
  ErrorCode Failed(int err, FileOperation operation, std::string_view path) {
    return Failed(DosErrorFor(err, operation), err, path);
  }
  // The same for a call on a handle, named by the path it was opened by.
  ErrorCode FailedOn(Handle handle, int err, FileOperation operation);
  // The path a handle was opened by; empty for one opened elsewhere (the
  // new file of a save).
  std::string PathOf(Handle handle) const;
  // A whole-file write's result (WriteWholeFile, err its errno) with its
  // failure noted on path.
  ErrorCode WholeFileResult(ErrorCode result, int err, const std::string& path);
  // A DOS name that could not be looked up: no directory on the way, or
  // no descriptor left to read one.
  ErrorCode LookupFailed(ErrorCode code, std::string_view dosName);

  mutable Refusal refusal_ = Refusal::kNone;
  std::optional<Failure> failure_;
  // The path each open handle was opened by; a number the kernel gives
  // again is given its new path.
  std::map<Handle, std::string> paths_;
  // The paths whose refusal is in the log already.
  mutable std::set<std::string> refusalsLogged_;
  bool keepsLog_ = false;
  Files* refusalsTo_ = nullptr;
  std::string base_;
  // The directory part of the last name looked up, as given and as found
  // on disk: the door opens all its own files in one directory, and this
  // spares each look-up a case-blind search of every directory on the
  // way, and each open of a name spelt as on disk any look-up at all.
  mutable std::string keptDosDirectory_;
  mutable std::string keptDirectory_;
};

}  // namespace platform
