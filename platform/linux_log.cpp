#include "platform/linux_log.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>

namespace platform::linux_log {

namespace {

// Code page 437 from 80h to FFh in Unicode.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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

// One write of the whole line under the lock, as far as the log lets it.
// Async-signal-safe: open, fstat, fcntl, nanosleep, write, close.
void WriteLine(const char* path, const char* bytes, std::size_t count) {
  int fd = open(path,
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                    O_NOCTTY | O_CLOEXEC,
                0666);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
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
  ssize_t put;
  do {
    put = write(fd, bytes, count);
  } while (put < 0 && errno == EINTR);
  close(fd);  // the lock goes with the descriptor
}

std::int64_t SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

}  // namespace

void KeepIn(const std::string& directory) {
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
  Keep(runName, run);
}

std::string Utf8FromCp437(std::string_view cp437) {
  std::string out;
  for (char byte : cp437) {
    auto b = static_cast<unsigned char>(byte);
    char32_t c = b < 0x80 ? b : kHigh[b - 0x80];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string LineFor(std::int64_t unixSeconds, long utcOffsetSeconds,
                    std::string_view run, std::string_view entryCp437) {
  LineBuffer stamp;
  AddStamp(stamp, unixSeconds, utcOffsetSeconds);
  std::string line(stamp.bytes, stamp.length);
  line += run;
  line += ' ';
  // A line end inside an entry would make two lines of one.
  for (char c : Utf8FromCp437(entryCp437))
    line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

void Append(std::string_view entry) {
  if (!logPath.valid) return;
  std::int64_t now = SecondsNow();
  std::string run = runName.valid ? std::string(runName.text, runName.length)
                                  : std::string("node ? ?");
  std::string line =
      LineFor(now, LocalOffsetNow(static_cast<time_t>(now)), run, entry);
  WriteLine(logPath.text, line.data(), line.size());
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
  // linux_restore.cpp); every other signal takes its default action.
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
