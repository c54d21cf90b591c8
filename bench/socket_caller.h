// A caller on a loopback TCP socket, for the figures of the door as a
// socket door: a host of the benchmarks' own accepts the caller and
// negotiates as a BBS does (testkit/telnet_host.h), then hands its socket
// to the program under test, the door or a reference program. What the
// caller receives is awaited as any terminal's output (Arrivals,
// arrivals.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

}  // namespace bench
