/*
 * Runs a built program on pseudo-terminals, so that a test can type to it, read its output and
 * learn how it ended. DoorRun ties the parts together: DoorFolders copies the program into a
 * scratch tree, Pty holds the master side of each terminal, and Process forks the program onto the
 * console's slave. Output reaches the test only when ReadSome moves it into a Pty's buffer, from
 * which the other reads hand out each byte once. Waits therefore keep reading the terminals, and
 * all of them work against a deadline. Failed system calls surface as exceptions carrying the
 * errno text.
 */
#include "tests/platform/e2e/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {
// Reads errno, so it has to come right after the failed call, before anything else can overwrite
// it.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int MillisLeft(SteadyClock::time_point deadline) {
  // Rounded up, so that a patience of a millisecond still polls once.
  auto left = std::chrono::ceil<Millis>(deadline - SteadyClock::now());
  // Zero means the deadline has passed. With 0.4 ms left the result is 1; plain truncation would
  // give 0 and end the wait early.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
}  // namespace

// --- Pty ---

Pty::Pty() {
  // Close-on-exec matters here: a master inherited by the door would keep the pair open, and
  // HangUp in the test would then cause no hang-up.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  const char* name = ptsname(master_);
  if (name == nullptr) Fail("ptsname");
  slavePath_ = name;
  // Non-blocking, so that ReadSome and Type get EAGAIN instead of hanging when the terminal has
  // nothing to give or no room.
  int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

Pty::~Pty() {
  CloseSlave();
  if (master_ >= 0) close(master_);
}

int Pty::slave() {
  if (slave_ < 0) {
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) Fail("open " + slavePath_);
  }
  return slave_;
}

// While the test holds this descriptor the master never reads as ended, so close it before
// ReadToEnd, which would otherwise use up its whole patience. Settings and SetSettings open it
// again through slave().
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
    // May take only part of the bytes; the loop drops what was taken and offers the rest again.
    ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      // The terminal's input is full. Waiting for room here keeps the retry from spinning.
      pollfd ready{master_, POLLOUT, 0};
      poll(&ready, 1, static_cast<int>(kPatience.count()));
      continue;
    }
    if (put < 0) Fail("write to " + slavePath_);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Bytes already in output_ stay readable, but nothing more is fetched: ended_ makes ReadSome
// return before it would poll the closed descriptor.
void Pty::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  ended_ = true;
}

// True says only that the end has not been seen. A timeout or an interrupted poll also gives true
// with nothing added, so callers loop against their own deadline.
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

std::string Pty::ReadThrough(std::string_view marker, Millis patience) {
  auto deadline = SteadyClock::now() + patience;
  std::size_t found;
  // Searches again from consumed_ after every read, so a marker split across two reads is still
  // found.
  while ((found = output_.find(marker, consumed_)) == std::string::npos) {
    int left = MillisLeft(deadline);
    if (left == 0 || !ReadSome(left)) {
      std::string partial = output_.substr(consumed_);
      // A failed wait also uses up what it returns; the next read starts after it.
      consumed_ = output_.size();
      return partial;
    }
  }
  // With "READY\r\nKEY 1" buffered and consumed_ at 0, the marker "READY\r\n" gives end 7: seven
  // bytes are returned and "KEY 1" waits for the next read.
  std::size_t end = found + marker.size();
  std::string through = output_.substr(consumed_, end - consumed_);
  consumed_ = end;
  return through;
}

bool Pty::WaitFor(std::string_view text, Millis patience) {
  std::string got = ReadThrough(text, patience);
  // ReadThrough returns partial output on failure, and that cannot contain the text, so ending in
  // it proves success. The size test keeps the subtraction from wrapping below zero.
  return got.size() >= text.size() &&
         std::string_view(got).substr(got.size() - text.size()) == text;
}

std::string Pty::ReadToEnd(Millis patience) {
  auto deadline = SteadyClock::now() + patience;
  while (!ended_) {
    int left = MillisLeft(deadline);
    if (left == 0) break;
    ReadSome(left);
  }
  std::string rest = output_.substr(consumed_);
  consumed_ = output_.size();
  return rest;
}

