// The caller's line on Linux: the FOSSIL primitives over a tty, a
// pseudo-terminal or a socket.
//
// Under DOOR32.SYS the port is a descriptor the BBS left open
// (UseInherited): a serial or pseudo-terminal line, or a TCP socket that
// carries telnet (through libtelnet, platform/telnet_codec.h), or with
// PlainSocket the caller's bytes as they are (a BBS that does telnet
// itself and relays the caller over a socket of its own). The socket's
// carrier is there until the caller closes or resets the connection; the
// release puts the descriptor's flags back and closes only the door's copy,
// with no shutdown, so the BBS goes on with its caller. Those parts live in
// inherited_line.cpp.
//
// Port n (0 to 8) is COM(n+1). Its device is the entry COM(n+1) of the
// current directory (the node's own, where its drop files are), else of
// the program directory, found like any DOS name, otherwise /dev/ttyS(n):
// a host that writes COM1 for every node can so give each node its own
// line. One
// port is open at a time; every call for another port answers as for an
// absent port: no carrier, nothing waiting, sends dropped. In a local run
// (ServeLocalRun) no port opens a device.
//
// What the caller sends passes the UTF-8 decoder (platform/utf8_in.h)
// first, then the line-end folder. With SendUtf8 the door's bytes leave as
// UTF-8 (platform/cp437.h, Utf8FormOf), translated as they enter the
// transmit buffer.
//
// The transmit buffer is written out when it fills, before every wait and
// at the ends (see WriteOut). On a line without a carrier-detect bit the
// carrier test answers from what the line's own traffic last showed: a
// read of 0 or a failed read or write, or a hang-up that a wait reported
// (POLLHUP, POLLRDHUP, POLLERR). Why, and what the sysop sets up:
// docs/design.md, "How the door differs from a DOS door", and
// docs/sysop-guide.md, "A caller on a serial line".
//
// The read-ahead answers from what the last wait and read found, as the
// key reader's polls must cost nothing between two waits: the line is read
// only when a wait reported bytes there, when a read filled its whole
// block, or when time has passed in a wait that did not watch for the
// caller's bytes (a retrace, a write that waited for room); a read that
// took all there was, or a wait that found nothing, leaves nothing to look
// at until the next wait.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_ends.h"
#include "platform/platform.h"
#include "platform/utf8_in.h"
#include "platform/telnet_codec.h"

namespace platform {

// The visit's limits as a write to the caller's line keeps them (LinuxIdle
// holds them): a caller who stops reading holds a write up only until the
// nearer limit, and from then on nothing more goes to the line.
class LineWriteLimits {
 public:
  virtual ~LineWriteLimits() = default;
  // When a write that has waited for room since fullSinceMs gives up: the
  // nearer of the visit's limits, the idle limit counted from the later of
  // the caller's last byte and fullSinceMs (a write that has taken nothing
  // for the idle limit is idleness, keys or not); none without limits.
  virtual std::optional<std::int64_t> WriteDeadline(
      std::int64_t fullSinceMs) = 0;
  // The write gave up at nowMs, its deadline: the limit it met holds for
  // the rest of the run.
  virtual void WriteGaveUp(std::int64_t fullSinceMs, std::int64_t nowMs) = 0;
};

class LinuxLine : public SerialPort {
 public:
  static constexpr std::uint16_t kPorts = 9;
  static constexpr std::size_t kBufferSize = 4096;
  // How long the ends of the run let pending output drain at most.
  static constexpr int kDrainLimitMs = 2000;
  // How often a wait looks at the carrier-detect bit of a line whose
  // carrier drop wakes nothing.
  static constexpr int kCarrierWatchMs = 100;

  // programDirectory: where the COMk entries are looked for (Linux form);
  // empty for none.
  explicit LinuxLine(std::string programDirectory);
  ~LinuxLine() override;
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;

