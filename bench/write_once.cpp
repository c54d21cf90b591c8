// The reference program of the start-up figure: reads a file and writes
// all of it to standard output in one write, then waits, as the door does
// at its menu, until its terminal hangs up.
//
//   bench-write-once FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr size_t kMostBytes = 1 << 20;
unsigned char contents[kMostBytes];
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  size_t size = 0;
  while (size < kMostBytes) {
    ssize_t got = read(fd, contents + size, kMostBytes - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 2;
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  if (write(STDOUT_FILENO, contents, size) != static_cast<ssize_t>(size))
    return 1;
  for (;;) {
    unsigned char key;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  return 0;
}