void Pty::ReadFor(Millis duration) {
  auto deadline = SteadyClock::now() + duration;
  int left;
  while ((left = MillisLeft(deadline)) > 0)
    if (!ReadSome(left)) break;
}

bool SameBytes(const termios& a, const termios& b) {
  // Comparing raw bytes works because Settings zeroes the structure before filling it.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

termios SysopSettings(Pty& terminal) {
  // Changes a copy only; the terminal keeps its settings until the caller passes the result to
  // SetSettings.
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
    // The leading 0 marks octal: a flag word going from 012 to 02 reads "c_lflag 012 became 02; ".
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
  std::string text = out.str();
  return text.empty() ? "no field differs" : text;
}

// --- DoorFolders ---

DoorFolders::DoorFolders(const fs::path& program) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so afterwards pattern is
  // the path of the new directory.
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/door-e2e.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
  root_ = pattern;
  door_ = root_ / "door";
  node_ = root_ / "node";
  fs::create_directory(door_);
  fs::create_directory(node_);
  program_ = door_ / program.filename();
  fs::copy_file(program, program_);
  fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add);
}

DoorFolders::~DoorFolders() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void DoorFolders::WriteFile(const fs::path& path,
                            std::string_view bytes) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void DoorFolders::WriteDropFiles(std::string_view dorInfoName) const {
  // Eleven lines as a BBS writes them; line 4 names the caller's port.
  WriteFile(node_ / std::string(dorInfoName),
            "Test BBS\r\nSysop\r\nOfTest\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\n"
            "Caller\r\nOne\r\nSomewhere\r\n1\r\n100\r\n");
  WriteFile(node_ / "EXITINFO.BBS", std::string(2363, '\0'));
}

// --- Process ---

std::string Ending::Describe() const {
  if (exited) return "exit code " + std::to_string(code);
  return "killed by signal " + std::to_string(signal) + " (" +
         strsignal(signal) + ")";
}

Process::Process(const std::vector<std::string>& command,
                 const fs::path& directory, Pty& terminal,
                 const StandardFiles& standard) {
  // Everything the child needs is made before fork: after it, the child
  // calls only what is safe there.
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which live until the child's execv has used them.
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::string dir = directory.string();
  std::string slavePath = terminal.slavePath();

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // The test runner may ignore or block signals; the door starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTTOU, SIGTTIN})
      signal(sig, SIG_DFL);
    // Only a session leader can take a controlling terminal, so this must precede the TIOCSCTTY
    // request.
    setsid();
    // Opened without O_CLOEXEC: if fd were already 0, 1 or 2, dup2 onto itself would leave that
    // flag set and execv would close the descriptor.
    int fd = open(slavePath.c_str(), O_RDWR);
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    // Runs after the slave is on 0 to 2, so kTerminal entries need no action. dup2 also clears
    // close-on-exec on the copy, so the test's own descriptor may carry that flag.
    for (int n = 0; n <= 2; ++n) {
      if (standard.fd[n] == StandardFiles::kClosed) close(n);
      else if (standard.fd[n] >= 0) dup2(standard.fd[n], n);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    // No PATH search takes place, and a relative command[0] is looked up from the new directory.
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test runner. A failed start
    // thus shows as exit code 127, or 126 for the earlier steps.
    _exit(127);
  }
  // This descriptor becomes readable when the process ends, so one poll can watch for the end and
  // for terminal output together.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) Fail("pidfd_open");
}

