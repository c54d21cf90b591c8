#include "platform/linux/restore.h"

#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/linux/io.h"
#include "platform/linux/log.h"

namespace platform::linux_restore {

namespace {

// Settings a handler may put back. The fields are written before `valid`
// is set, with a signal fence between, so a handler never sees half.
struct Saved {
  volatile sig_atomic_t valid = 0;
  int fd = -1;
  termios settings{};
};

Saved localTerminal;
Saved line;
// The inherited line's status flags (RememberLineFlags).
volatile sig_atomic_t lineFlagsValid = 0;
int lineFlagsFd = -1;
int lineFlags = 0;
// The door turned Nagle's delay off on the inherited socket (the host had
// it on): a handler turns it back on.
volatile sig_atomic_t lineNoDelaySet = 0;
volatile sig_atomic_t cursorShapeSet = 0;

constexpr char kDefaultCursorShape[] = "\x1b[0 q";
constexpr int kExitHungUp = 0;
constexpr int kExitInterrupted = 255;

// Every signal whose default action ends the process, apart from SIGPIPE
// and SIGXFSZ (ignored) and SIGKILL (which nothing can catch). Whoever
// sends one of these means the door to end, so the terminal is put back
// first. The ones a BBS sends, and the crash signals (which cannot wait),
// have their handlers from the start; the others, with the real-time
// signals, are held blocked until the first screen has left (see
// InstallRemainingHandlers), so that their forty-odd sigaction calls do
// not delay it.
constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kRemainingSignals[] = {SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
                                     SIGPROF, SIGXCPU,   SIGIO,   SIGPWR,
                                     SIGSYS,  SIGSTKFLT, SIGTRAP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The signals held blocked until InstallRemainingHandlers.
sigset_t remainingSignals;
bool remainingHeld = false;

// The temporary file of a save under way (see HoldTemporary).
char temporaryName[PATH_MAX];
volatile sig_atomic_t temporaryHeld = 0;

// A stack of its own for the handlers, so that a stack overflow still
// restores the terminal.
alignas(16) unsigned char handlerStack[64 * 1024];

void Remember(Saved& saved, int fd, const termios& settings) {
  saved.valid = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved.fd = fd;
  saved.settings = settings;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved.valid = 1;
}

void PutBack(const Saved& saved) {
  if (saved.valid) SetTerminal(saved.fd, saved.settings);
}

// The cursor-shape reset, only when the console takes it now: a console
// that stopped draining must not hold the handler (every signal is
// blocked while it runs). Standard output is non-blocking where it could
// block (see MakeConsoleNonBlocking); the poll covers a console where
// that could not be done, such as a pipe the door shares.
void WriteCursorResetIfTaken() {
  // WaitFor allocates nothing, and with no time to wait its retry after a
  // signal returns at once.
  if (!(linux_io::WaitFor(STDOUT_FILENO, POLLOUT, 0) & POLLOUT)) return;
  ssize_t ignored =
      write(STDOUT_FILENO, kDefaultCursorShape, sizeof kDefaultCursorShape - 1);
  (void)ignored;
}

// Only async-signal-safe calls: tcsetattr, sigprocmask, fcntl, setsockopt,
// poll, write, unlink (and, for the log line, open, fstat, nanosleep, close).
void PutEverythingBack() {
  PutBack(localTerminal);
  PutBack(line);
  if (lineFlagsValid) fcntl(lineFlagsFd, F_SETFL, lineFlags);
  if (lineFlagsValid && lineNoDelaySet) {
    int off = 0;
    setsockopt(lineFlagsFd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  }
  if (cursorShapeSet) WriteCursorResetIfTaken();
  if (temporaryHeld) unlink(temporaryName);
}

// What waits in the transmit buffers is not written out here: a handler
// may have interrupted a write into them.
void OnSignal(int signalNumber) {
  int savedErrno = errno;
  PutEverythingBack();
  // The sysop's only trace of it once the BBS has cleared the screen.
  linux_log::AppendSignalEnding(signalNumber);
  if (signalNumber == SIGHUP) _exit(kExitHungUp);
  if (signalNumber == SIGINT) _exit(kExitInterrupted);
  // The signal stays blocked until the handler returns; it is then taken
  // with its default action (a crash signal from a fault also comes back
  // when the faulting instruction runs again).
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  errno = savedErrno;
}

void Handle(int signalNumber) {
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

bool SetTerminal(int fd, const termios& settings) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  int result = linux_io::RetryOnInterrupt(
      [&] { return tcsetattr(fd, TCSANOW, &settings); });
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result == 0;
}

void InstallHandlers() {
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit then makes the write fail with EFBIG, which the save
  // reports, keeping the old list, instead of killing the door mid-save.
  signal(SIGXFSZ, SIG_IGN);
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  sigaltstack(&stack, nullptr);
  for (int signalNumber : kEndingSignals) Handle(signalNumber);
  for (int signalNumber : kCrashSignals) Handle(signalNumber);
  // One call holds the rest: a signal among them that comes before their
  // handlers waits, and is taken by its handler once they are in.
  sigemptyset(&remainingSignals);
  for (int signalNumber : kRemainingSignals)
    sigaddset(&remainingSignals, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&remainingSignals, signalNumber);
  sigprocmask(SIG_BLOCK, &remainingSignals, nullptr);
  remainingHeld = true;
}

void InstallRemainingHandlers() {
  if (!remainingHeld) return;
  remainingHeld = false;
  // Called right after a write, whose errno the caller reads next.
  int savedErrno = errno;
  for (int signalNumber : kRemainingSignals) Handle(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    Handle(signalNumber);
  sigprocmask(SIG_UNBLOCK, &remainingSignals, nullptr);
  errno = savedErrno;
}

std::optional<termios> MakeLocalTerminalRaw(int fd) {
  termios old{};
  if (tcgetattr(fd, &old) != 0) return std::nullopt;
  // Remembered before the change, so that a signal in between restores.
  Remember(localTerminal, fd, old);
  termios raw = old;
  // No echo, no line editing, no signal keys (Ctrl-C arrives as byte 3),
  // no flow control, no CR/NL translation in either direction: the door's
  // bytes reach the screen unchanged.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                   BRKINT | PARMRK);
  raw.c_oflag &= ~OPOST;
  // Reads block until one byte; the keyboard reads only after poll found
  // input, so a read of 0 bytes means the end of input, never "nothing yet"
  // (which VMIN 0 would make it). O_NONBLOCK is not used: it would belong to
  // the open file the shell shares with the door and outlive the run.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!SetTerminal(fd, raw)) {
    localTerminal.valid = 0;
    return std::nullopt;
  }
  return old;
}

void RestoreLocalTerminal() { PutBack(localTerminal); }

void RememberLine(int fd, const termios& settings) {
  Remember(line, fd, settings);
}

void ForgetLine() { line.valid = 0; }

void RememberLineFlags(int fd, int flags) {
  lineFlagsValid = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineFlagsFd = fd;
  lineFlags = flags;
  lineNoDelaySet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineFlagsValid = 1;
}

void NoteLineNoDelaySet() { lineNoDelaySet = 1; }

void ForgetLineFlags() {
  lineFlagsValid = 0;
  lineNoDelaySet = 0;
}

void NoteCursorShapeSet() { cursorShapeSet = 1; }

char* HoldTemporary(const std::string& pattern) {
  temporaryHeld = 0;
  if (pattern.size() >= sizeof temporaryName) return nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pattern.copy(temporaryName, pattern.size());
  temporaryName[pattern.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporaryHeld = 1;
  return temporaryName;
}

void ReleaseTemporary() { temporaryHeld = 0; }

}  // namespace platform::linux_restore
