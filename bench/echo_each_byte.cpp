// The reference program of the key latency: hands every byte its terminal
// sends straight back, and does nothing else. Its terminal is put in raw
// mode by whoever starts it.
#include <unistd.h>

#include <cerrno>

int main() {
  unsigned char block[256];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = write(STDOUT_FILENO, block + done,
                          static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return 1;
      done += put;
    }
  }
}
