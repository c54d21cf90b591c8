// A BBS's telnet side and a scripted telnet caller, for the tests and the
// benchmarks of the door on a socket (DOOR32.SYS comm type 2).
//
// The host listens on 127.0.0.1, accepts the caller and negotiates binary,
// echo and suppress-go-ahead as a BBS does before it starts a door. The
// caller is a telnet client built on libtelnet: what it types is escaped,
// what it receives has the door's commands taken out.
#pragma once

#include <string>
#include <string_view>

#include "testkit/pty.h"

struct telnet_t;
union telnet_event_t;

namespace testkit {

// A listening TCP socket on 127.0.0.1 with a port of the kernel's choice.
class TelnetListener {
 public:
  TelnetListener();
  ~TelnetListener();
  TelnetListener(const TelnetListener&) = delete;
  TelnetListener& operator=(const TelnetListener&) = delete;
  int port() const { return port_; }
  // The host's socket of the next caller, blocking; -1 when none came
  // within the patience.
  int Accept(Millis patience = kPatience);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// What a BBS does with a caller before the door: asks for binary both ways,
// offers echo and suppress-go-ahead (OfferAsHost), and reads the client's
// answers until it has been quiet for a moment (TakeAnswers). The answers
// are not the door's to see.
void OfferAsHost(int hostSocket);
void TakeAnswers(int hostSocket);

// The whole of bytes to the socket, blocking.
void WriteAll(int fd, std::string_view bytes);

class TelnetCaller {
 public:
  // Connects to the port on 127.0.0.1. receiveBuffer: the socket's
  // SO_RCVBUF, set before it connects so that the window it offers stays
  // small (a client that reads slowly, or not at all); 0 leaves the
  // kernel's.
  explicit TelnetCaller(int port, int receiveBuffer = 0);
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  int fd() const { return fd_; }
  // Typed keys: each 0FFh doubled, as telnet escapes it.
  void Type(std::string_view keys);
  // Bytes as they are, commands and all.
  void SendRaw(std::string_view bytes);
  // Reads what has come, waiting up to ms for the first of it. False once
  // the connection has ended.
  bool ReadSome(int ms);
  // Reads until the data received ends with or holds marker after the point
  // given; false at the patience's end or the connection's.
  bool ReadUntil(std::string_view marker, std::size_t from,
                 Millis patience = kPatience);
  // The door's data (commands taken out) and the wire bytes as they came.
  const std::string& data() const { return data_; }
  const std::string& wire() const { return wire_; }
  bool ended() const { return ended_; }
  // The caller hangs up: a close, or a reset (SO_LINGER 0).
  void HangUp();
  void Reset();

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self);
  int fd_ = -1;
  telnet_t* telnet_ = nullptr;
  std::string data_;
  std::string wire_;
  bool ended_ = false;
};

}  // namespace testkit
