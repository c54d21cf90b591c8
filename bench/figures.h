// The thirteen figures of the door's behaviour on Linux, each measured on
// the built listdoor binary over pseudo-terminals, or as a socket door over
// a loopback TCP socket, beside a reference program measured in the same
// run. The timed ones that compare the two run in rounds and judge the
// median round; the system calls are counted under strace.
#pragma once

#include <string>
#include <vector>

namespace bench {

// One line of the results table.
struct Row {
  std::string figure;
  std::string door;
  std::string reference;
  std::string target;
  bool met = false;
};

// 1. CPU time and wake-ups while the door waits at its menu, beside a loop
//    that polls its input without pausing.
std::vector<Row> IdleFigure();
// 2. From a cursor key sent by the caller to the last byte of the redrawn
//    menu items, beside a program that echoes each byte.
std::vector<Row> KeyLatencyFigure();
// 3. From the start of the program to the last byte of the first complete
//    interactive screen, beside a program that writes those bytes at once.
std::vector<Row> StartUpFigure();
// 4. The rate at which a 64 KiB screen file reaches the caller, beside cat.
std::vector<Row> OutputRateFigure();
// 5. System calls per byte of that screen file while it is typed.
std::vector<Row> SystemCallFigure();
// 6. The two fades of the exit sequence on the caller's terminal, beside
//    the 140 retraces they count.
std::vector<Row> FadeFigure();
// 7. The peak resident memory of a whole visit, beside a bare program's.
std::vector<Row> MemoryFigure();
// 8. With --utf8 on the caller's line: the rate of figure 4 beside the rate
//    without, the system calls of figure 5, and the key latency of figure 2.
std::vector<Row> Utf8Figure();
// 9. Figure 1 with the door as a socket door (DOOR32.SYS, a TCP socket on
//    loopback), beside the polling loop on a socket.
std::vector<Row> SocketIdleFigure();
// 10. Figure 2 on a socket, beside a program that echoes each byte on one.
std::vector<Row> SocketKeyLatencyFigure();
// 11. Figures 4 and 5 on a socket, beside cat into one.
std::vector<Row> SocketOutputFigure();
// 12. The system calls of one cursor key at the menu, counted under strace:
//     a caller on a pseudo-terminal line, a caller on a socket, the local
//     keyboard; beside the echo programs'.
std::vector<Row> KeyCallFigure();
// 13. The system calls from the start of the program to its first write of
//     the screen, counted under strace, beside the one-write program's.
std::vector<Row> StartCallFigure();

}  // namespace bench
