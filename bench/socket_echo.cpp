// The reference program of the key latency on a socket: hands every byte
// that comes on an inherited TCP socket straight back on it, and does
// nothing else (no telnet: the keys the benchmark types hold no 0FFh).
//
//   bench-socket-echo DESCRIPTOR
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = std::atoi(argv[1]);
  unsigned char block[256];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = send(fd, block + done, static_cast<size_t>(got - done),
                         MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return 1;
      done += put;
    }
  }
}
