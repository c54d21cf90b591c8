// The reference program of the idle figure: waits for its input the way a
// DOS door waits for a key, by asking again and again without ever pausing.
// It writes one "+" once it has started, so that the measurement begins
// when the loop runs, and ends when its terminal hangs up.
#include <poll.h>
#include <unistd.h>

int main() {
  if (write(STDOUT_FILENO, "+", 1) != 1) return 1;
  unsigned char block[64];
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) continue;
    if (input.revents & (POLLHUP | POLLERR)) return 0;
    if (read(STDIN_FILENO, block, sizeof block) <= 0) return 0;
  }
}
