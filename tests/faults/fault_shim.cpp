// A library preloaded into the door (LD_PRELOAD) that makes the file calls
// of the Linux layer fail the way a sick disk, a full disk or a dying
// process makes them fail. Every wrapper calls the next definition of its
// symbol (the C library's, or a sanitizer's interceptor in front of it).
//
// What it does is set by the environment:
//   FAULT_CALLS   kinds of call that count, separated by ",": open, mkostemp,
//                 read, pread, write, pwrite, close, fsync, fdatasync,
//                 rename, link, unlink, lock (fcntl lock commands), fcntl
//                 (the other commands), fstat, stat (stat and lstat),
//                 fchmod, fchown, lseek. Unset: every kind.
//   FAULT_FILES   fragments of file names, separated by "|"; a call counts
//                 when its file name holds one of them (a fragment ending in
//                 "$" must end the name). A descriptor's name is the one it
//                 was opened under. Unset: every call, also on descriptors
//                 of no known name (standard input and output).
//   FAULT_AT      the number of the counted call that fails (from 1;
//                 default 1), FAULT_TIMES how many counted calls fail from
//                 there on (default 1; 0: all of them).
//   FAULT_ERRNO   the errno the failing call sets (a name such as ENOSPC, or
//                 a number). The call is not made, except close: Linux
//                 releases the descriptor even when close fails, so the
//                 descriptor is closed and the error reported.
//   FAULT_SHORT   the failing read or write moves only this many bytes; with
//                 FAULT_ERRNO the next counted call then fails, as a disk
//                 that fills up takes part of a write and refuses the rest.
//   FAULT_KILL    "1": the failing call is not made; the process is killed
//                 with SIGKILL there. With FAULT_SHORT a failing read or
//                 write moves its bytes and the process is killed at the
//                 next counted call, as when it dies between the two parts
//                 of a write the kernel took only a part of.
//   FAULT_SIGNAL  a signal number: at the failing call the process sends
//                 itself this signal first (its handler runs there, as when
//                 a sysop's kill comes in the middle of a save); should the
//                 process live on, the call is then made as usual.
//   FAULT_EINTR   "1": every counted call that a signal can interrupt first
//                 fails once with EINTR; the same call made again goes
//                 through.
//   FAULT_LOG     a file that gets one line per call on a named file (and
//                 per counted call): number (or "-" when not counted),
//                 kind, result, detail, file name; separated by tabs.
//
// The wrappers keep no heap memory and write their log with system calls
// of their own, so that they work before and beside a sanitizer runtime.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind {
  kOpen,
  kMkostemp,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kClose,
  kFsync,
  kFdatasync,
  kRename,
  kLink,
  kUnlink,
  kLock,
  kFcntl,
  kFstat,
  kStat,
  kFchmod,
  kFchown,
  kLseek,
  kKinds
};

constexpr const char* kKindNames[kKinds] = {
    "open",  "mkostemp",  "read",   "pread",  "write",  "pwrite", "close",
    "fsync", "fdatasync", "rename", "link",   "unlink", "lock",   "fcntl",
    "fstat", "stat",      "fchmod", "fchown", "lseek"};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC},   {"EDQUOT", EDQUOT},
    {"EINTR", EINTR},   {"EACCES", EACCES},   {"EPERM", EPERM},
    {"EROFS", EROFS},   {"EMFILE", EMFILE},   {"ENFILE", ENFILE},
    {"ENOENT", ENOENT}, {"ENOLCK", ENOLCK},   {"EBADF", EBADF},
    {"EMLINK", EMLINK}, {"EFBIG", EFBIG},     {"ENOMEM", ENOMEM},
    {"EAGAIN", EAGAIN}, {"EDEADLK", EDEADLK},
};

const char* ErrnoText(int value) {
  for (const ErrnoName& known : kErrnoNames)
    if (known.value == value) return known.name;
  return nullptr;
}

// Names of the descriptors the program opened, by descriptor number.
constexpr int kNamedDescriptors = 1024;
constexpr std::size_t kNameSize = 512;
char descriptorNames[kNamedDescriptors][kNameSize];

constexpr std::size_t kSettingSize = 2048;