  void ServeLocalRun() override { localRun_ = true; }
  // --utf8 or --utf8=line: the caller's terminal speaks UTF-8.
  void SendUtf8(bool utf8) { utf8_ = utf8; }
  // --no-telnet: a socket the BBS hands on carries no telnet; nothing is
  // unescaped, doubled or answered on it. Called before Open.
  void PlainSocket(bool plain) { plainSocket_ = plain; }
  InheritFault UseInherited(int descriptor, Inherited kind) override;
  std::uint16_t Open(std::uint16_t port) override;
  // The device the last Open that answered 0 tried, and its errno.
  OpenFault LastOpenFault() const override { return openFault_; }
  void Close(std::uint16_t port) override;
  bool CarrierPresent(std::uint16_t port) override;
  bool CharWaiting(std::uint16_t port) override;
  std::uint8_t Receive(std::uint16_t port) override;
  void Send(std::uint16_t port, std::uint8_t byte) override;

  // Before every wait: writes the transmit buffer out, waiting while the
  // line is full; a hang-up or a lost carrier ends the wait and drops what
  // is left, and so does the nearer limit of the visit (see KeepLimits).
  void WriteOut();
  // The end of the run: writes out and drains (a bounded wait), puts the
  // old settings back (with HUPCL cleared, but on a line the BBS handed on)
  // and leaves the port open.
  void EndRun();

  // The limits a write that waits for room keeps; without them it waits
  // as long as the line stays up.
  void KeepLimits(LineWriteLimits* limits) { limits_ = limits; }
  // Whether a write gave up at a limit of the visit: the caller stopped
  // reading, and every send after is dropped, the end of the run writes
  // nothing and drains nothing. The carrier stays: the caller is there.
  bool HeldPastLimit() const { return heldPastLimit_; }

  // For the idle wait: the descriptor to watch for the caller's bytes and
  // hang-up (-1 when the port is not open or has hung up), whether its
  // carrier must be looked at every kCarrierWatchMs, and whether a byte is
  // already read ahead.
  int WatchFd() const;
  bool NeedsCarrierWatch() const { return WatchFd() >= 0 && modemLines_; }
  bool ByteReadAhead() const { return !received_.empty(); }
  // Bytes read from the line so far, for the idle limit.
  std::uint64_t BytesReceived() const { return bytesReceived_; }
  // When a UTF-8 lead byte held from the caller stops waiting for the
  // rest of its character; none when nothing is held. A wait that ends
  // then lets the next look at the line drop it, so that a byte typed
  // long after is not taken as its continuation.
  std::optional<std::int64_t> Deadline() const {
    return fd_ >= 0 ? utf8In_.Deadline() : std::nullopt;
  }

  // For the waits of others (the idle wait, the console's, the retrace's):
  // whether the port is open and its caller has gone (a hang-up, a
  // socket's caller that closed or reset the connection, or no carrier on
  // a serial line), from what the line's traffic and the waits showed; and
  // the events a wait that watched WatchFd() found there, a hang-up among
  // them being taken as the line lost. kInputToo: the wait watched for the
  // caller's bytes too (POLLIN), so its events say whether any are there;
  // kHangUpOnly: it did not, and the next read-ahead looks.
  enum class Watched { kHangUpOnly, kInputToo };
  bool CallerGone();
  void TakeWaitEvents(short events, Watched watched);
  // Waits up to timeoutMs (-1 without end) for the caller's bytes or a
  // hang-up, and notes what came, as the idle wait does for the line.
  void AwaitCaller(int timeoutMs);

  // The device of a port as Open would choose it: the entry in the
  // current directory, then in the program directory, then /dev/ttyS(n).
  std::string DeviceFor(std::uint16_t port) const;

  // For tests: how many write() calls reached the device.
  std::size_t writeCalls() const { return writeCalls_; }

