// The caller's line on a descriptor the BBS left open for the door
// (DOOR32.SYS), and telnet on a socket (none with --no-telnet).
//
// The descriptor's open file is shared with the BBS, which goes on with the
// caller after the door: its status flags (the door makes it non-blocking)
// and Nagle's delay (the door turns it off on a TCP socket) are put back at
// every release and by the signal handlers, and the door never shuts it
// down, which would hang the caller up for the BBS too.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/line.h"

#include "platform/cp437.h"
#include "platform/linux/restore.h"
#include "platform/telnet_codec.h"

namespace platform {

namespace {
bool IsStreamSocket(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
         type == SOCK_STREAM;
}

// The door sends a screen, or each step of a fade, in one write when it
// waits, and nothing may hold those bytes back: with Nagle's delay on (as
// hosts leave the socket) a write goes only once the caller has
// acknowledged the one before, and a telnet client that has answered the
// host's negotiation delays its acknowledgements, so a screen that leaves
// in several writes stalls for tens of milliseconds. True when the door
// turned the delay off here (the host had it on); false when it was off
// already or the socket is not TCP.
bool TurnNagleOff(int fd) {
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) != 0 ||
      noDelay != 0)
    return false;
  int on = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool IsTerminalLine(int fd) {
  termios settings;
  return tcgetattr(fd, &settings) == 0;
}
}  // namespace

SerialPort::InheritFault LinuxLine::UseInherited(int descriptor,
                                                 Inherited kind) {
  if (descriptor < 0 || fcntl(descriptor, F_GETFL) < 0)
    return InheritFault::kNotOpen;
  if (kind == Inherited::kLine && !IsTerminalLine(descriptor))
    return InheritFault::kNotALine;
  if (kind == Inherited::kTelnetSocket && !IsStreamSocket(descriptor))
    return InheritFault::kNotASocket;
  inherited_ = descriptor;
  inheritedSocket_ = kind == Inherited::kTelnetSocket;
  return InheritFault::kNone;
}

int LinuxLine::OpenInherited() {
  int fd = *inherited_;
  int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0) return -1;
  inheritedFlags_ = flags;
  flagsGivenBack_ = false;
  linux_restore::RememberLineFlags(fd, flags);
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  noDelaySet_ = inheritedSocket_ && TurnNagleOff(fd);
  if (noDelaySet_) linux_restore::NoteLineNoDelaySet();
  usingInherited_ = true;
  // The host negotiated the session before it started the door; the codec
  // starts nothing and answers a repeated request as the host agreed. A
  // host that does telnet itself (--no-telnet) relays plain bytes.
  telnet_ = inheritedSocket_ && !plainSocket_ ? std::make_unique<TelnetCodec>()
                                              : nullptr;
  return fd;
}

void LinuxLine::GiveBackInherited() {
  if (!usingInherited_ || fd_ < 0 || flagsGivenBack_) return;
  flagsGivenBack_ = true;
  fcntl(fd_, F_SETFL, inheritedFlags_);
  if (noDelaySet_) {
    int off = 0;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    noDelaySet_ = false;
  }
  linux_restore::ForgetLineFlags();
}

std::size_t LinuxLine::PutOut(const std::uint8_t* bytes, std::size_t count) {
  if (!utf8_) {
    if (telnet_)
      return TelnetCodec::EncodeUpTo(bytes, count, transmit_, kBufferSize);
    std::size_t fits = std::min(count, kBufferSize - transmit_.size());
    transmit_.insert(transmit_.end(), bytes, bytes + fits);
    return fits;
  }
  // With --utf8 each byte leaves as its UTF-8 form, and telnet escapes
  // what leaves: the translation is the inner layer. A character is never
  // split across two writes.
  std::size_t taken = 0;
  for (; taken < count; ++taken) {
    std::string_view form = Utf8FormOf(bytes[taken]);
    const auto* first = reinterpret_cast<const std::uint8_t*>(form.data());
    std::size_t wire = form.size();
    if (telnet_) wire += std::count(form.begin(), form.end(), '\xff');
    if (transmit_.size() + wire > kBufferSize) break;
    if (telnet_)
      TelnetCodec::Encode(first, form.size(), transmit_);
    else
      transmit_.insert(transmit_.end(), first, first + form.size());
  }
  return taken;
}

std::size_t LinuxLine::TakeIn(std::uint8_t* block, std::size_t count,
                              std::uint8_t** typed) {
  if (!telnet_) {
    *typed = block;
    return count;
  }
  // The answers to the client go after every byte the door has sent.
  MovePending(std::nullopt);
  decoded_.clear();
  telnet_->Decode(block, count, decoded_, transmit_);
  *typed = decoded_.data();
  return decoded_.size();
}

long LinuxLine::WriteSome(const std::uint8_t* bytes, std::size_t count) {
  // A socket whose caller has gone must not raise SIGPIPE, whatever the
  // signal's disposition.
  long put = OnSocket() ? send(fd_, bytes, count, MSG_NOSIGNAL)
                        : write(fd_, bytes, count);
  // The first screen is on its way: the rarer signals' handlers now.
  linux_restore::InstallRemainingHandlers();
  return put;
}

}  // namespace platform
