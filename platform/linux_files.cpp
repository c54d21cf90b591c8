#include "platform/linux_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux_io.h"
#include "platform/linux_restore.h"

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

// The entry of the directory whose name matches without regard to case.
// A directory that cannot be read for want of descriptors is an error of
// its own (*failure), not a name that is missing.
bool FindIgnoringCase(const std::string& directory, std::string_view name,
                      std::string* found, ErrorCode* failure) {
  DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) {
    if (errno == EMFILE || errno == ENFILE)
      *failure = DosErrorFor(errno, FileOperation::kOpen);
    return false;
  }
  bool matched = false;
  while (dirent* entry = readdir(dir)) {
    if (SameIgnoringAsciiCase(entry->d_name, name)) {
      *found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(dir);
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
// on disk; a missing last component stays as given.
ErrorCode StepInto(std::string* current, std::string_view name, bool last) {
  std::string exact = Join(*current, name);
  std::string found;
  ErrorCode failure = kOk;
  if (name == "." || name == ".." || Exists(exact)) {
    *current = exact;
  } else if (FindIgnoringCase(*current, name, &found, &failure)) {
    *current = Join(*current, found);
  } else if (failure != kOk) {
    return failure;
  } else if (last) {
    *current = exact;
  } else {
    return kPathNotFound;
  }
  return kOk;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

ErrorCode LinuxFiles::Resolve(std::string_view dosName,
                              std::string* path) const {
  std::vector<std::string_view> components;
  bool absolute = !dosName.empty() && (dosName[0] == '\\' || dosName[0] == '/');
  std::size_t start = 0;
  while (start <= dosName.size()) {
    std::size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosName.size();
    if (end > start) components.push_back(dosName.substr(start, end - start));
    start = end + 1;
  }
  // The door names every file of its own in its program directory, spelt
  // in capitals, so each open would read every directory on the way again
  // to match the letters; the directory of the last name looked up is kept.
  std::size_t split = dosName.find_last_of("\\/");
  bool keepDirectory = split != std::string_view::npos &&
                       split + 1 < dosName.size() && components.size() > 1;
  std::string_view directory =
      keepDirectory ? dosName.substr(0, split + 1) : std::string_view();
  std::string current = absolute ? std::string("/") : base_;
  std::size_t first = 0;
  if (keepDirectory && directory == keptDosDirectory_ &&
      IsDirectory(keptDirectory_)) {
    current = keptDirectory_;
    first = components.size() - 1;
  }
  for (std::size_t i = first; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    if (last && keepDirectory && first == 0) {
      keptDosDirectory_ = std::string(directory);
      keptDirectory_ = current;
    }
    if (ErrorCode failure = StepInto(&current, components[i], last);
        failure != kOk)
      return failure;
  }
  *path = current;
  return kOk;
}

ErrorCode LinuxFiles::Open(std::string_view dosName, Access access,
                           Handle* handle) {
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = RetryOnInterrupt([&] { return open(path.c_str(), flags); });
  if (fd < 0) return DosErrorFor(errno, FileOperation::kOpen);
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  *handle = fd;
  return kOk;
}

ErrorCode LinuxFiles::Create(std::string_view dosName, Handle* handle) {
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  int fd = RetryOnInterrupt([&] {
    return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  });
  if (fd < 0) return DosErrorFor(errno, FileOperation::kCreate);
  *handle = fd;
  return kOk;
}

namespace {

// Makes a rename or link in the directory of path durable.
void SyncDirectoryOf(const std::string& path) {
  std::string directory = path.substr(0, path.find_last_of('/') + 1);
  int dirFd = open(directory.empty() ? "." : directory.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A new file beside path (in the same directory, so that it can take the
// name in one step) whose contents fill() writes, made durable and closed.
// On success *temporary names it; on failure nothing is left behind.
template <typename Fill>
ErrorCode WriteTemporaryBeside(const std::string& path, mode_t mode,
                               Fill&& fill, std::string* temporary) {
  *temporary = path + ".newXXXXXX";
  // Named where the signal handlers can see it before the file exists, so
  // that a signal never leaves the copy behind.
  char* held = linux_restore::HoldTemporary(*temporary);
  int fd = mkostemp(held ? held : temporary->data(), O_CLOEXEC);
  if (held) *temporary = held;
  if (fd < 0) {
    linux_restore::ReleaseTemporary();
    return DosErrorFor(errno, FileOperation::kCreate);
  }
  // The new list must keep the old one's permissions (other nodes may run
  // as other users), so a failed chmod fails the save.
  ErrorCode result = kOk;
  if (fchmod(fd, mode) != 0) result = DosErrorFor(errno, FileOperation::kCreate);
  if (result == kOk) result = fill(fd);
  if (result == kOk && RetryOnInterrupt([&] { return fsync(fd); }) < 0)
    result = DosErrorFor(errno, FileOperation::kWrite);
  if (close(fd) < 0 && errno != EINTR && result == kOk)
    result = DosErrorFor(errno, FileOperation::kClose);
  if (result != kOk) {
    unlink(temporary->c_str());
    linux_restore::ReleaseTemporary();
  }
  return result;
}

}  // namespace

ErrorCode LinuxFiles::CreateComplete(std::string_view dosName,
                                     const void* bytes, std::size_t count) {
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  if (Exists(path)) return kFileExists;
  // The contents get the name with link(), which never replaces a file that
  // another copy of the door created meanwhile.
  std::string temporary;
  ErrorCode result = WriteTemporaryBeside(
      path, 0666 & ~CurrentUmask(),
      [&](int fd) {
        std::size_t put = 0;
        return Write(fd, bytes, count, &put);
      },
      &temporary);
  if (result != kOk) return result;
  if (link(temporary.c_str(), path.c_str()) != 0)
    result = errno == EEXIST ? kFileExists
                             : DosErrorFor(errno, FileOperation::kCreate);
  unlink(temporary.c_str());
  linux_restore::ReleaseTemporary();
  if (result == kOk) SyncDirectoryOf(path);
  return result;
}

ErrorCode LinuxFiles::OpenLocked(std::string_view dosName, Access access,
                                 Lock lock, Handle* handle) {
  for (;;) {
    Handle fd = -1;
    if (ErrorCode failure = Open(dosName, access, &fd); failure != kOk)
      return failure;
    if (ErrorCode failure = LockFile(fd, lock); failure != kOk) {
      close(fd);
      return failure;
    }
    struct stat held;
    if (fstat(fd, &held) != 0) {
      ErrorCode failure = DosErrorFor(errno, FileOperation::kOpen);
      close(fd);
      return failure;
    }
    std::string path;
    if (ErrorCode failure = Resolve(dosName, &path); failure != kOk) {
      // The name cannot be looked up again (no descriptor left for reading
      // a directory, a directory gone): trying again would fail the same way.
      close(fd);
      return failure;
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
      ErrorCode failure = DosErrorFor(errno, FileOperation::kOpen);
      close(fd);
      return failure;
    }
    // Replaced (or removed) while this copy waited: try the name again.
    close(fd);
  }
}

ErrorCode LinuxFiles::ReplaceStart(Handle handle, std::string_view dosName,
                                   const void* bytes, std::size_t count) {
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  // A BBS.DAT that the sysop linked to a shared place stays linked: the
  // file the link points to is replaced.
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  struct stat old;
  if (fstat(handle, &old) != 0)
    return DosErrorFor(errno, FileOperation::kRead);
  std::string temporary;
  ErrorCode result = WriteTemporaryBeside(
      path, old.st_mode & 07777,
      [&](int fd) {
        // Root gives the new file the old one's owner; for anyone else the
        // call fails and the file keeps this user, who owns the old one too.
        int ownerKept = fchown(fd, old.st_uid, old.st_gid);
        (void)ownerKept;
        std::size_t put = 0;
        if (ErrorCode failure = Write(fd, bytes, count, &put); failure != kOk)
          return failure;
        std::uint8_t tail[65536];
        for (off_t at = static_cast<off_t>(count);;) {
          ssize_t n = RetryOnInterrupt(
              [&] { return pread(handle, tail, sizeof tail, at); });
          if (n < 0) return DosErrorFor(errno, FileOperation::kRead);
          if (n == 0) return kOk;
          if (ErrorCode failure =
                  Write(fd, tail, static_cast<std::size_t>(n), &put);
              failure != kOk)
            return failure;
          at += n;
        }
      },
      &temporary);
  if (result != kOk) return result;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    result = DosErrorFor(errno, FileOperation::kWrite);
    unlink(temporary.c_str());
    linux_restore::ReleaseTemporary();
    return result;
  }
  linux_restore::ReleaseTemporary();
  SyncDirectoryOf(path);
  return kOk;
}

ErrorCode LinuxFiles::Read(Handle handle, void* bytes, std::size_t count,
                           std::size_t* got) {
  auto* out = static_cast<std::uint8_t*>(bytes);
  *got = 0;
  while (*got < count) {
    ssize_t n = RetryOnInterrupt(
        [&] { return read(handle, out + *got, count - *got); });
    if (n < 0) return DosErrorFor(errno, FileOperation::kRead);
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return kOk;
}

ErrorCode LinuxFiles::Write(Handle handle, const void* bytes,
                            std::size_t count, std::size_t* put) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  *put = 0;
  while (*put < count) {
    ssize_t n = RetryOnInterrupt(
        [&] { return write(handle, in + *put, count - *put); });
    if (n < 0) return DosErrorFor(errno, FileOperation::kWrite);
    if (n == 0) return kDiskWriteError;
    *put += static_cast<std::size_t>(n);
  }
  return kOk;
}

ErrorCode LinuxFiles::Seek(Handle handle, std::uint64_t offset) {
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0)
    return DosErrorFor(errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::LockFile(Handle handle, Lock lock) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = lock == Lock::kShared ? F_RDLCK : F_WRLCK;
  request.l_whence = SEEK_SET;
  if (RetryOnInterrupt([&] { return fcntl(handle, F_OFD_SETLKW, &request); }) <
      0)
    return DosErrorFor(errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::UnlockFile(Handle handle) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = F_UNLCK;
  request.l_whence = SEEK_SET;
  if (fcntl(handle, F_OFD_SETLK, &request) < 0)
    return DosErrorFor(errno, FileOperation::kOther);
  return kOk;
}

ErrorCode LinuxFiles::Sync(Handle handle) {
  if (RetryOnInterrupt([&] { return fsync(handle); }) < 0)
    return DosErrorFor(errno, FileOperation::kWrite);
  return kOk;
}

ErrorCode LinuxFiles::Close(Handle handle) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  if (close(handle) < 0 && errno != EINTR)
    return DosErrorFor(errno, FileOperation::kClose);
  return kOk;
}

}  // namespace platform
