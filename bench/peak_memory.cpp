// Runs a program and notes its peak resident memory, as wait4 reports it.
//
//   bench-peak-memory REPORT PROGRAM [ARGUMENT...]
//
// The program inherits standard input, output and error, the controlling
// terminal and the current directory. Once it has ended, REPORT holds one
// line: the peak resident set in KiB (ru_maxrss) and how it ended ("exit N"
// or "signal N"). The wrapper ends with the program's exit code, and
// outlives a hang-up of the terminal so that it can write the report.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REPORT PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  // A hang-up of the terminal is for the program; the wrapper stays to
  // write the report.
  signal(SIGHUP, SIG_IGN);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  if (WIFEXITED(status))
    std::fprintf(report, "%ld exit %d\n", usage.ru_maxrss, WEXITSTATUS(status));
  else
    std::fprintf(report, "%ld signal %d\n", usage.ru_maxrss, WTERMSIG(status));
  std::fclose(report);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
