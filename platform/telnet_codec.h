// Telnet for a caller on a socket, through libtelnet: the door's bytes out,
// escaped; the caller's bytes in, with every command taken out.
//
// The host has negotiated the session with the caller (binary, echo and
// suppress-go-ahead) before it started the door, so the door starts no
// negotiation of its own. Should the client ask again, the option table
// answers the way the host set the session up: binary both ways, echo and
// suppress-go-ahead on the door's side accepted, everything else refused.
// libtelnet answers a request only when it changes the option's state, so
// a repeated request is confirmed once and never undone. A refused option
// stays off whatever the client sends: libtelnet (0.21, built with zlib as
// Debian builds it) would take a client's IAC SB COMPRESS2 IAC SE as the
// start of a compressed stream, negotiated or not, and has no setting
// against it, so the codec undoes that stream before any of it is read.
//
// The codec follows the commands itself, so as to hand libtelnet only the
// telnet that libtelnet reads right. A subnegotiation cut short by IAC and
// another command is given its IAC SE before the command: libtelnet 0.21,
// left to end it, drops the command after an environment it has read and
// takes the byte after it as one. And libtelnet gets no more of one
// subnegotiation than its buffer holds (16 KiB): past that it would read
// the rest as typed bytes, so the codec drops the rest itself, up to the
// subnegotiation's end.
//
// The codec never touches a descriptor: bytes in, bytes out, so that every
// case can be tried byte for byte. It is telnet only: CR NUL and CR LF from
// the caller come out as they came (the line folds line ends and DEL
// afterwards, as on every other kind of line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace platform {

class TelnetCodec {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Throws std::bad_alloc when libtelnet cannot set up its tracker.
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Appends the door's bytes to toSocket as they must go on the wire: each
  // 0FFh doubled, everything else unchanged and in order.
  void Encode(const std::uint8_t* bytes, std::size_t count, Bytes& toSocket);

  // Takes bytes as read from the socket, in any pieces (a command or a
  // subnegotiation may be split across calls). Appends to data what the
  // caller typed: commands, negotiations and subnegotiations removed
  // wherever they fall, IAC IAC as one 0FFh. Appends to toSocket the
  // answers to the client's requests, to be written before anything the
  // door sends later. A subnegotiation ends at IAC SE, or at IAC and any
  // other command, which is then read as one. Nothing the client sends
  // ends the decoding: a subnegotiation longer than libtelnet's buffer is
  // dropped whole, and the bytes after its end are decoded as usual; after
  // a subnegotiation of any option (a compression marker too) they read as
  // they would without it.
  void Decode(const std::uint8_t* bytes, std::size_t count, Bytes& data,
              Bytes& toSocket);

 private:
  static void OnEvent(telnet_t* telnet, ::telnet_event_t* event,
                      void* self);
  void Handle(const ::telnet_event_t& event);

  // Where the client's bytes have got to, as libtelnet reads what the
  // codec hands it.
  enum class Reading : std::uint8_t {
    kData,
    kCommand,               // after an IAC
    kOption,                // after IAC WILL, WONT, DO or DONT
    kSubnegotiationOption,  // after IAC SB
    kSubnegotiation,
    // After an IAC inside a subnegotiation, which libtelnet is given only
    // with the byte after it.
    kSubnegotiationIac,
  };

  void Feed(const char* bytes, std::size_t count);
  // Gives libtelnet IAC SE for the subnegotiation it is reading, and undoes
  // the compression that a client's marker starts there.
  void EndSubnegotiation();

  telnet_t* telnet_ = nullptr;
  Bytes* data_ = nullptr;      // where this call's typed bytes go
  Bytes* toSocket_ = nullptr;  // where this call's wire bytes go
  Reading reading_ = Reading::kData;
  // The bytes of the subnegotiation being read that libtelnet holds.
  std::size_t held_ = 0;
  // libtelnet has begun inflating at a client's compression marker.
  bool clientCompressing_ = false;
};

}  // namespace platform
