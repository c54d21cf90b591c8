#include "platform/linux/log.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/cp437.h"
#include "platform/linux/io.h"
#include "platform/utf8_rules.h"

namespace platform::linux_log {

namespace {

// How long a line waits for another node's lock, in steps of kLockStepNs:
// another copy of the door holds it only for one write.
constexpr int kLockTries = 20;
constexpr long kLockStepNs = 10 * 1000 * 1000;

// What a handler reads. Written before `valid` is set, with a signal fence
// between, so that a handler never sees half of it.
struct Kept {
  volatile sig_atomic_t valid = 0;
  char text[PATH_MAX] = {};
  std::size_t length = 0;
};
Kept logPath;
Kept runName;
// Whether a missing log may be made (KeepIn's Making).
volatile sig_atomic_t makeLog = 1;
// The local offset from UTC when the run was named: a handler cannot ask
// for the time zone.
volatile long keptOffset = 0;

void Keep(Kept& kept, std::string_view text) {
  kept.valid = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::size_t length = text.size() < sizeof kept.text - 1
                           ? text.size()
                           : sizeof kept.text - 1;
  memcpy(kept.text, text.data(), length);
  kept.text[length] = '\0';
  kept.length = length;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  kept.valid = 1;
}

long LocalOffsetNow(time_t at) {
  tm local{};
  if (localtime_r(&at, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// A line being made in a fixed buffer, with no allocation.
struct LineBuffer {
  char bytes[2048];
  std::size_t length = 0;
  void Add(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count && length < sizeof bytes - 1; ++i)
      bytes[length++] = text[i];
  }
  void Add(const char* text) { Add(text, strlen(text)); }
  void Digits(long value, int width) {
    char out[24];
    int n = 0;
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                : static_cast<unsigned long>(value);
    do {
      out[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 20);
    while (n < width) out[n++] = '0';
    if (value < 0) Add("-");
    while (n > 0) Add(&out[--n], 1);
  }
};

// "2025-01-02 13:45:07 +0100 " (days from the civil calendar, so that a
// handler needs no localtime).
void AddStamp(LineBuffer& line, std::int64_t unixSeconds, long offset) {
  std::int64_t local = unixSeconds + offset;
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  std::int64_t second = local - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t dayOfEra = z - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 -
                            dayOfEra / 146096) / 365;
  std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  line.Digits(static_cast<long>(year), 4);
  line.Add("-");
  line.Digits(static_cast<long>(month), 2);
  line.Add("-");
  line.Digits(static_cast<long>(day), 2);
  line.Add(" ");
  line.Digits(static_cast<long>(second / 3600), 2);
  line.Add(":");
  line.Digits(static_cast<long>(second / 60 % 60), 2);
  line.Add(":");
  line.Digits(static_cast<long>(second % 60), 2);
  long minutes = (offset < 0 ? -offset : offset) / 60;
  line.Add(offset < 0 ? " -" : " +");
  line.Digits(minutes / 60 * 100 + minutes % 60, 4);
  line.Add(" ");
}

// One write of the whole line under the lock, as far as the log lets it;
// true when all of it went. Async-signal-safe: open, fstat, fcntl,
// nanosleep, write (through linux_io::WriteAll, which allocates nothing),
// close.
bool WriteLine(const char* path, const char* bytes, std::size_t count) {
  int fd = open(path,
                O_WRONLY | O_APPEND | (makeLog ? O_CREAT : 0) | O_NOFOLLOW |
                    O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0666);
  if (fd < 0) return false;
  struct stat info;
  // A second name may be another user's file, linked into a door
  // directory that others may write where the kernel's protected hard
  // links are off.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1) {
    close(fd);
    return false;
  }
  struct flock request;
  memset(&request, 0, sizeof request);
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  for (int tries = 0; fcntl(fd, F_OFD_SETLK, &request) != 0; ++tries) {
    if (tries == kLockTries || (errno != EAGAIN && errno != EACCES &&
                                errno != EINTR))
      break;
    timespec pause{0, kLockStepNs};
    nanosleep(&pause, nullptr);
  }
  std::size_t put = 0;
  bool written = linux_io::WriteAll(fd, bytes, count, std::nullopt, &put);
  close(fd);  // the lock goes with the descriptor
  return written;
}

std::int64_t SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

}  // namespace

void KeepIn(const std::string& directory, Making making) {
  makeLog = making == Making::kMakeIt ? 1 : 0;
  if (directory.empty()) {
    logPath.valid = 0;
    return;
  }
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += kLogName;
  if (path.size() >= sizeof logPath.text) {
    logPath.valid = 0;
    return;
  }
  Keep(logPath, path);
}

void NameRun(std::string_view run) {
  keptOffset = LocalOffsetNow(static_cast<time_t>(SecondsNow()));
  // Kept as the log writes it, so that a handler only copies it.
  Keep(runName, LoggedText(run, LogText::kCodePage437));
}

namespace {

constexpr std::uint8_t kDelete = 0x7F;
constexpr std::uint8_t kFirstPrintable = 0x20;

bool IsControl(std::uint8_t byte) {
  return byte < kFirstPrintable || byte == kDelete;
}

void AddEscaped(std::string& out, std::uint8_t byte) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// The length of the UTF-8 character the bytes start with; 0 where they
// start none, and for a C1 control character (U+0080 to U+009F: C2h and a
// byte up to 9Fh), which some terminals obey.
std::size_t Utf8CharacterAt(std::string_view bytes) {
  const std::size_t length = Utf8CharacterLength(bytes);
  if (length == 2 && static_cast<std::uint8_t>(bytes[0]) == 0xC2 &&
      static_cast<std::uint8_t>(bytes[1]) <= 0x9F)
    return 0;
  return length;
}

}  // namespace

std::string LoggedText(std::string_view text, LogText kind) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (IsControl(byte) ||
        (byte == '\\' && i + 1 < text.size() && text[i + 1] == 'x')) {
      AddEscaped(out, byte);
      ++i;
    } else if (kind == LogText::kCodePage437) {
      out += Utf8FormOf(byte);
      ++i;
    } else if (std::size_t length = Utf8CharacterAt(text.substr(i));
               length == 0) {
      AddEscaped(out, byte);
      ++i;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  return out;
}

std::string LineFor(std::int64_t unixSeconds, long utcOffsetSeconds,
                    std::string_view run, std::string_view entry,
                    LogText text) {
  LineBuffer stamp;
  AddStamp(stamp, unixSeconds, utcOffsetSeconds);
  std::string line(stamp.bytes, stamp.length);
  line += run;
  line += ' ';
  line += LoggedText(entry, text);
  line += '\n';
  return line;
}

bool Append(std::string_view entry, LogText text) {
  if (!logPath.valid) return false;
  std::int64_t now = SecondsNow();
  std::string run = runName.valid ? std::string(runName.text, runName.length)
                                  : std::string("node ? ?");
  std::string line = LineFor(now, LocalOffsetNow(static_cast<time_t>(now)),
                             run, entry, text);
  return WriteLine(logPath.text, line.data(), line.size());
}

void AppendSignalEnding(int signalNumber) {
  if (!logPath.valid) return;
  LineBuffer line;
  AddStamp(line, SecondsNow(), keptOffset);
  if (runName.valid)
    line.Add(runName.text, runName.length);
  else
    line.Add("node ? ?");
  // SIGHUP and SIGINT end with an exit code of their own (see
  // platform/linux/restore.cpp); every other signal takes its default action.
  if (signalNumber == SIGHUP) {
    line.Add(" exit 0: (SIGHUP: the terminal or the caller hung up)");
  } else if (signalNumber == SIGINT) {
    line.Add(" exit 255: (SIGINT)");
  } else {
    line.Add(" signal ");
    line.Digits(signalNumber, 1);
    line.Add(": (");
    const char* name = sigabbrev_np(signalNumber);
    if (name != nullptr) {
      line.Add("SIG");
      line.Add(name);
    } else {
      line.Add("a signal");
    }
    line.Add(")");
  }
  line.Add("\n");
  WriteLine(logPath.text, line.bytes, line.length);
}

}  // namespace platform::linux_log
