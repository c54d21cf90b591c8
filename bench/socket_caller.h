// A caller on a loopback TCP socket, for the figures of the door as a
// socket door: a host of the benchmarks' own accepts the caller and
// negotiates as a BBS does (testkit/telnet_host.h), then hands its socket
// to the program under test, the door or a reference program.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/arrivals.h"
#include "testkit/telnet_host.h"

namespace bench {

// The number the socket has in the program under test: not 0, 1 or 2, as
// BBS packages hand it on.
inline constexpr int kDoorSocket = 7;

// A caller connected through the host: the host has accepted it and the
// two have negotiated binary, echo and suppress-go-ahead. The host's socket
// is the one to hand on; it is closed at the end.
class SocketSession {
 public:
  SocketSession();
  ~SocketSession();
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;

  int hostSocket() const { return hostSocket_; }
  testkit::TelnetCaller& caller() { return *caller_; }

 private:
  testkit::TelnetListener listener_;
  std::unique_ptr<testkit::TelnetCaller> caller_;
  int hostSocket_ = -1;
};

// A DOOR32.SYS for a caller on the socket kDoorSocket, node 1, CR LF ended.
std::string Door32ForSocket();

// Arrivals (arrivals.h) for what the caller's telnet client receives: the
// door's data with telnet's commands taken out. Pseudo-terminals read
// alongside (the sysop's console) keep the program from blocking on them.
class SocketArrivals {
 public:
  explicit SocketArrivals(testkit::TelnetCaller& watched,
                          std::vector<testkit::Pty*> alongside = {});

  Moment Await(std::string_view bytes, Millis patience);
  std::string_view Span() const;
  std::size_t ReadFor(Millis duration);

 private:
  void ReadOnce(int timeoutMs);

  testkit::TelnetCaller& watched_;
  std::vector<testkit::Pty*> alongside_;
  std::size_t spanStart_ = 0;
  std::size_t point_ = 0;
  Moment lastRead_ = SteadyClock::now();
};


}  // namespace bench
