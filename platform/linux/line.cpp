#include "platform/linux/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/linux/files.h"
#include "platform/linux/io.h"
#include "platform/linux/restore.h"
#include "platform/pc_keys.h"

namespace platform {

namespace {
constexpr std::size_t kReadBlock = 4096;
constexpr int kDrainStepMs = 10;
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLRDHUP;
constexpr std::int64_t kNotFull = -1;

// A device as the sysop set it up: a COMn link with what it points to.
std::string DeviceNamed(const std::string& path) {
  char target[PATH_MAX];
  ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
    return path;
  return path + " -> " + std::string(target, static_cast<std::size_t>(length));
}

// Raw 8-bit: no echo, no line editing, no signal keys, no CR/NL or other
// translation either way, no XON/XOFF. Left as they were: the speed, and
// CLOCAL and CRTSCTS, which belong to how the BBS set up its modem. The
// carrier is read from the modem-status bits whatever CLOCAL says, so the
// door needs no change there; clearing CLOCAL on a line the BBS keeps with
// it set would make the kernel hang the line up at a carrier drop for every
// process that has it open, the BBS included, and a pseudo-terminal ignores
// it anyway. HUPCL is cleared so that no close, ours or a later one, hangs
// up.
termios RawLineSettings(termios settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                        ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~(CSIZE | PARENB | HUPCL);
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void SleepMs(int ms) {
  timespec pause{0, static_cast<long>(ms) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
  }
}
}  // namespace

LinuxLine::LinuxLine(std::string programDirectory)
    : programDirectory_(std::move(programDirectory)) {
  transmit_.reserve(kBufferSize);
  pending_.reserve(kBufferSize);
}

LinuxLine::~LinuxLine() {
  if (fd_ < 0) return;
  RestoreSettings();
  GiveBackInherited();
  close(fd_);
  linux_restore::ForgetLine();
}

std::string LinuxLine::DeviceFor(std::uint16_t port) const {
  std::string name = "COM" + std::to_string(port + 1);
  for (const std::string& directory : {std::string("."), programDirectory_}) {
    if (directory.empty()) continue;
    std::string path;
    bool exists = false;
    if (LinuxFiles(directory).Resolve(name, &path, &exists) == kOk && exists)
      return path;
  }
  return "/dev/ttyS" + std::to_string(port);
}

std::uint16_t LinuxLine::Open(std::uint16_t port) {
  // Opening again first releases the port that is open, as a FOSSIL
  // driver re-initialises.
  if (fd_ >= 0) Close(port_);
  openFault_ = {};
  if (port >= kPorts || localRun_) return 0;
  int fd = -1;
  std::string device;
  if (inherited_) {
    device = "descriptor " + std::to_string(*inherited_);
    fd = OpenInherited();
  } else {
    device = DeviceFor(port);
    fd = linux_io::RetryOnInterrupt([&] {
      return open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
  }
  if (fd < 0) {
    // What the sysop needs to mend it: the device (a dangling COMn link
    // names its own path) and why the system refused it.
    int err = errno;
    openFault_ = {inherited_ ? device : DeviceNamed(device), std::strerror(err),
                  DosErrorFor(err, FileOperation::kOpen)};
    return 0;
  }
  fd_ = fd;
  port_ = port;
  hungUp_ = false;
  lookForInput_ = true;
  transmit_.clear();
  pending_.clear();
  received_.clear();
  utf8In_.Finish();
  lineEnds_.Reset();
  isTerminal_ = tcgetattr(fd_, &saved_) == 0;
  if (isTerminal_) {
    // A device the door opened itself goes back with HUPCL cleared, so
    // that no close, ours or a later one, hangs up. A line the BBS handed
    // on is the BBS's: it goes back exactly as the BBS left it, HUPCL
    // included, for the BBS's own close at its logoff; the door's close of
    // its copy is not the line's last while the BBS holds the line.
    if (!usingInherited_) saved_.c_cflag &= ~HUPCL;
    linux_restore::RememberLine(fd_, saved_);
    settingsRestored_ = false;
    linux_restore::SetTerminal(fd_, RawLineSettings(saved_));
  }
  // A pseudo-terminal or a socket has no modem-status bits; a serial
  // device (even one without a modem behind it) has.
  int bits = 0;
  modemLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  return kOpenedAnswer;
}

void LinuxLine::Close(std::uint16_t port) {
  if (!IsOpen(port)) return;
  Release();
  close(fd_);
  fd_ = -1;
  linux_restore::ForgetLine();
  // The BBS's descriptor is given back: its number may soon be another
  // file's, which a later Open must not take for the caller.
  if (usingInherited_) inherited_ = -1;
  usingInherited_ = false;
}

void LinuxLine::EndRun() {
  if (fd_ >= 0) Release();
}

void LinuxLine::Release() {
  std::int64_t deadline = linux_io::MonotonicMs() + kDrainLimitMs;
  WriteOutUntil(deadline);
  Drain(deadline);
  RestoreSettings();
  GiveBackInherited();
}

bool LinuxLine::CarrierPresent(std::uint16_t port) {
  if (!IsOpen(port) || hungUp_) return false;
  if (modemLines_) return CarrierBit();
  // Without modem-status bits: what the line's traffic last showed (see
  // the header).
  return true;
}

bool LinuxLine::CharWaiting(std::uint16_t port) {
  if (!IsOpen(port)) return false;
  if (received_.empty()) {
    if (lookForInput_) {
      ReadAhead();
    } else if (utf8In_.Holding()) {
      // Nothing more came: a lead byte whose grace is over goes.
      utf8In_.Advance(linux_io::MonotonicMs());
    }
  }
  return !received_.empty();
}

std::uint8_t LinuxLine::Receive(std::uint16_t port) {
  if (!IsOpen(port)) return 0;
  if (received_.empty()) WriteOut();
  while (received_.empty()) {
    if (hungUp_ || (modemLines_ && !CarrierBit())) return 0;
    if (!lookForInput_) AwaitCaller(modemLines_ ? kCarrierWatchMs : -1);
    if (lookForInput_) ReadAhead();
  }
  std::uint8_t byte = received_.front();
  received_.pop_front();
  return byte;
}

void LinuxLine::Send(std::uint16_t port, std::uint8_t byte) {
  if (!IsOpen(port) || hungUp_ || heldPastLimit_) return;
  pending_.push_back(byte);
  if (pending_.size() >= kBufferSize) WriteOut();
}

void LinuxLine::WriteOut() {
  if (fd_ >= 0) WriteOutUntil(std::nullopt);
}

int LinuxLine::WatchFd() const { return fd_ >= 0 && !hungUp_ ? fd_ : -1; }

bool LinuxLine::CallerGone() {
  if (fd_ < 0) return false;
  return hungUp_ || (modemLines_ && !CarrierBit());
}

void LinuxLine::TakeWaitEvents(short events, Watched watched) {
  if (fd_ < 0) return;
  if (events & kHangUpEvents) {
    LineLost();
    return;
  }
  lookForInput_ = watched == Watched::kHangUpOnly || (events & POLLIN) != 0;
}

void LinuxLine::AwaitCaller(int timeoutMs) {
  if (WatchFd() < 0) return;
  TakeWaitEvents(linux_io::WaitFor(fd_, POLLIN | POLLRDHUP, timeoutMs),
                 Watched::kInputToo);
}

void LinuxLine::ReadAhead() {
  if (hungUp_) return;
  std::uint8_t block[kReadBlock];
  ssize_t got =
      linux_io::RetryOnInterrupt([&] { return read(fd_, block, sizeof block); });
  if (got > 0) {
    bytesReceived_ += static_cast<std::uint64_t>(got);
    // A read that filled its block may have left more behind.
    lookForInput_ = static_cast<std::size_t>(got) == sizeof block;
    // Telnet's commands come out first (on a socket); then a UTF-8
    // character becomes its code page 437 byte; then telnet's CR NUL and
    // CR LF become one CR and DEL becomes Backspace; every other byte
    // passes unchanged.
    std::uint8_t* typed = block;
    std::size_t count = TakeIn(block, static_cast<std::size_t>(got), &typed);
    std::size_t kept =
        utf8In_.FeedInPlace(typed, count, linux_io::MonotonicMs());
    for (std::size_t i = 0; i < kept; ++i)
      if (!lineEnds_.Swallows(typed[i]))
        received_.push_back(typed[i] == kTerminalBackspace ? kBackspaceKey
                                                        : typed[i]);
    // A client's requests are answered in the transmit buffer; a client
    // that keeps asking must not make it grow without end.
    if (transmit_.size() >= kBufferSize) WriteOut();
  } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    lookForInput_ = false;
    // Nothing more came: a lead byte whose grace is over goes.
    if (utf8In_.Holding()) utf8In_.Advance(linux_io::MonotonicMs());
  } else {
    // End of file from a socket, EIO from a pseudo-terminal whose other
    // side closed, 0 from a tty the kernel hung up.
    LineLost();
  }
}

bool LinuxLine::CarrierBit() {
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    // A tty the kernel hung up answers EIO to everything.
    LineLost();
    return false;
  }
  return (bits & TIOCM_CD) != 0;
}

void LinuxLine::WriteOutUntil(std::optional<std::int64_t> deadlineMs) {
  if (MovePending(deadlineMs)) WriteTransmit(deadlineMs);
  transmit_.clear();
}

bool LinuxLine::MovePending(std::optional<std::int64_t> deadlineMs) {
  bool written = true;
  for (std::size_t taken = 0; taken < pending_.size();) {
    taken += PutOut(pending_.data() + taken, pending_.size() - taken);
    if (taken < pending_.size() && !WriteTransmit(deadlineMs)) {
      written = false;
      break;
    }
  }
  pending_.clear();
  return written;
}

bool LinuxLine::WriteTransmit(std::optional<std::int64_t> deadlineMs) {
  std::size_t done = 0;
  // Since when the line has taken nothing, read once it is found full.
  std::int64_t fullSinceMs = kNotFull;
  while (done < transmit_.size() && !hungUp_ && !heldPastLimit_) {
    ssize_t put = WriteSome(transmit_.data() + done, transmit_.size() - done);
    ++writeCalls_;
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      fullSinceMs = kNotFull;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (fullSinceMs == kNotFull) fullSinceMs = linux_io::MonotonicMs();
      std::optional<int> timeout = RoomWait(deadlineMs, fullSinceMs);
      if (!timeout) break;
      short events = linux_io::WaitFor(fd_, POLLOUT | POLLRDHUP, *timeout);
      TakeWaitEvents(events, Watched::kHangUpOnly);
      if (events == 0 && modemLines_ && !CarrierBit()) break;
      continue;
    }
    // EIO or EPIPE: the other side has gone.
    LineLost();
  }
  bool written = done == transmit_.size() && !hungUp_;
  transmit_.clear();
  return written;
}

std::optional<int> LinuxLine::RoomWait(std::optional<std::int64_t> deadlineMs,
                                       std::int64_t fullSinceMs) {
  // The end of the run has a bound of its own; every other write keeps the
  // visit's limits.
  std::optional<std::int64_t> until = deadlineMs;
  if (!until && limits_ != nullptr) until = limits_->WriteDeadline(fullSinceMs);
  int timeout = -1;
  if (until) {
    std::int64_t now = linux_io::MonotonicMs();
    timeout = linux_io::TimeoutUntil(*until, now);
    if (timeout == 0) {
      if (!deadlineMs) {
        heldPastLimit_ = true;
        limits_->WriteGaveUp(fullSinceMs, now);
      }
      return std::nullopt;
    }
  }
  // A carrier drop on a line that ignores modem status wakes nothing: look
  // at the bit now and then.
  if (modemLines_)
    timeout = timeout < 0 ? kCarrierWatchMs : std::min(timeout, kCarrierWatchMs);
  return timeout;
}

void LinuxLine::Drain(std::int64_t deadlineMs) {
  if (!isTerminal_ || hungUp_) return;
  // tcdrain would wait without limit on a line held up by flow control.
  // A caller who stopped reading is not waited for at all.
  int queued = 0;
  while (!heldPastLimit_ && ioctl(fd_, TIOCOUTQ, &queued) == 0 &&
         queued > 0 && linux_io::MonotonicMs() < deadlineMs)
    SleepMs(kDrainStepMs);
  // What is still queued is dropped, so that closing does not wait for it.
  if (heldPastLimit_ || queued > 0) tcflush(fd_, TCOFLUSH);
}

void LinuxLine::RestoreSettings() {
  if (!isTerminal_ || settingsRestored_) return;
  linux_restore::SetTerminal(fd_, saved_);
  settingsRestored_ = true;
}

void LinuxLine::LineLost() {
  hungUp_ = true;
  transmit_.clear();
  pending_.clear();
}

}  // namespace platform
