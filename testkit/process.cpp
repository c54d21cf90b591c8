/*
 * Runs a program as a child on the slave of a pseudo-terminal and reports how it ended. The
 * constructor forks, and the child sets up signals, session, terminal and descriptors in that
 * order before execv; the parent keeps the pid and a pidfd. WaitForEnd polls the pidfd along with
 * the terminals, reaps the child and stores the result in ending_, which tells the destructor
 * whether a child is left to kill. State and CpuTime read /proc instead.
 */
#include "testkit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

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
    // Blocked and ignored signals survive execv, so both are reset here.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTTOU, SIGTTIN})
      signal(sig, SIG_DFL);
    // A new session has no controlling terminal yet, which TIOCSCTTY requires before it can give
    // it this one.
    setsid();
    int fd = open(slavePath.c_str(), O_RDWR);
    // _exit skips the exit handlers and stdio buffers copied from the test; 126 and 127 reach it
    // as ordinary exit codes.
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    // kTerminal matches neither branch and keeps the slave: {kTerminal, 7, kClosed} leaves 0 on
    // the terminal, makes 1 a copy of 7 and closes 2.
    for (int n = 0; n <= 2; ++n) {
      if (standard.fd[n] == StandardFiles::kClosed) close(n);
      else if (standard.fd[n] >= 0) dup2(standard.fd[n], n);
    }
    // dup2 onto the same number does nothing and would leave close-on-exec set, so that flag is
    // cleared by hand; a real copy starts without it.
    for (const auto& [from, to] : standard.handedOn) {
      if (from == to) fcntl(to, F_SETFD, 0);
      else dup2(from, to);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) Fail("pidfd_open");
}

Process::~Process() {
  // With ending_ set the child is already reaped, and its number may belong to another process.
  if (!ending_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

void Process::Signal(int signal) { kill(pid_, signal); }

std::optional<Ending> Process::WaitForEnd(std::vector<Pty*> terminals,
                                          Millis patience) {
  auto step = [&](int left) {
    std::vector<pollfd> watch{{pidfd_, POLLIN, 0}};
    for (Pty* pty : terminals)
      if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
    if (poll(watch.data(), watch.size(), left) < 0 && errno != EINTR)
      Fail("poll");
    // Takes at most one block per terminal, so output may remain after the end for Pty::ReadToEnd.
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
  };
  PumpUntil([&] { return ending_.has_value(); }, patience, step);
  return ending_;
}

namespace {

// The fields of /proc/<pid>/stat after the name, from the state (field 3)
// on; the name in parentheses may hold blanks.
std::istringstream StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The last ')' ends the name even if the name holds one: "42 (a) b) S 1" leaves " S 1". A
  // missing file reads as empty and throws.
  std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) throw std::runtime_error("no /proc stat");
  return std::istringstream(stat.substr(nameEnd + 1));
}

}  // namespace

char Process::State() const {
  char state = 0;
  StatFields(pid_) >> state;
  return state;
}

std::chrono::duration<double> Process::CpuTime() const {
  // utime and stime are fields 14 and 15.
  std::istringstream fields = StatFields(pid_);
  std::string skip;
  // Skips fields 3 to 13, eleven words, so the next read is field 14.
  for (int field = 3; field < 14; ++field) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  return std::chrono::duration<double>(static_cast<double>(utime + stime) /
                                       ticksPerSecond);
}

// --- finding a program ---

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    std::size_t colon = dirs.find(':');
    // For the last entry colon is npos and substr takes all that is left; "/a::/b" tries /a, the
    // current directory, then /b.
    std::string dir(dirs.substr(0, colon));
    // An empty entry of PATH is the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace testkit
