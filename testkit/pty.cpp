/*
 * Works a pseudo-terminal from its master side: types into it, gathers what the other side writes
 * and compares terminal settings. ReadSome appends to output_ and sets ended_ when the other side
 * is gone; ReadThrough, ReadToEnd and ReadCount repeat it through PumpUntil and return the bytes
 * from consumed_ on, moving that mark so that they return no byte twice. ReadFor only gathers,
 * leaving the bytes for a later call.
 */
#include "testkit/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

// --- Pty ---

Pty::Pty() {
  // Close-on-exec keeps a started program from holding its own copy of the master, which would
  // stop HangUp from hanging up the line.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  const char* name = ptsname(master_);
  if (name == nullptr) Fail("ptsname");
  slavePath_ = name;
  // Non-blocking, so that Type meets EAGAIN on a full terminal instead of hanging in write.
  int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

Pty::~Pty() {
  CloseSlave();
  if (master_ >= 0) close(master_);
}

// Opened at the first need and then kept. While it is open ReadSome can't see the end, so after
// Settings or SetSettings call CloseSlave before ReadToEnd.
int Pty::slave() {
  if (slave_ < 0) {
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) Fail("open " + slavePath_);
  }
  return slave_;
}

void Pty::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

termios Pty::Settings() {
  termios settings;
  // Zeroed first, so that padding compares equal too.
  std::memset(&settings, 0, sizeof settings);
  if (tcgetattr(slave(), &settings) != 0) Fail("tcgetattr");
  return settings;
}

void Pty::SetSettings(const termios& settings) {
  if (tcsetattr(slave(), TCSANOW, &settings) != 0) Fail("tcsetattr");
}

void Pty::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      pollfd ready{master_, POLLOUT, 0};
      poll(&ready, 1, static_cast<int>(kPatience.count()));
      continue;
    }
    if (put < 0) Fail("write to " + slavePath_);
    // A write may take only part: of 10 bytes with 4 taken, the next round sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Marking the end here keeps the readers off the closed descriptor; bytes already gathered can
// still be fetched.
void Pty::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  ended_ = true;
}

// True means that more may come, also after a timeout without bytes; false means that the terminal
// has ended.
bool Pty::ReadSome(int timeoutMs) {
  if (ended_) return false;
  pollfd ready{master_, POLLIN, 0};
  int n = poll(&ready, 1, timeoutMs);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return true;
  char block[8192];
  ssize_t got = read(master_, block, sizeof block);
  if (got > 0) {
    output_.append(block, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  // EIO (or 0): every slave descriptor is closed and nothing is left.
  ended_ = true;
  return false;
}

// Returns the text up to and including the marker: with "ab> cd" and "> " it gives "ab> " and
// leaves "cd". If the marker doesn't come, all that did is returned and used up.
std::string Pty::ReadThrough(std::string_view marker, Millis patience) {
  std::size_t found = std::string::npos;
  auto arrived = [&] {
    // Searches from the mark each time, so a marker split over two reads is found.
    found = output_.find(marker, consumed_);
    return found != std::string::npos;
  };
  auto read = [&](int left) { return ReadSome(left); };
  if (!PumpUntil(arrived, patience, read)) {
    std::string partial = output_.substr(consumed_);
    consumed_ = output_.size();
    return partial;
  }
  std::size_t end = found + marker.size();
  std::string through = output_.substr(consumed_, end - consumed_);
  consumed_ = end;
  return through;
}

bool Pty::WaitFor(std::string_view text, Millis patience) {
  std::string got = ReadThrough(text, patience);
  // ReadThrough's result ends in the text only if it was found.
  return got.size() >= text.size() &&
         std::string_view(got).substr(got.size() - text.size()) == text;
}

std::string Pty::ReadToEnd(Millis patience) {
  PumpUntil([&] { return ended_; }, patience,
            [&](int left) { ReadSome(left); });
  std::string rest = output_.substr(consumed_);
  consumed_ = output_.size();
  return rest;
}

std::string Pty::ReadCount(std::size_t count, Millis patience) {
  PumpUntil([&] { return output_.size() - consumed_ >= count; }, patience,
            [&](int left) { return ReadSome(left); });
  // substr gives fewer bytes when the wait ended early; bytes beyond count stay for the next call.
  std::string got = output_.substr(consumed_, count);
  consumed_ += got.size();
  return got;
}

void Pty::ReadFor(Millis duration) {
  // Nothing ends this wait but the other side's closing: the reads are the
  // point.
  PumpUntil([] { return false; }, duration,
            [&](int left) { return ReadSome(left); });
}

bool SameBytes(const termios& a, const termios& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Only builds the settings from the present ones; they take effect when passed to SetSettings.
termios SysopSettings(Pty& terminal) {
  termios settings = terminal.Settings();
  settings.c_cc[VERASE] = 0x08;
  settings.c_cc[VTIME] = 3;
  settings.c_iflag |= IXANY;
  cfsetispeed(&settings, B19200);
  cfsetospeed(&settings, B19200);
  return settings;
}

std::string DescribeDifference(const termios& expected, const termios& actual) {
  std::ostringstream out;
  out << std::oct;
  auto flag = [&](const char* name, tcflag_t e, tcflag_t a) {
    if (e != a) out << name << " 0" << e << " became 0" << a << "; ";
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  out << std::dec;
  if (expected.c_line != actual.c_line) out << "c_line differs; ";
  for (std::size_t i = 0; i < NCCS; ++i)
    if (expected.c_cc[i] != actual.c_cc[i])
      out << "c_cc[" << i << "] " << int(expected.c_cc[i]) << " became "
          << int(actual.c_cc[i]) << "; ";
  if (cfgetispeed(&expected) != cfgetispeed(&actual) ||
      cfgetospeed(&expected) != cfgetospeed(&actual))
    out << "speed differs; ";
  // Settings that differ only in padding fail SameBytes yet give "no field differs" here.
  std::string text = out.str();
  return text.empty() ? "no field differs" : text;
}

void ReadAny(const std::vector<Pty*>& terminals, int timeoutMs) {
  std::vector<pollfd> watch;
  for (Pty* pty : terminals)
    if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
  // poll with nothing to watch would just sleep out the timeout.
  if (watch.empty()) return;
  if (poll(watch.data(), watch.size(), timeoutMs) < 0 && errno != EINTR)
    Fail("poll");
  for (Pty* pty : terminals) pty->ReadSome(0);
}

}  // namespace testkit
