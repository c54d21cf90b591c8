// A visit to the built door as a socket door: a host of the tests' own
// does what a BBS does (listens on 127.0.0.1, accepts the caller,
// negotiates binary, echo and suppress-go-ahead, writes door32.sys, starts
// "listdoor --door32=door32.sys" with the caller's socket on a descriptor
// above the standard ones) and goes on with the caller after the door; or
// it relays the caller's plain bytes, as a host that does telnet itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testkit/telnet_host.h"
#include "tests/listdoor/e2e/door_visit.h"

namespace e2e {

using testkit::TelnetCaller;
using testkit::TelnetListener;

// The number the socket has in the door: not 0, 1 or 2.
inline constexpr int kDoorSocket = 7;

// A DOOR32.SYS as a host writes it, CR LF ended; {} in the template stand
// for the comm type and the handle.
std::string Door32Text(int commType, int handle, int node = 3,
                       int minutes = 45, std::string_view lineEnd = "\r\n");

// The door's directory and the host: the caller has connected and the
// host has negotiated with it, the door is not started yet.
struct SocketHost {
  SocketHost();
  ~SocketHost();
  // A caller of the test's own connects, with the receive buffer given
  // (TelnetCaller); a test that does not call it connects one itself (a
  // real telnet client) before Accept.
  void ConnectScriptedCaller(int receiveBuffer = 0);
  // Accepts the caller and negotiates with it.
  void Accept();
  // Accepts the caller as a host that does telnet itself and relays the
  // caller's plain bytes to the door (as Synchronet does): nothing is
  // negotiated on this socket, and the caller's screen shows the bytes as
  // they come, with no telnet taken out.
  void AcceptPlain();
  // Starts the door with the file already written as door32.sys (or as
  // name) in the node's directory; wrapper (a tracer and its options) runs
  // the door.
  void StartDoor(std::string_view fileArgument = "door32.sys",
                 const std::vector<std::string>& more = {},
                 const std::vector<std::string>& wrapper = {});
  // Reads the console and the caller until the caller's screen shows the
  // sight.
  std::string WaitToSee(const Sight& sight, Millis patience = kPatience);
  // Reads both sides for a while.
  void Pump(int ms);
  std::optional<Ending> End(Millis patience = kPatience);
  fs::path ListFile() const { return run.folders.door() / "BBS.DAT"; }

  BuiltDoorRun run;
  Layout layout;
  TelnetListener listener;
  std::unique_ptr<TelnetCaller> caller;
  Screen screen;  // the scripted caller's
  std::size_t fed = 0;
  int hostSocket = -1;
  bool plain = false;  // AcceptPlain
  SteadyClock::time_point endedAt;
};

}  // namespace e2e
