/*
 * Sets up a loopback connection between a test caller and a host socket, and times the bytes that
 * reach the caller. A session connects the caller first, accepts it, then exchanges the opening
 * offers and answers. The drop-file text names the socket number the door is to use. Arrivals then
 * reads the caller, and terminals beside it, and searches the caller's growing data from a
 * position that moves past each match.
 */
#include "bench/socket_caller.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace bench {

namespace {

int MillisLeft(Moment deadline) { return testkit::MillisLeft(deadline); }

std::string Missing(std::string_view what, const testkit::TelnetCaller& caller) {
  return std::string(what) + " did not come (the caller has " +
         std::to_string(caller.data().size()) + " bytes" +
         (caller.ended() ? ", the connection ended)" : ")");
}

// Waits up to timeoutMs for the first byte on the caller's socket or a
// terminal, then takes what has come on each.
void ReadEither(testkit::TelnetCaller& caller,
                const std::vector<testkit::Pty*>& alongside, int timeoutMs) {
  std::vector<pollfd> watch;
  // Ended connections are left out, as poll would report them at once and never wait.
  if (!caller.ended()) watch.push_back({caller.fd(), POLLIN, 0});
  for (testkit::Pty* pty : alongside)
    if (!pty->ended()) watch.push_back({pty->master(), POLLIN, 0});
  if (watch.empty()) return;
  if (poll(watch.data(), watch.size(), timeoutMs) < 0 && errno != EINTR)
    throw std::runtime_error("poll failed");
  caller.ReadSome(0);
  for (testkit::Pty* pty : alongside) pty->ReadSome(0);
}

}  // namespace

SocketSession::SocketSession() {
  caller_ = std::make_unique<testkit::TelnetCaller>(listener_.port());
  hostSocket_ = listener_.Accept();
  if (hostSocket_ < 0) throw std::runtime_error("no caller came to the host");
  // The offers go out before the caller reads, and its answers are taken here so that they are not
  // left as input for the door.
  testkit::OfferAsHost(hostSocket_);
  caller_->ReadSome(1000);
  testkit::TakeAnswers(hostSocket_);
}

SocketSession::~SocketSession() {
  if (hostSocket_ >= 0) close(hostSocket_);
}

std::string Door32ForSocket() {
  // Comm type 2 (telnet), the handle, the baud rate, the BBS, the user's
  // record, real name and alias, security, minutes left, ANSI, the node.
  const std::string lines[] = {"2",        std::to_string(kDoorSocket),
                               "115200",   "Bench BBS 1.0",
                               "1",        "Bench Caller",
                               "bench",    "100",
                               "60",       "1",
                               "1"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

SocketArrivals::SocketArrivals(testkit::TelnetCaller& watched,
                               std::vector<testkit::Pty*> alongside)
    : watched_(watched), alongside_(std::move(alongside)) {
  // Bytes received before this point are never matched.
  point_ = spanStart_ = watched.data().size();
}

void SocketArrivals::ReadOnce(int timeoutMs) {
  ReadEither(watched_, alongside_, timeoutMs);
  lastRead_ = SteadyClock::now();
}

// Searches before reading, so bytes already held return the time of the last read, not a new one.
// With point_ at 100 and a 3-byte match at 140, the span becomes 100 to 143.
Moment SocketArrivals::Await(std::string_view bytes, Millis patience) {
  Moment deadline = SteadyClock::now() + patience;
  std::size_t found;
  while ((found = watched_.data().find(bytes, point_)) == std::string::npos) {
    int left = MillisLeft(deadline);
    if (left == 0 || watched_.ended())
      throw std::runtime_error(Missing("awaited bytes", watched_));
    ReadOnce(left);
  }
  spanStart_ = point_;
  point_ = found + bytes.size();
  return lastRead_;
}

// Views the caller's own data, so use it before the next read.
std::string_view SocketArrivals::Span() const {
  return std::string_view(watched_.data())
      .substr(spanStart_, point_ - spanStart_);
}

// Leaves point_ alone, so a later Await can still match these bytes.
std::size_t SocketArrivals::ReadFor(Millis duration) {
  std::size_t before = watched_.data().size();
  Moment deadline = SteadyClock::now() + duration;
  int left;
  while ((left = MillisLeft(deadline)) > 0) ReadOnce(left);
  return watched_.data().size() - before;
}

}  // namespace bench
