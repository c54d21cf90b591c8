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
bool FindIgnoringCase(const std::string& directory, std::string_view name,
                      std::string* found) {
  DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) return false;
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
  std::string current = absolute ? std::string("/") : base_;
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string_view name = components[i];
    bool last = i + 1 == components.size();
    std::string exact = Join(current, name);
    std::string found;
    if (name == "." || name == ".." || Exists(exact)) {
      current = exact;
    } else if (FindIgnoringCase(current, name, &found)) {
      current = Join(current, found);
    } else if (last) {
      current = exact;
    } else {
      return kPathNotFound;
    }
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

ErrorCode LinuxFiles::CreateComplete(std::string_view dosName,
                                     const void* bytes, std::size_t count) {
  std::string path;
  if (ErrorCode failure = Resolve(dosName, &path); failure != kOk)
    return failure;
  if (Exists(path)) return kFileExists;
  // The contents go to a temporary file beside it, made durable, and then
  // get the name with link(), which never replaces a file another copy of
  // the door created meanwhile.
  std::string temporary = path + ".newXXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return DosErrorFor(errno, FileOperation::kCreate);
  fchmod(fd, 0666 & ~[] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }());
  std::size_t put = 0;
  ErrorCode result = Write(fd, bytes, count, &put);
  if (result == kOk) result = Sync(fd);
  ErrorCode closed = Close(fd);
  if (result == kOk) result = closed;
  if (result == kOk && link(temporary.c_str(), path.c_str()) != 0)
    result = errno == EEXIST ? kFileExists
                             : DosErrorFor(errno, FileOperation::kCreate);
  unlink(temporary.c_str());
  if (result == kOk) {
    std::string directory = path.substr(0, path.find_last_of('/') + 1);
    int dirFd = open(directory.empty() ? "." : directory.c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      fsync(dirFd);
      close(dirFd);
    }
  }
  return result;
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