 private:
  bool IsOpen(std::uint16_t port) const { return fd_ >= 0 && port == port_; }
  void ReadAhead();
  bool CarrierBit();
  // deadlineMs: when to give up and drop what is left; none to wait as
  // long as the line stays up and the visit's limits allow.
  void WriteOutUntil(std::optional<std::int64_t> deadlineMs);
  // Puts the door's pending bytes behind what the transmit buffer holds,
  // in the line's form, writing the buffer out each time it fills; false
  // when a write gave up, what was left being dropped.
  bool MovePending(std::optional<std::int64_t> deadlineMs);
  // Writes the transmit buffer out and empties it; false when it gave up.
  bool WriteTransmit(std::optional<std::int64_t> deadlineMs);
  // How long a write that found the line full since fullSinceMs may wait
  // for room now (-1 without end); none when it gives up, at deadlineMs or
  // at a limit of the visit, which holds the line past that limit.
  std::optional<int> RoomWait(std::optional<std::int64_t> deadlineMs,
                              std::int64_t fullSinceMs);
  void Drain(std::int64_t deadlineMs);
  void RestoreSettings();
  void Release();
  // The other side hung up: unsent bytes are dropped and the carrier is
  // gone for good.
  void LineLost();

  // The inherited descriptor (inherited_line.cpp). OpenInherited makes it
  // non-blocking and gives it as the port's descriptor (-1 when it is gone
  // meanwhile); GiveBackInherited puts its flags back, once: the end of
  // the run and the destructor both ask.
  int OpenInherited();
  void GiveBackInherited();
  // The port is the socket the BBS handed on, telnet or not.
  bool OnSocket() const { return usingInherited_ && inheritedSocket_; }
  // The door's bytes as the line carries them (UTF-8 with SendUtf8, telnet
  // on a socket), as many as fit whole in the transmit buffer; returns how
  // many it took.
  std::size_t PutOut(const std::uint8_t* bytes, std::size_t count);
  // The received block as the caller typed it: telnet's commands taken
  // out, its answers put in the transmit buffer. Points into block or into
  // decoded_.
  std::size_t TakeIn(std::uint8_t* block, std::size_t count,
                     std::uint8_t** typed);
  long WriteSome(const std::uint8_t* bytes, std::size_t count);

  std::string programDirectory_;
  OpenFault openFault_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  bool isTerminal_ = false;
  bool modemLines_ = false;
  bool hungUp_ = false;
  // Whether the caller's bytes may be waiting that no read has taken: see
  // the header.
  bool lookForInput_ = true;
  bool heldPastLimit_ = false;
  LineWriteLimits* limits_ = nullptr;
  bool settingsRestored_ = true;
  termios saved_{};  // the settings given back at the release
  // What leaves next, as the line carries it (at most kBufferSize bytes),
  // and behind it the door's bytes as sent, put in the line's form a run
  // at a time when they go out (or before telnet's answers join them).
  std::vector<std::uint8_t> transmit_;
  std::vector<std::uint8_t> pending_;
  std::deque<std::uint8_t> received_;
  Utf8Decoder utf8In_;      // a UTF-8 caller's characters as code page 437
  LineEndFolder lineEnds_;  // telnet's CR LF and CR NUL as one CR
  bool utf8_ = false;       // the door's bytes leave as UTF-8
  bool localRun_ = false;  // a local run: no device is opened
  std::size_t writeCalls_ = 0;
  std::uint64_t bytesReceived_ = 0;

  std::optional<int> inherited_;  // the descriptor DOOR32.SYS named
  bool inheritedSocket_ = false;  // and it is a TCP socket
  bool plainSocket_ = false;      // which carries no telnet (--no-telnet)
  bool usingInherited_ = false;   // fd_ is that descriptor
  int inheritedFlags_ = 0;        // its status flags as the BBS left them
  bool flagsGivenBack_ = false;   // they are the BBS's again
  bool noDelaySet_ = false;       // the door turned Nagle's delay off on it
  std::unique_ptr<TelnetCodec> telnet_;  // a socket's telnet, if it has it
  std::vector<std::uint8_t> decoded_;
};

}  // namespace platform
