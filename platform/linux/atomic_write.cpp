#include "platform/linux/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/io.h"
#include "platform/linux/restore.h"

namespace platform {

namespace {

using linux_io::RetryOnInterrupt;
using Step = AtomicWriteResult::Step;

AtomicWriteResult Failed(Step step, int err) { return {step, err}; }

}  // namespace

std::string AtomicWriteResult::Reason() const { return std::strerror(err); }

void SyncDirectoryOf(const std::string& path) {
  std::string directory = linux_io::DirectoryOf(path);
  int dirFd = open(directory.empty() ? "." : directory.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

AtomicWriteResult WriteFileAtomically(
    const std::string& path, mode_t mode, Placing placing,
    const std::function<bool(int fd)>& fill) {
  // Beside path, in the same directory, so that it can take the name in
  // one step.
  std::string temporary = path + ".newXXXXXX";
  // Named where the signal handlers can see it before the file exists, so
  // that a signal never leaves the copy behind.
  char* held = linux_restore::HoldTemporary(temporary);
  int fd = mkostemp(held ? held : temporary.data(), O_CLOEXEC);
  if (held) temporary = held;
  if (fd < 0) {
    int err = errno;
    linux_restore::ReleaseTemporary();
    return Failed(Step::kCreate, err);
  }
  // The new list must keep the old one's permissions (other nodes may run
  // as other users), so a failed chmod fails the save.
  AtomicWriteResult result;
  if (fchmod(fd, mode) != 0)
    result = Failed(Step::kCreate, errno);
  else if (!fill(fd))
    result = Failed(Step::kFill, errno);
  else if (RetryOnInterrupt([&] { return fsync(fd); }) < 0)
    result = Failed(Step::kSync, errno);
  // Linux releases the descriptor even when close reports EINTR, and the
  // bytes are already on disk.
  if (close(fd) < 0 && errno != EINTR && result.ok())
    result = Failed(Step::kClose, errno);
  if (!result.ok()) {
    unlink(temporary.c_str());
    linux_restore::ReleaseTemporary();
    return result;
  }

  if (placing == Placing::kNewOnly) {
    if (link(temporary.c_str(), path.c_str()) != 0)
      result = Failed(Step::kPlace, errno);
    unlink(temporary.c_str());
  } else if (rename(temporary.c_str(), path.c_str()) != 0) {
    result = Failed(Step::kPlace, errno);
    unlink(temporary.c_str());
  }
  linux_restore::ReleaseTemporary();
  if (result.ok()) SyncDirectoryOf(path);
  return result;
}

AtomicWriteResult WriteFileAtomically(const std::string& path,
                                      std::string_view bytes) {
  return WriteFileAtomically(
      path, NewFileMode(), Placing::kReplace, [bytes](int fd) {
        std::size_t put = 0;
        if (linux_io::WriteAll(fd, bytes.data(), bytes.size(), std::nullopt,
                               &put))
          return true;
        // A regular file takes no bytes only when there is no room.
        if (errno == 0) errno = ENOSPC;
        return false;
      });
}

}  // namespace platform
