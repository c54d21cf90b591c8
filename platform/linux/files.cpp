#include "platform/linux/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/atomic_write.h"
#include "platform/linux/io.h"
#include "platform/linux/log.h"

namespace platform {

namespace {

using linux_io::RetryOnInterrupt;

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// What a read of a directory's entries found.
enum class Listing { kRead, kMissing, kFailed };

// The entry of the directory whose name matches without regard to case,
// from one read of its entries (an open, reads of the whole listing in
// large blocks, a close). A directory that is not there is kMissing; one
// that cannot be read for want of descriptors is an error of its own
// (*failure), not a name that is missing.
bool FindIgnoringCase(const std::string& directory, std::string_view name,
                      std::string* found, ErrorCode* failure,
                      Listing* listing = nullptr) {
  Listing ignored;
  if (listing == nullptr) listing = &ignored;
  int fd = RetryOnInterrupt([&] {
    return open(directory.empty() ? "/" : directory.c_str(),
                O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) {
    *listing = errno == ENOENT || errno == ENOTDIR ? Listing::kMissing
                                                   : Listing::kFailed;
    if (errno == EMFILE || errno == ENFILE)
      *failure = DosErrorFor(errno, FileOperation::kOpen);
    return false;
  }
  *listing = Listing::kRead;
  alignas(dirent64) char block[32 * 1024];
  bool matched = false;
  while (!matched) {
    ssize_t got = getdents64(fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got && !matched;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      if (SameIgnoringAsciiCase(entry->d_name, name)) {
        *found = entry->d_name;
        matched = true;
      }
      at += entry->d_reclen;
    }
  }
  close(fd);
  return matched;
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

ErrorCode DosErrorFor(int err, FileOperation operation) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskWriteError;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::kRead:
      return kDiskReadError;
    case FileOperation::kWrite:
      return kDiskWriteError;
    case FileOperation::kOpen:
    case FileOperation::kOther:
      return kReadFault;
    case FileOperation::kCreate:
    case FileOperation::kClose:
      return kWriteFault;
  }
  return kReadFault;
}

LinuxFiles::LinuxFiles(std::string baseDirectory)
    : base_(std::move(baseDirectory)) {}

namespace {
// One step of a lookup: the entry name of the directory current, as spelt
// on disk; a missing last component stays as given (*exists false).
// *listing says what a read of the directory found, when one was needed.
ErrorCode StepInto(std::string* current, std::string_view name, bool last,
                   bool* exists, Listing* listing) {
  std::string exact = Join(*current, name);
  std::string found;
  ErrorCode failure = kOk;
  *exists = true;
  if (name == "." || name == ".." || Exists(exact)) {
    *current = exact;
  } else if (FindIgnoringCase(*current, name, &found, &failure, listing)) {
    *current = Join(*current, found);
  } else if (failure != kOk) {
    return failure;
  } else if (last) {
    *current = exact;
    *exists = false;
  } else {
    return kPathNotFound;
  }
  return kOk;
}

// The components of a DOS name, "\" and "/" alike separating them.
std::vector<std::string_view> ComponentsOf(std::string_view dosName) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= dosName.size()) {
    std::size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosName.size();
    if (end > start) components.push_back(dosName.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool IsAbsolute(std::string_view dosName) {
  return !dosName.empty() && (dosName[0] == '\\' || dosName[0] == '/');
}

// The directory part of a DOS name whose directory is kept (see
// keptDosDirectory_): up to and with its last separator; empty for a name
// of one component or one that ends in a separator.
std::string_view KeptPartOf(std::string_view dosName,
                            const std::vector<std::string_view>& components) {
  std::size_t split = dosName.find_last_of("\\/");
  bool keep = split != std::string_view::npos && split + 1 < dosName.size() &&
              components.size() > 1;
  return keep ? dosName.substr(0, split + 1) : std::string_view();
}
}  // namespace

ErrorCode LinuxFiles::Resolve(std::string_view dosName,
                              std::string* path) const {
  bool exists = false;
  return Resolve(dosName, path, &exists);
}

ErrorCode LinuxFiles::Resolve(std::string_view dosName, std::string* path,
                              bool* exists) const {
  std::vector<std::string_view> components = ComponentsOf(dosName);
  // The door names every file of its own in its program directory, so each
  // look-up would walk every directory on the way again; the directory of
  // the last name looked up is kept, and taken as it is until a look-up in
  // it finds it gone.
  std::string_view directory = KeptPartOf(dosName, components);
  bool fromKept = !directory.empty() && directory == keptDosDirectory_;
  std::string current =
      fromKept ? keptDirectory_
               : (IsAbsolute(dosName) ? std::string("/") : base_);
  std::size_t first = fromKept ? components.size() - 1 : 0;
  *exists = true;
  for (std::size_t i = first; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    if (last && !directory.empty() && !fromKept) {
      keptDosDirectory_ = std::string(directory);
      keptDirectory_ = current;
    }
    Listing listing = Listing::kRead;
    if (ErrorCode failure =
            StepInto(&current, components[i], last, exists, &listing);
        failure != kOk)
      return failure;
    if (fromKept && listing == Listing::kMissing) {
      // The kept directory has gone (or is no directory now): every
      // directory on the way is looked up afresh.
      keptDosDirectory_.clear();
      keptDirectory_.clear();
      return Resolve(dosName, path, exists);
    }
  }
  *path = current;
  return kOk;
}

std::string LinuxFiles::AsSpelt(std::string_view dosName) const {
  std::vector<std::string_view> components = ComponentsOf(dosName);
  std::string_view directory = KeptPartOf(dosName, components);
  std::string current;
  std::size_t first = 0;
  if (!directory.empty() && directory == keptDosDirectory_) {
    current = keptDirectory_;
    first = components.size() - 1;
  } else {
    current = IsAbsolute(dosName) ? std::string("/") : base_;
  }
  for (std::size_t i = first; i < components.size(); ++i)
    current = Join(current, components[i]);
  return current;
}

namespace {

// Whether users other than the directory's owner may add, remove or
// replace its entries. Mode bits only: an ACL that grants more is not seen.
bool OthersMayWrite(const struct stat& directory) {
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The directory of path as a name of its own: without the trailing '/'
// (but "/" itself), "." for a bare name.
std::string DirectoryPartOf(const std::string& path) {
  std::string directory = linux_io::DirectoryOf(path);
  if (directory.empty()) return ".";
  if (directory.size() > 1) directory.pop_back();
  return directory;
}

}  // namespace

int LinuxFiles::OpenRegular(const std::string& path, int flags,
                            struct stat* opened) const {
  // Never blocking in the open (a FIFO waits there for a writer, a modem
  // line for its carrier) and never taking a terminal as the door's
  // controlling one. The flag stays: it does nothing to a regular file's
  // reads, writes or locks, and only a regular file is kept open.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = RetryOnInterrupt(
      [&] { return open(path.c_str(), flags | O_NOFOLLOW); });
  if (fd < 0 && errno == ELOOP) fd = OpenThroughLink(path, flags);
  if (fd < 0) return -1;
  struct stat own;
  struct stat& info = opened != nullptr ? *opened : own;
  if (fstat(fd, &info) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    // A FIFO or a terminal blocks a read for ever, a device such as
    // /dev/zero never ends: the door's files are regular files.
    if (!S_ISDIR(info.st_mode)) refusal_ = Refusal::kNotRegularFile;
    close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  return fd;
}

// The last component of path is a symbolic link (or a path with too many
// of them). In a directory that other users may write, anyone of them can
// plant a link there to a file of the user who runs the door on another
// node, which the door would then show as a screen or overwrite at a save.
// As the kernel's protected-symlinks rule does for sticky directories, such
// a link is followed only when it belongs to the directory's owner (the
// sysop) or to the user running the door. The link itself is held (O_PATH)
// while its owner is checked and its text read, so that it cannot be
// swapped between the check and the open.
int LinuxFiles::OpenThroughLink(const std::string& path, int flags) const {
  int link = RetryOnInterrupt([&] {
    return open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  });
  if (link < 0) return -1;
  struct stat linkInfo;
  if (fstat(link, &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) {
    close(link);
    errno = ELOOP;
    return -1;
  }
  std::string directory = DirectoryPartOf(path);
  struct stat directoryInfo;
  if (stat(directory.c_str(), &directoryInfo) != 0) {
    int err = errno;
    close(link);
    errno = err;
    return -1;
  }
  if (OthersMayWrite(directoryInfo) &&
      linkInfo.st_uid != directoryInfo.st_uid &&
      linkInfo.st_uid != geteuid()) {
    refusal_ = Refusal::kForeignLink;
    close(link);
    errno = EACCES;
    return -1;
  }
  std::string target(PATH_MAX, '\0');
  ssize_t length = readlinkat(link, "", target.data(), target.size());
  int err = errno;
  close(link);
  if (length < 0) {
    errno = err;
    return -1;
  }
  target.resize(static_cast<std::size_t>(length));
  if (target.empty() || target[0] != '/') target = Join(directory, target);
  // The target is the link owner's choice, so it may lead on through links
  // of that owner's (BBS.DAT on another disk, itself a link).
  return RetryOnInterrupt([&] { return open(target.c_str(), flags); });
}

ErrorCode LinuxFiles::Open(std::string_view dosName, Access access,
                           Handle* handle) {
  Opened opened;
  ErrorCode failure = OpenFound(dosName, access, &opened);
  if (failure == kOk) *handle = opened.fd;
  return failure;
}

ErrorCode LinuxFiles::OpenFound(std::string_view dosName, Access access,
                                Opened* opened) {
  refusal_ = Refusal::kNone;
  failure_.reset();
  const int flags = access == Access::kRead ? O_RDONLY : O_RDWR;
  // The name as it is spelt first: the door's own names are spelt as on
  // disk, and the open is then the only look-up. Only a name that is not
  // there as spelt is looked for in other letter case, a directory at a
  // time.
  std::string path = AsSpelt(dosName);
  int fd = OpenRegular(path, flags, &opened->info);
  opened->asSpelt = true;
  // A file refused on purpose was there as spelt; any other failure is
  // looked at as the look-up a component at a time finds it, which gives
  // the code of a missing directory, or the name in other letter case.
  if (fd < 0 && refusal_ == Refusal::kNone) {
    int err = errno;
    std::string found;
    if (ErrorCode failure = Resolve(dosName, &found); failure != kOk)
      return LookupFailed(failure, dosName);
    if (found != path) {
      path = found;
      opened->asSpelt = false;
      fd = OpenRegular(path, flags, &opened->info);
    } else {
      errno = err;
    }
  }
  if (fd < 0) {
    int err = errno;
    ErrorCode code = Failed(err, FileOperation::kOpen, path);
    // The code alone (access denied, or a screen skipped as missing) does
    // not tell the sysop that the door refused the file on purpose.
    if (refusal_ != Refusal::kNone) {
      LogRefusal(path);
      failure_->systemText = RefusalReason();
    }
    return code;
  }
  paths_[fd] = path;
  opened->fd = fd;
  opened->path = path;
  return kOk;
}

ErrorCode LinuxFiles::Failed(ErrorCode code, int err, std::string_view path) {
  // A write that put nothing and said nothing: errno is 0.
  failure_ = Failure{code, err != 0 ? std::strerror(err) : "nothing written",
                     std::string(path)};
  return code;
}

ErrorCode LinuxFiles::FailedOn(Handle handle, int err,
                               FileOperation operation) {
  return Failed(err, operation, PathOf(handle));
}

std::string LinuxFiles::PathOf(Handle handle) const {
  auto opened = paths_.find(handle);
  return opened != paths_.end() ? opened->second : std::string();
}

ErrorCode LinuxFiles::LookupFailed(ErrorCode code, std::string_view dosName) {
  // The lookup stops at the first component it cannot find, and says no
  // more: the name in Linux form is where the door looked.
  std::string looked(dosName);
  for (char& c : looked)
    if (c == '\\') c = '/';
  if (looked.empty() || looked[0] != '/') looked = Join(base_, looked);
  return Failed(code, code == kTooManyOpenFiles ? EMFILE : ENOENT, looked);
}

void LinuxFiles::KeepLogIn(const std::string& directory,
                           std::string_view controlFile) {
  keepsLog_ = true;
  std::string control;
  bool exists = false;
  // Any entry of the name will do: a control file the door refuses (a
  // FIFO, another user's link) is the door directory's fault to log.
  bool doorDirectory =
      !directory.empty() && !controlFile.empty() &&
      LinuxFiles(directory).Resolve(controlFile, &control, &exists) == kOk &&
      exists;
  linux_log::KeepIn(directory, doorDirectory ? linux_log::Making::kMakeIt
                                             : linux_log::Making::kOnlyIfThere);
}

void LinuxFiles::RunForLog(std::string_view run) {
  if (keepsLog_) linux_log::NameRun(run);
}

bool LinuxFiles::Log(std::string_view entry, LogText text) {
  return keepsLog_ && linux_log::Append(entry, text);
}

std::string_view LinuxFiles::RefusalReason() const {
  switch (refusal_) {
    case Refusal::kForeignLink:
      return "a symbolic link of another user in a door directory that "
             "other users may write";
    case Refusal::kSymbolicLink:
      return "a symbolic link, which the door never appends to";
    case Refusal::kSecondName:
      return "a file with a second name (a hard link), which the door "
             "never appends to";
    case Refusal::kNone:
    case Refusal::kNotRegularFile:
      break;
  }
  return "not a regular file (a FIFO, a terminal or a device)";
}

void LinuxFiles::LogRefusal(const std::string& path) const {
  if (!refusalsLogged_.insert(path).second) return;
  std::string entry = "refused: " + path + ": ";
  entry += RefusalReason();
  if (keepsLog_)
    linux_log::Append(entry, LogText::kFileSystemBytes);
  else if (refusalsTo_ != nullptr)
    refusalsTo_->Log(entry, LogText::kFileSystemBytes);
}

ErrorCode LinuxFiles::Create(std::string_view dosName, Handle* handle) {
  failure_.reset();
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return LookupFailed(failure, dosName);
  int fd = RetryOnInterrupt([&] {
    return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  });
  if (fd < 0) return Failed(errno, FileOperation::kCreate, path);
  paths_[fd] = path;
  *handle = fd;
  return kOk;
}

namespace {

// WriteFileAtomically in the door's error codes: fill(fd) writes the
// contents and gives the code of its own failure; every other step's errno
// is mapped here, and given in *err (0 for the fill's own failure).
template <typename Fill>
ErrorCode WriteWholeFile(const std::string& path, mode_t mode,
                         Placing placing, int* err, Fill&& fill) {
  ErrorCode filled = kOk;
  AtomicWriteResult result =
      WriteFileAtomically(path, mode, placing, [&](int fd) {
        filled = fill(fd);
        return filled == kOk;
      });
  *err = result.step == AtomicWriteResult::Step::kFill ? 0 : result.err;
  switch (result.step) {
    case AtomicWriteResult::Step::kDone:
      return kOk;
    case AtomicWriteResult::Step::kCreate:
      return DosErrorFor(result.err, FileOperation::kCreate);
    case AtomicWriteResult::Step::kFill:
      return filled;
    case AtomicWriteResult::Step::kSync:
      return DosErrorFor(result.err, FileOperation::kWrite);
    case AtomicWriteResult::Step::kClose:
      return DosErrorFor(result.err, FileOperation::kClose);
    case AtomicWriteResult::Step::kPlace:
      break;
  }
  if (placing == Placing::kNewOnly)
    return result.err == EEXIST
               ? kFileExists
               : DosErrorFor(result.err, FileOperation::kCreate);
  return DosErrorFor(result.err, FileOperation::kWrite);
}

}  // namespace

ErrorCode LinuxFiles::CreateComplete(std::string_view dosName,
                                     const void* bytes, std::size_t count) {
  failure_.reset();
  std::string path;
  bool exists = false;
  if (ErrorCode failure = Resolve(dosName, &path, &exists); failure != kOk)
    return LookupFailed(failure, dosName);
  if (exists) return kFileExists;
  // The contents get the name with link(), which never replaces a file that
  // another copy of the door created meanwhile.
  int err = 0;
  ErrorCode result = WriteWholeFile(
      path, NewFileMode(), Placing::kNewOnly, &err, [&](int fd) {
        std::size_t put = 0;
        return Write(fd, bytes, count, &put);
      });
  return WholeFileResult(result, err, path);
}

ErrorCode LinuxFiles::WholeFileResult(ErrorCode result, int err,
                                      const std::string& path) {
  if (result == kOk || result == kFileExists) {
    failure_.reset();
    return result;
  }
  // The fill's own write noted its failure, on the new file beside path,
  // which has no name of its own for the sysop.
  if (err != 0 || !failure_) return Failed(result, err, path);
  failure_->path = path;
  return result;
}

ErrorCode LinuxFiles::OpenLocked(std::string_view dosName, Access access,
                                 Lock lock, Handle* handle) {
  for (;;) {
    Opened opened;
    if (ErrorCode failure = OpenFound(dosName, access, &opened);
        failure != kOk)
      return failure;
    Handle fd = opened.fd;
    if (ErrorCode failure = LockFile(fd, lock); failure != kOk) {
      close(fd);
      return failure;
    }
    // The file a descriptor holds never changes: the open's own fstat
    // tells which one it is.
    const struct stat& held = opened.info;
    // A name found as spelt is what the name stands for as long as it
    // leads to the held file; one found in other letter case is looked up
    // again, since a file spelt as given would come first now.
    std::string path = opened.path;
    if (!opened.asSpelt) {
      if (ErrorCode failure = Resolve(dosName, &path); failure != kOk) {
        // The name cannot be looked up again (no descriptor left for
        // reading a directory, a directory gone): trying again would fail
        // the same way.
        close(fd);
        return LookupFailed(failure, dosName);
      }
    }
    struct stat named;
    if (stat(path.c_str(), &named) == 0) {
      if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        *handle = fd;
        return kOk;
      }
    } else if (errno != ENOENT) {
      // Only a name that now leads elsewhere or nowhere is worth another
      // try; any other failure would repeat for ever.
      ErrorCode failure = Failed(errno, FileOperation::kOpen, path);
      close(fd);
      return failure;
    }
    // Replaced (or removed) while this copy waited: try the name again.
    close(fd);
  }
}

namespace {

// Whether the start of the list may be written by replacing the file (a new
// file beside it, synced, renamed over the name), which no reader ever sees
// half-done. That needs the right to add a file to the directory and to
// take the name in it (a sticky directory lets only the file's owner, the
// directory's owner and root do that), and a file with a single name: a
// BBS.DAT hard-linked into a second door directory would keep the old list
// under the other name for ever. Otherwise the record is written in place,
// which needs only the right to write the file: a sysop who lets the BBS's
// users save without letting them add files makes the door directory
// read-only and BBS.DAT writable.
// The name of the file a descriptor holds, from /proc/self/fd; without
// /proc, the name given with its links resolved.
std::string HeldFileName(int fd, const std::string& name) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length > 0 && target[0] == '/') return std::string(target, length);
  if (char* real = realpath(name.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  return name;
}

// Whether the path names the file itself, not a link to it or another file.
bool LeadsTo(const std::string& path, const struct stat& file) {
  struct stat named;
  return lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

bool ReplacingIsSound(const std::string& path, const struct stat& file) {
  if (file.st_nlink != 1) return false;
  std::string directory = DirectoryPartOf(path);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return false;
  struct stat directoryInfo;
  if (stat(directory.c_str(), &directoryInfo) != 0) return false;
  uid_t user = geteuid();
  return (directoryInfo.st_mode & S_ISVTX) == 0 || user == 0 ||
         user == file.st_uid || user == directoryInfo.st_uid;
}

}  // namespace

namespace {

// The bytes at the start of the file, as many as it has up to count.
ErrorCode ReadAt(int fd, std::uint8_t* bytes, std::size_t count,
                 std::size_t* got) {
  if (!linux_io::ReadAll(fd, bytes, count, 0, got))
    return DosErrorFor(errno, FileOperation::kRead);
  return kOk;
}

// The bytes over the start of the file; *put says how many went.
ErrorCode WriteAt(int fd, const std::uint8_t* bytes, std::size_t count,
                  std::size_t* put) {
  if (linux_io::WriteAll(fd, bytes, count, 0, put)) return kOk;
  return errno == 0 ? kDiskWriteError
                    : DosErrorFor(errno, FileOperation::kWrite);
}

}  // namespace

ErrorCode LinuxFiles::ReplaceStart(Handle handle, std::string_view dosName,
                                   const void* bytes, std::size_t count) {
  failure_.reset();
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return LookupFailed(failure, dosName);
  struct stat old;
  if (fstat(handle, &old) != 0)
    return Failed(errno, FileOperation::kRead, path);
  // A BBS.DAT that the sysop linked to a shared place stays linked: the
  // file the link points to is replaced. That file is the one the handle
  // holds, named by the kernel; a link planted at the door's name once the
  // lock was taken is never followed to another user's file. Where the
  // name no longer leads to the held file, the record is written in place
  // through the handle.
  path = HeldFileName(handle, path);
  if (!LeadsTo(path, old) || !ReplacingIsSound(path, old)) {
    // In place: the one write of the whole record, under the exclusive lock
    // the handle holds, so the door's own readers (who take a shared lock)
    // see the old record or the new.
    // The kernel may take a part only (a full disk on a file system that
    // writes anew what it changes, a network file system): should the rest
    // be refused, the part is written back as it was, so that the list is
    // the old one, not half of each. (A door killed between the two parts
    // cannot be mended so; a write that small is taken whole on local file
    // systems.)
    std::vector<std::uint8_t> before(count);
    std::size_t got = 0;
    if (ErrorCode failure = ReadAt(handle, before.data(), count, &got);
        failure != kOk)
      return Failed(failure, errno, path);
    before.resize(got);
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t put = 0;
    ErrorCode failure = WriteAt(handle, in, count, &put);
    if (failure != kOk) {
      int err = errno;
      if (put > 0) {
        std::size_t back = 0;
        WriteAt(handle, before.data(), std::min(put, before.size()), &back);
      }
      Sync(handle);
      return Failed(failure, err, path);
    }
    return Sync(handle);
  }
  int err = 0;
  ErrorCode result = WriteWholeFile(
      path, old.st_mode & 07777, Placing::kReplace, &err,
      [&](int fd) {
        // Root gives the new file the old one's owner; for anyone else the
        // call fails and the file keeps this user, who owns the old one too.
        int ownerKept = fchown(fd, old.st_uid, old.st_gid);
        (void)ownerKept;
        std::size_t put = 0;
        if (ErrorCode failure = Write(fd, bytes, count, &put); failure != kOk)
          return failure;
        // The bytes after the record, as many as the file had when it was
        // locked: nothing else can grow it meanwhile.
        std::uint8_t tail[65536];
        for (off_t at = static_cast<off_t>(count); at < old.st_size;) {
          std::size_t want = static_cast<std::size_t>(
              std::min<off_t>(old.st_size - at, sizeof tail));
          std::size_t got = 0;
          if (!linux_io::ReadAll(handle, tail, want, at, &got))
            return Failed(errno, FileOperation::kRead, path);
          if (got == 0) return kOk;
          if (ErrorCode failure = Write(fd, tail, got, &put); failure != kOk)
            return failure;
          at += static_cast<off_t>(got);
        }
        return kOk;
      });
  return WholeFileResult(result, err, path);
}

ErrorCode LinuxFiles::Read(Handle handle, void* bytes, std::size_t count,
                           std::size_t* got) {
  failure_.reset();
  if (!linux_io::ReadAll(handle, bytes, count, std::nullopt, got))
    return FailedOn(handle, errno, FileOperation::kRead);
  return kOk;
}

ErrorCode LinuxFiles::Write(Handle handle, const void* bytes,
                            std::size_t count, std::size_t* put) {
  failure_.reset();
  if (linux_io::WriteAll(handle, bytes, count, std::nullopt, put)) return kOk;
  // A write of nothing (errno 0) is a disk with no room.
  int err = errno;
  return err == 0 ? Failed(kDiskWriteError, err, PathOf(handle))
                  : FailedOn(handle, err, FileOperation::kWrite);
}

ErrorCode LinuxFiles::Seek(Handle handle, std::uint64_t offset) {
  failure_.reset();
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0)
    return FailedOn(handle, errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::LockFile(Handle handle, Lock lock) {
  failure_.reset();
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = lock == Lock::kShared ? F_RDLCK : F_WRLCK;
  request.l_whence = SEEK_SET;
  if (RetryOnInterrupt([&] { return fcntl(handle, F_OFD_SETLKW, &request); }) <
      0)
    return FailedOn(handle, errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::UnlockFile(Handle handle) {
  failure_.reset();
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = F_UNLCK;
  request.l_whence = SEEK_SET;
  if (fcntl(handle, F_OFD_SETLK, &request) < 0)
    return FailedOn(handle, errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::Sync(Handle handle) {
  failure_.reset();
  if (RetryOnInterrupt([&] { return fsync(handle); }) < 0)
    return FailedOn(handle, errno, FileOperation::kWrite);
  return kOk;
}

ErrorCode LinuxFiles::Close(Handle handle) {
  failure_.reset();
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  int closed = close(handle);
  int err = errno;
  std::string path = PathOf(handle);
  paths_.erase(handle);
  if (closed < 0 && err != EINTR)
    return Failed(err, FileOperation::kClose, path);
  return kOk;
}

// --- records that only grow: the list's journal ---

namespace {

// Appending, never blocking in the open, never through a symbolic link.
constexpr int kAppendFlags =
    O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The permissions of the file like holds given to the new file fd: its
// group where this user may give it (a set-group-ID door directory has
// given it already), then its mode, which the umask does not narrow.
void TakePermissionsOf(const struct stat& like, int fd) {
  int groupKept = fchown(fd, static_cast<uid_t>(-1), like.st_gid);
  (void)groupKept;
  int modeKept = fchmod(fd, like.st_mode & 0666);
  (void)modeKept;
}

}  // namespace

ErrorCode LinuxFiles::OpenAppending(std::string_view dosName, Handle like,
                                    Handle* handle) {
  refusal_ = Refusal::kNone;
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  struct stat likeInfo;
  if (fstat(like, &likeInfo) != 0)
    return DosErrorFor(errno, FileOperation::kOpen);
  int fd = -1;
  // Made when it is not there; should a file of the name come meanwhile,
  // that one is opened (and judged) instead.
  for (int tries = 0; fd < 0 && tries < 2; ++tries) {
    fd = RetryOnInterrupt([&] { return open(path.c_str(), kAppendFlags); });
    if (fd >= 0 || errno != ENOENT) break;
    fd = RetryOnInterrupt([&] {
      return open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0600);
    });
    if (fd >= 0) {
      TakePermissionsOf(likeInfo, fd);
      // The new name lasts before anything is written under it.
      SyncDirectoryOf(path);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    int err = errno;
    // O_NOFOLLOW answers a symbolic link with ELOOP.
    if (err == ELOOP) {
      refusal_ = Refusal::kSymbolicLink;
      LogRefusal(path);
      return kAccessDenied;
    }
    return DosErrorFor(err, FileOperation::kOpen);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int err = errno;
    close(fd);
    return DosErrorFor(err, FileOperation::kOpen);
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    // A second name may be another user's file, linked into a door
    // directory that others may write where the kernel's protected hard
    // links are off.
    refusal_ = S_ISREG(info.st_mode) ? Refusal::kSecondName
                                     : Refusal::kNotRegularFile;
    close(fd);
    LogRefusal(path);
    return S_ISDIR(info.st_mode) ? DosErrorFor(EISDIR, FileOperation::kOpen)
                                 : kAccessDenied;
  }
  int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    int err = errno;
    close(fd);
    return DosErrorFor(err, FileOperation::kOpen);
  }
  *handle = fd;
  return kOk;
}

ErrorCode LinuxFiles::Size(Handle handle, std::uint64_t* size) {
  struct stat info;
  if (fstat(handle, &info) != 0)
    return DosErrorFor(errno, FileOperation::kOther);
  *size = static_cast<std::uint64_t>(info.st_size);
  return kOk;
}

ErrorCode LinuxFiles::SyncData(Handle handle) {
  if (RetryOnInterrupt([&] { return fdatasync(handle); }) < 0)
    return DosErrorFor(errno, FileOperation::kWrite);
  return kOk;
}

ErrorCode LinuxFiles::StartAnew(Handle* handle, std::string_view dosName,
                                std::string_view olderDosName) {
  std::string path, older;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  if (ErrorCode failure = Resolve(olderDosName, &older); failure != kOk)
    return failure;
  struct stat held;
  if (fstat(*handle, &held) != 0)
    return DosErrorFor(errno, FileOperation::kOther);
  // Only the file the handle holds is ever renamed: a name that leads
  // elsewhere now is left alone.
  if (!LeadsTo(path, held)) return kAccessDenied;
  if (RetryOnInterrupt(
          [&] { return rename(path.c_str(), older.c_str()); }) != 0)
    return DosErrorFor(errno, FileOperation::kWrite);
  int fd = RetryOnInterrupt([&] {
    return open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0600);
  });
  if (fd < 0) {
    int err = errno;
    SyncDirectoryOf(path);
    return DosErrorFor(err, FileOperation::kCreate);
  }
  TakePermissionsOf(held, fd);
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  // Both names last before anything is written under the new one.
  SyncDirectoryOf(path);
  close(*handle);
  *handle = fd;
  return kOk;
}

}  // namespace platform
