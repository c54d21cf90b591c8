/*
 * Plays both ends of a telnet connection over loopback TCP. The listener hands out the host's
 * socket, on which OfferAsHost sends the options and TakeAnswers discards the replies. The caller
 * answers only while ReadSome feeds received bytes to libtelnet, which calls OnEvent back with
 * data to keep or bytes to send. In a single thread the caller must therefore read between the
 * offer and TakeAnswers.
 */
#include "testkit/telnet_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// libtelnet's header uses size_t without including its definition.
#include <cstddef>
#include <libtelnet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

constexpr unsigned char kIac = 255, kWill = 251, kDo = 253;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3;
// How long the host waits for more of the client's answers.
constexpr int kQuietMs = 150;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The caller's side of the options a BBS sets up: the host echoes and
// suppresses go-ahead, binary goes both ways.
const telnet_telopt_t kCallerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
}  // namespace

TelnetListener::TelnetListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it took.
  sockaddr_in address = Loopback(0);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    Fail("bind");
  // From here on the kernel completes connections by itself, so a caller can connect before Accept
  // runs, even in the same thread.
  if (listen(fd_, 8) != 0) Fail("listen");
  socklen_t size = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

TelnetListener::~TelnetListener() { close(fd_); }

int TelnetListener::Accept(Millis patience) {
  pollfd watch{fd_, POLLIN, 0};
  if (poll(&watch, 1, static_cast<int>(patience.count())) != 1) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a write to a closed connection into an error, and so an exception, where SIGPIPE would end
    // the process.
    ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("send");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void OfferAsHost(int hostSocket) {
  const unsigned char offer[] = {kIac, kWill, kBinary, kIac, kDo, kBinary,
                                 kIac, kWill, kEcho,   kIac, kWill, kSga};
  // The length must be given, because the offer holds zero bytes (kBinary) that would end a C
  // string early.
  WriteAll(hostSocket,
           std::string_view(reinterpret_cast<const char*>(offer), sizeof offer));
}

void TakeAnswers(int hostSocket) {
  char block[512];
  pollfd watch{hostSocket, POLLIN, 0};
  // The first answers may take a moment; after them, quiet ends the talk.
  int wait = 1000;
  // A client that answers after 20 ms and then stays quiet costs about 170 ms; one that never
  // answers costs the full second.
  while (poll(&watch, 1, wait) == 1) {
    if (recv(hostSocket, block, sizeof block, 0) <= 0) return;
    wait = kQuietMs;
  }
}

TelnetCaller::TelnetCaller(int port, int receiveBuffer) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  if (receiveBuffer > 0 &&
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer) != 0)
    Fail("SO_RCVBUF");
  sockaddr_in address = Loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    Fail("connect");
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // libtelnet keeps this pointer for OnEvent, so the object must stay at its address; the deleted
  // copy operations see to that.
  telnet_ = telnet_init(kCallerOptions, &TelnetCaller::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCaller::~TelnetCaller() {
  telnet_free(telnet_);
  if (fd_ >= 0) close(fd_);
}

// Send events come from typed keys and from answers made inside telnet_recv. After HangUp fd_ is
// -1 and they are dropped silently.
void TelnetCaller::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* caller = static_cast<TelnetCaller*>(self);
  if (event->type == TELNET_EV_DATA)
    caller->data_.append(event->data.buffer, event->data.size);
  else if (event->type == TELNET_EV_SEND && caller->fd_ >= 0)
    WriteAll(caller->fd_, std::string_view(event->data.buffer, event->data.size));
}

void TelnetCaller::Type(std::string_view keys) {
  telnet_send(telnet_, keys.data(), keys.size());
}

void TelnetCaller::SendRaw(std::string_view bytes) { WriteAll(fd_, bytes); }

bool TelnetCaller::ReadSome(int ms) {
  if (ended_ || fd_ < 0) return false;
  pollfd watch{fd_, POLLIN, 0};
  // Running out of time is not an end: true here means only that more may still come.
  if (poll(&watch, 1, ms) != 1) return true;
  char block[65536];
  ssize_t got = recv(fd_, block, sizeof block, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  // wire_ gets the block undecoded. Of the bytes 255 251 1 65 it keeps all four, while data_ gains
  // only the "A".
  wire_.append(block, static_cast<std::size_t>(got));
  telnet_recv(telnet_, block, static_cast<std::size_t>(got));
  return true;
}

bool TelnetCaller::ReadUntil(std::string_view marker, std::size_t from,
                             Millis patience) {
  // Each check searches again from the same index into data_, so a marker split across two reads
  // is still found.
  return PumpUntil(
      [&] { return data_.find(marker, from) != std::string::npos; }, patience,
      [&](int left) { return ReadSome(left); });
}

void TelnetCaller::HangUp() {
  close(fd_);
  fd_ = -1;
  ended_ = true;
}

void TelnetCaller::Reset() {
  // Lingering for zero seconds makes close send a reset and drop unsent data, so it must be set
  // before HangUp closes the socket.
  linger now{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  HangUp();
}

}  // namespace testkit