struct Settings {
  bool loaded = false;
  bool kindCounts[kKinds] = {};
  char files[kSettingSize] = {};
  long at = 1;
  long times = 1;
  int error = 0;
  long shortBytes = -1;
  bool kill = false;
  int signal = 0;
  bool interrupt = false;
  int log = -1;
};

Settings settings;
long counted = 0;
// The error that the call after a short one gets.
int errorAfterShort = 0;
// Whether the call after a short one kills the process.
bool killAfterShort = false;
// The call that was just interrupted, which goes through when made again.
char lastInterrupted[kNameSize + 32];

void Copy(char* to, std::size_t size, const char* from) {
  std::size_t n = std::strlen(from);
  if (n >= size) n = size - 1;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

long Number(const char* text, long otherwise) {
  if (text == nullptr || *text == '\0') return otherwise;
  return std::strtol(text, nullptr, 10);
}

int ErrnoFrom(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (const ErrnoName& known : kErrnoNames)
    if (std::strcmp(known.name, text) == 0) return known.value;
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

void Load() {
  if (settings.loaded) return;
  settings.loaded = true;
  const char* kinds = std::getenv("FAULT_CALLS");
  bool anyKind = kinds == nullptr || *kinds == '\0';
  for (int kind = 0; kind < kKinds; ++kind) {
    if (anyKind) {
      settings.kindCounts[kind] = true;
      continue;
    }
    std::size_t length = std::strlen(kKindNames[kind]);
    for (const char* at = kinds; *at != '\0';) {
      const char* end = std::strchr(at, ',');
      std::size_t word =
          end ? static_cast<std::size_t>(end - at) : std::strlen(at);
      if (word == length && std::strncmp(at, kKindNames[kind], word) == 0)
        settings.kindCounts[kind] = true;
      if (end == nullptr) break;
      at = end + 1;
    }
  }
  if (const char* files = std::getenv("FAULT_FILES"))
    Copy(settings.files, sizeof settings.files, files);
  settings.at = Number(std::getenv("FAULT_AT"), 1);
  settings.times = Number(std::getenv("FAULT_TIMES"), 1);
  settings.error = ErrnoFrom(std::getenv("FAULT_ERRNO"));
  settings.shortBytes = Number(std::getenv("FAULT_SHORT"), -1);
  settings.kill = Number(std::getenv("FAULT_KILL"), 0) != 0;
  settings.signal = static_cast<int>(Number(std::getenv("FAULT_SIGNAL"), 0));
  settings.interrupt = Number(std::getenv("FAULT_EINTR"), 0) != 0;
  // Standard input, output and error were opened by whoever started the
  // program; they go by the names of what they are open on.
  for (int fd = 0; fd <= 2; ++fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long length = syscall(SYS_readlinkat, AT_FDCWD, link, descriptorNames[fd],
                          kNameSize - 1);
    descriptorNames[fd][length > 0 ? length : 0] = '\0';
  }
  if (const char* log = std::getenv("FAULT_LOG"); log && *log) {
    settings.log = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, log,
                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
}

bool Holds(const char* name, const char* fragment, std::size_t length) {
  if (length > 0 && fragment[length - 1] == '$') {
    --length;
    std::size_t size = std::strlen(name);
    return size >= length &&
           std::strncmp(name + size - length, fragment, length) == 0;
  }
  if (length == 0) return false;
  for (const char* at = name; *at != '\0'; ++at)
    if (std::strncmp(at, fragment, length) == 0) return true;
  return false;
}

bool NameMatches(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* at = settings.files;;) {
    const char* end = std::strchr(at, '|');
    std::size_t length =
        end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (Holds(name, at, length)) return true;
    if (end == nullptr) return false;
    at = end + 1;
  }
}

const char* NameOf(int fd) {
  if (fd < 0 || fd >= kNamedDescriptors) return "";
  return descriptorNames[fd];
}

void Remember(int fd, const char* name) {
  if (fd >= 0 && fd < kNamedDescriptors && fd != settings.log)
    Copy(descriptorNames[fd], kNameSize, name ? name : "");
}

void Forget(int fd) {
  if (fd >= 0 && fd < kNamedDescriptors) descriptorNames[fd][0] = '\0';
}

// One call as the wrappers see it.
struct Call {
  Kind kind;
  int fd = -1;
  const char* name = "";
  const char* otherName = nullptr;  // the new name of a rename or link
  char detail[64] = {};
  long number = 0;  // 0 when it does not count
  bool interruptible = false;

  Call(Kind kind, int fd) : kind(kind), fd(fd), name(NameOf(fd)) {
    std::snprintf(detail, sizeof detail, "fd=%d", fd);
  }
  Call(Kind kind, const char* path, const char* otherPath = nullptr)
      : kind(kind), name(path ? path : ""), otherName(otherPath) {}
};

void Log(const Call& call, const char* result) {
  if (settings.log < 0) return;
  bool named = *call.name != '\0' || call.otherName != nullptr;
  if (!named && call.number == 0) return;
  char line[2 * kNameSize + 160];
  char number[24] = "-";
  if (call.number > 0) std::snprintf(number, sizeof number, "%ld", call.number);
  int length = std::snprintf(line, sizeof line, "%s\t%s\t%s\t%s\t%s%s%s\n",
                             number, kKindNames[call.kind], result, call.detail,
                             call.name, call.otherName ? " -> " : "",
                             call.otherName ? call.otherName : "");
  if (length <= 0) return;
  if (static_cast<std::size_t>(length) >= sizeof line) length = sizeof line - 1;
  syscall(SYS_write, settings.log, line, static_cast<std::size_t>(length));
}

void LogResult(const Call& call, long result, int error) {
  char text[48];
  if (result < 0) {
    const char* name = ErrnoText(error);
    if (name)
      std::snprintf(text, sizeof text, "-1 %s", name);
    else
      std::snprintf(text, sizeof text, "-1 errno %d", error);
  } else {
    std::snprintf(text, sizeof text, "%ld", result);
  }
  Log(call, text);
}

// What becomes of a call.
struct Verdict {
  int error = 0;         // fail with this errno
  long shortBytes = -1;  // move at most this many bytes
};

bool MovesBytes(Kind kind) {
  return kind == kRead || kind == kPread || kind == kWrite || kind == kPwrite;
}

Verdict Decide(Call& call) {
  Load();
  bool counts = settings.kindCounts[call.kind] &&
                (settings.files[0] == '\0' || NameMatches(call.name) ||
                 NameMatches(call.otherName));
  Verdict verdict;
  if (!counts) return verdict;
  call.number = ++counted;

  if (settings.interrupt && call.interruptible) {
    char key[sizeof lastInterrupted];
    std::snprintf(key, sizeof key, "%s %d %s", kKindNames[call.kind], call.fd,
                  call.name);
    if (std::strcmp(key, lastInterrupted) == 0) {
      lastInterrupted[0] = '\0';
    } else {
      Copy(lastInterrupted, sizeof lastInterrupted, key);
      verdict.error = EINTR;
      return verdict;
    }
  }
  if (killAfterShort) {
    Log(call, "killed");
    syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
  }
  if (errorAfterShort != 0) {
    verdict.error = errorAfterShort;
    errorAfterShort = 0;
    return verdict;
  }
  bool hit =
      call.number >= settings.at &&
      (settings.times == 0 || call.number < settings.at + settings.times);
  if (!hit) return verdict;
  if (settings.kill && settings.shortBytes >= 0 && MovesBytes(call.kind)) {
    verdict.shortBytes = settings.shortBytes;
    killAfterShort = true;
    return verdict;
  }
  if (settings.kill) {
    Log(call, "killed");
    syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
  }
  if (settings.signal != 0) {
    Log(call, "signalled");
    syscall(SYS_kill, syscall(SYS_getpid), settings.signal);
    return verdict;
  }
  if (settings.shortBytes >= 0 && MovesBytes(call.kind)) {
    verdict.shortBytes = settings.shortBytes;
    errorAfterShort = settings.error;
    return verdict;
  }
  verdict.error = settings.error;
  return verdict;
}

// Fails the call with the verdict's errno, as the wrappers return it.
long Refuse(const Call& call, const Verdict& verdict) {
  LogResult(call, -1, verdict.error);
  errno = verdict.error;
  return -1;
}

long Finish(const Call& call, long result) {
  int error = errno;
  LogResult(call, result, error);
  errno = error;
  return result;
}

std::size_t Limited(std::size_t count, const Verdict& verdict) {
  if (verdict.shortBytes >= 0 &&
      static_cast<std::size_t>(verdict.shortBytes) < count)
    return static_cast<std::size_t>(verdict.shortBytes);
  return count;
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

bool NeedsMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode after an open's flags, which only a call that may create a file
// passes; read in the wrapper itself, whose arguments they are.
#define TAKE_MODE(mode, flags)                         \
  mode_t mode = 0;                                     \
  if (NeedsMode(flags)) {                              \
    va_list more;                                      \
    va_start(more, flags);                             \
    mode = static_cast<mode_t>(va_arg(more, int));     \
    va_end(more);                                      \
  }

// Opens through open(): opening is the call that gives the descriptor its
// name.
template <typename Open>
int OpenThrough(const char* path, int flags, Open&& open) {
  Call call(kOpen, path);
  call.interruptible = true;
  std::snprintf(call.detail, sizeof call.detail, "flags=%#x", flags);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  int fd = open();
  if (fd >= 0) Remember(fd, path);
  return static_cast<int>(Finish(call, fd));
}

int MkostempThrough(int (*real)(char*, int), char* pattern, int flags) {
  Call call(kMkostemp, pattern);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  int fd = real(pattern, flags);
  if (fd >= 0) Remember(fd, pattern);
  return static_cast<int>(Finish(call, fd));
}

// A read or a write of count bytes through move, which is given the count
// the verdict leaves it (all of them, or the short part).
template <typename Move>
ssize_t MoveThrough(Kind kind, int fd, std::size_t count, Move&& move) {
  Call call(kind, fd);
  call.interruptible = true;
  std::snprintf(call.detail, sizeof call.detail, "fd=%d count=%zu", fd, count);
  Verdict verdict = Decide(call);
  if (verdict.error) return Refuse(call, verdict);
  return Finish(call, move(Limited(count, verdict)));
}

ssize_t ReadThrough(Kind kind, int fd, void* bytes, std::size_t count,
                    off_t offset) {
  return MoveThrough(kind, fd, count, [&](std::size_t limited) -> ssize_t {
    if (kind == kPread) {
      static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
      return real(fd, bytes, limited, offset);
    }
    static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, bytes, limited);
  });
}

ssize_t WriteThrough(Kind kind, int fd, const void* bytes, std::size_t count,
                     off_t offset) {
  return MoveThrough(kind, fd, count, [&](std::size_t limited) -> ssize_t {
    if (kind == kPwrite) {
      static auto real =
          Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
      return real(fd, bytes, limited, offset);
    }
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, bytes, limited);
  });
}

// A fortified pread: a read past the buffer goes to the C library's check.
ssize_t PreadChecked(ssize_t (*real)(int, void*, size_t, off_t, size_t),
                     int fd, void* bytes, size_t count, off_t offset,
                     size_t size) {
  if (count > size) return real(fd, bytes, count, offset, size);
  return ReadThrough(kPread, fd, bytes, count, offset);
}

int SyncThrough(Kind kind, int fd) {
  Call call(kind, fd);
  call.interruptible = true;
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  static auto realSync = Next<int (*)(int)>("fsync");
  static auto realDataSync = Next<int (*)(int)>("fdatasync");
  return static_cast<int>(
      Finish(call, kind == kFsync ? realSync(fd) : realDataSync(fd)));
}

int TwoNames(Kind kind, int olddirfd, const char* from, int newdirfd,
             const char* to, unsigned flags, bool at) {
  Call call(kind, from, to);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  int result;
  if (!at) {
    static auto realRename = Next<int (*)(const char*, const char*)>("rename");
    static auto realLink = Next<int (*)(const char*, const char*)>("link");
    result = (kind == kRename ? realRename : realLink)(from, to);
  } else if (kind == kRename) {
    static auto real =
        Next<int (*)(int, const char*, int, const char*, unsigned)>(
            "renameat2");
    result = real(olddirfd, from, newdirfd, to, flags);
  } else {
    static auto real =
        Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    result = real(olddirfd, from, newdirfd, to, static_cast<int>(flags));
  }
  return static_cast<int>(Finish(call, result));
}

template <typename Stat>
int StatThrough(const char* symbol, const char* path, Stat* info) {
  Call call(kStat, path);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  auto real = Next<int (*)(const char*, Stat*)>(symbol);
  return static_cast<int>(Finish(call, real(path, info)));
}

template <typename Stat>
int FstatThrough(const char* symbol, int fd, Stat* info) {
  Call call(kFstat, fd);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  auto real = Next<int (*)(int, Stat*)>(symbol);
  return static_cast<int>(Finish(call, real(fd, info)));
}

bool IsLockCommand(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
         command == F_OFD_SETLK || command == F_OFD_SETLKW ||
         command == F_OFD_GETLK;
}

const char* LockTypeName(short type) {
  switch (type) {
    case F_RDLCK:
      return "F_RDLCK";
    case F_WRLCK:
      return "F_WRLCK";
    case F_UNLCK:
      return "F_UNLCK";
    default:
      return "?";
  }
}

int FcntlThrough(const char* symbol, int fd, int command, void* argument) {
  bool lock = IsLockCommand(command);
  Call call(lock ? kLock : kFcntl, fd);
  if (lock) {
    const auto* request = static_cast<const struct flock*>(argument);
    bool waits = command == F_SETLKW || command == F_OFD_SETLKW;
    // Only a lock request that waits can be interrupted.
    call.interruptible = waits;
    std::snprintf(call.detail, sizeof call.detail, "fd=%d %s%s", fd,
                  request ? LockTypeName(request->l_type) : "?",
                  waits ? " wait" : "");
  } else {
    std::snprintf(call.detail, sizeof call.detail, "fd=%d cmd=%d", fd, command);
  }
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  auto real = Next<int (*)(int, int, ...)>(symbol);
  return static_cast<int>(Finish(call, real(fd, command, argument)));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  TAKE_MODE(mode, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return OpenThrough(path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  TAKE_MODE(mode, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return OpenThrough(path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(mode, flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return OpenThrough(path, flags,
                     [&] { return real(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(mode, flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return OpenThrough(path, flags,
                     [&] { return real(dirfd, path, flags, mode); });
}

// The fortified forms that a build with _FORTIFY_SOURCE calls instead of
// open and read (open without a mode, a read into a buffer of known size).
// The C library's own code behind them makes the system call directly, so
// they are wrapped as the plain ones are; a read past the buffer still goes
// to the C library's check.
int __open_2(const char* path, int flags) {
  static auto real = Next<int (*)(const char*, int)>("__open_2");
  return OpenThrough(path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
  static auto real = Next<int (*)(const char*, int)>("__open64_2");
  return OpenThrough(path, flags, [&] { return real(path, flags); });
}

int __openat_2(int dirfd, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("__openat_2");
  return OpenThrough(path, flags, [&] { return real(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("__openat64_2");
  return OpenThrough(path, flags, [&] { return real(dirfd, path, flags); });
}

ssize_t __read_chk(int fd, void* bytes, size_t count, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  if (count > size) return real(fd, bytes, count, size);
  return ReadThrough(kRead, fd, bytes, count, 0);
}

ssize_t __pread_chk(int fd, void* bytes, size_t count, off_t offset,
                    size_t size) {
  static auto real =
      Next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk");
  return PreadChecked(real, fd, bytes, count, offset, size);
}

ssize_t __pread64_chk(int fd, void* bytes, size_t count, off_t offset,
                      size_t size) {
  static auto real =
      Next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread64_chk");
  return PreadChecked(real, fd, bytes, count, offset, size);
}

int mkostemp(char* pattern, int flags) {
  static auto real = Next<int (*)(char*, int)>("mkostemp");
  return MkostempThrough(real, pattern, flags);
}

int mkostemp64(char* pattern, int flags) {
  static auto real = Next<int (*)(char*, int)>("mkostemp64");
  return MkostempThrough(real, pattern, flags);
}

int mkstemp(char* pattern) {
  static auto real = Next<int (*)(char*, int)>("mkostemp");
  return MkostempThrough(real, pattern, 0);
}

ssize_t read(int fd, void* bytes, size_t count) {
  return ReadThrough(kRead, fd, bytes, count, 0);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
  return ReadThrough(kPread, fd, bytes, count, offset);
}

ssize_t pread64(int fd, void* bytes, size_t count, off_t offset) {
  return ReadThrough(kPread, fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  return WriteThrough(kWrite, fd, bytes, count, 0);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return WriteThrough(kPwrite, fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  return WriteThrough(kPwrite, fd, bytes, count, offset);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  Call call(kClose, fd);
  // The name outlives the descriptor in the log.
  char name[kNameSize];
  Copy(name, sizeof name, call.name);
  call.name = name;
  call.interruptible = true;
  Verdict verdict = Decide(call);
  if (verdict.error) {
    // The descriptor is gone whatever close reports.
    real(fd);
    Forget(fd);
    return static_cast<int>(Refuse(call, verdict));
  }
  int result = real(fd);
  Forget(fd);
  return static_cast<int>(Finish(call, result));
}

int fsync(int fd) { return SyncThrough(kFsync, fd); }

int fdatasync(int fd) { return SyncThrough(kFdatasync, fd); }

int rename(const char* from, const char* to) noexcept {
  return TwoNames(kRename, AT_FDCWD, from, AT_FDCWD, to, 0, false);
}

int renameat(int olddirfd, const char* from, int newdirfd,
             const char* to) noexcept {
  return TwoNames(kRename, olddirfd, from, newdirfd, to, 0, true);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to,
              unsigned flags) noexcept {
  return TwoNames(kRename, olddirfd, from, newdirfd, to, flags, true);
}

int link(const char* from, const char* to) noexcept {
  return TwoNames(kLink, AT_FDCWD, from, AT_FDCWD, to, 0, false);
}

int linkat(int olddirfd, const char* from, int newdirfd, const char* to,
           int flags) noexcept {
  return TwoNames(kLink, olddirfd, from, newdirfd, to,
                  static_cast<unsigned>(flags), true);
}

int unlink(const char* path) noexcept {
  Call call(kUnlink, path);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  static auto real = Next<int (*)(const char*)>("unlink");
  return static_cast<int>(Finish(call, real(path)));
}

int unlinkat(int dirfd, const char* path, int flags) noexcept {
  Call call(kUnlink, path);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  return static_cast<int>(Finish(call, real(dirfd, path, flags)));
}

int fcntl(int fd, int command, ...) {
  va_list more;
  va_start(more, command);
  void* argument = va_arg(more, void*);
  va_end(more);
  return FcntlThrough("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list more;
  va_start(more, command);
  void* argument = va_arg(more, void*);
  va_end(more);
  return FcntlThrough("fcntl64", fd, command, argument);
}

int fstat(int fd, struct stat* info) noexcept {
  return FstatThrough("fstat", fd, info);
}

int fstat64(int fd, struct stat64* info) noexcept {
  return FstatThrough("fstat64", fd, info);
}

int stat(const char* path, struct stat* info) noexcept {
  return StatThrough("stat", path, info);
}

int stat64(const char* path, struct stat64* info) noexcept {
  return StatThrough("stat64", path, info);
}

int lstat(const char* path, struct stat* info) noexcept {
  return StatThrough("lstat", path, info);
}

int lstat64(const char* path, struct stat64* info) noexcept {
  return StatThrough("lstat64", path, info);
}

int fchmod(int fd, mode_t mode) noexcept {
  Call call(kFchmod, fd);
  std::snprintf(call.detail, sizeof call.detail, "fd=%d mode=%o", fd,
                static_cast<unsigned>(mode));
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return static_cast<int>(Finish(call, real(fd, mode)));
}

int fchown(int fd, uid_t owner, gid_t group) noexcept {
  Call call(kFchown, fd);
  Verdict verdict = Decide(call);
  if (verdict.error) return static_cast<int>(Refuse(call, verdict));
  static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
  return static_cast<int>(Finish(call, real(fd, owner, group)));
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
  Call call(kLseek, fd);
  Verdict verdict = Decide(call);
  if (verdict.error) return Refuse(call, verdict);
  static auto real = Next<off_t (*)(int, off_t, int)>("lseek");
  return Finish(call, real(fd, offset, whence));
}

off_t lseek64(int fd, off_t offset, int whence) noexcept {
  return lseek(fd, offset, whence);
}

}  // extern "C"
