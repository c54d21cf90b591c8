#include "bench/socket_caller.h"

#include <unistd.h>

#include <stdexcept>

namespace bench {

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

}  // namespace bench