Process::~Process() {
  // No stored ending means the child was not reaped yet, so pid_ is still its own. After reaping,
  // the number could belong to another process and must not be killed.
  if (!ending_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

void Process::Signal(int signal) { kill(pid_, signal); }

// An empty result leaves the process running, and the wait can be repeated. Once the end is known,
// later calls return the stored ending without another waitpid.
std::optional<Ending> Process::WaitForEnd(std::vector<Pty*> terminals,
                                          Millis patience) {
  auto deadline = SteadyClock::now() + patience;
  while (!ending_) {
    std::vector<pollfd> watch{{pidfd_, POLLIN, 0}};
    // Ended terminals are left out, since a hung-up master would make every poll return at once.
    // The pidfd stays at index 0, which the check below relies on.
    for (Pty* pty : terminals)
      if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
    int left = MillisLeft(deadline);
    if (left == 0) return std::nullopt;
    if (poll(watch.data(), watch.size(), left) < 0 && errno != EINTR)
      Fail("poll");
    for (Pty* pty : terminals) pty->ReadSome(0);
    if (watch[0].revents & POLLIN) {
      int status = 0;
      if (waitpid(pid_, &status, 0) != pid_) Fail("waitpid");
      Ending ending;
      ending.exited = WIFEXITED(status);
      ending.code = ending.exited ? WEXITSTATUS(status) : 0;
      ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      ending_ = ending;
    }
  }
  return ending_;
}

std::chrono::duration<double> Process::CpuTime() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks; the fields after it start with
  // the state (field 3); utime and stime are fields 14 and 15.
  std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) throw std::runtime_error("no /proc stat");
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string skip;
  // Skips the eleven fields 3 to 13, so the next number read is field 14.
  for (int field = 3; field < 14; ++field) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  // At 100 ticks per second, utime 7 and stime 3 make 0.1 seconds.
  return std::chrono::duration<double>(static_cast<double>(utime + stime) /
                                       ticksPerSecond);
}

// --- Code page 437 ---

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  // Text that does not decode yields an empty string, not a row of question marks.
  for (char32_t c : cp437::DecodeUtf8(text).value_or(std::vector<char32_t>{}))
    bytes += static_cast<char>(cp437::ByteOf(c).value_or('?'));
  return bytes;
}

// --- DoorRun ---

DoorRun::DoorRun(const fs::path& program) : folders(program) {}

void DoorRun::StartLocal(const std::vector<std::string>& more) {
  std::vector<std::string> command{folders.program().string(), "!"};
  command.insert(command.end(), more.begin(), more.end());
  door = std::make_unique<Process>(command, folders.node(), console, standard);
}

void DoorRun::StartRemote(std::string_view dorInfoName,
                          const std::vector<std::string>& more,
                          const std::vector<std::string>& wrapper) {
  if (!caller) caller = std::make_unique<Pty>();
  folders.WriteDropFiles(dorInfoName);
  // Must exist before the program starts. Creating it throws if COM1 is already there, so a
  // DoorRun can start remotely only once.
  fs::create_symlink(caller->slavePath(), folders.door() / "COM1");
  // With a wrapper, its first word becomes the file to execute and so must be a path.
  std::vector<std::string> command = wrapper;
  command.push_back(folders.program().string());
  command.push_back("1");
  command.insert(command.end(), more.begin(), more.end());
  door = std::make_unique<Process>(command, folders.node(), console, standard);
}

// Needs a started door. The caller's terminal exists only in a remote run or when the test made
// it.
std::optional<Ending> DoorRun::WaitForEnd(Millis patience) {
  std::vector<Pty*> terminals{&console};
  if (caller) terminals.push_back(caller.get());
  return door->WaitForEnd(terminals, patience);
}

std::string DoorRun::DescribeEnd(Millis patience) {
  std::optional<Ending> ending = WaitForEnd(patience);
  return ending ? ending->Describe() : "no end";
}

ProbeRun::ProbeRun() : DoorRun(DOORKIT_PROBE_PATH) {}

void ReadAny(const std::vector<Pty*>& terminals, int timeoutMs) {
  std::vector<pollfd> watch;
  for (Pty* pty : terminals)
    if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
  // With no terminal left, poll would merely sleep through the timeout.
  if (watch.empty()) return;
  if (poll(watch.data(), watch.size(), timeoutMs) < 0 && errno != EINTR)
    Fail("poll");
  for (Pty* pty : terminals) pty->ReadSome(0);
}

// --- the rest ---

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory: ":/usr/bin" tries "./name" first.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

}  // namespace e2e
