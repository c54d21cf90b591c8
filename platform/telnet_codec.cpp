#include "platform/telnet_codec.h"

// libtelnet's header uses size_t without including its definition.
#include <cstddef>
#include <libtelnet.h>

#include <new>

namespace platform {

namespace {
// Only the door's side echoes and suppresses go-ahead: the caller's
// terminal neither echoes for the door nor has a use for the door's
// go-ahead. Binary is both ways, as code page 437 needs all eight bits.
// Every option not named here is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// The most bytes of one subnegotiation libtelnet holds: its largest buffer
// (16 KiB in 0.21), past which it would give up on the subnegotiation and
// read the rest as typed bytes.
constexpr std::size_t kMostHeld = 16384;

constexpr char kIacByte[] = {'\xff'};
constexpr char kEscapedIac[] = {'\xff', '\xff'};
constexpr char kEndOfSubnegotiation[] = {'\xff', '\xf0'};

// Two bytes that cannot begin a zlib stream (its header check fails), for
// the inflater libtelnet starts at a client's compression marker: it fails
// on them at once, with no output, and libtelnet ends it and reads plain
// telnet again.
constexpr char kNoStream[] = {'\x00', '\x01'};

bool IsNegotiation(std::uint8_t command) {
  return command == TELNET_WILL || command == TELNET_WONT ||
         command == TELNET_DO || command == TELNET_DONT;
}

void Append(TelnetCodec::Bytes* to, const char* bytes, std::size_t count) {
  if (to == nullptr) return;
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
  to->insert(to->end(), first, first + count);
}
}  // namespace

TelnetCodec::TelnetCodec() {
  telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::Encode(const std::uint8_t* bytes, std::size_t count,
                         Bytes& toSocket) {
  data_ = nullptr;
  toSocket_ = &toSocket;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), count);
  toSocket_ = nullptr;
}

void TelnetCodec::Decode(const std::uint8_t* bytes, std::size_t count,
                         Bytes& data, Bytes& toSocket) {
  data_ = &data;
  toSocket_ = &toSocket;
  // The client's bytes go to libtelnet as they came, in runs, except where
  // a subnegotiation is concerned: an IAC in one is held back until the
  // byte after it shows whether it ends the subnegotiation, and what
  // libtelnet would not hold is left out.
  const char* run = reinterpret_cast<const char*>(bytes);
  const char* const end = run + count;
  for (const char* at = run; at != end; ++at) {
    const auto byte = static_cast<std::uint8_t>(*at);
    switch (reading_) {
      case Reading::kData:
        if (byte == TELNET_IAC) reading_ = Reading::kCommand;
        break;
      case Reading::kSubnegotiationIac:
        // libtelnet has had everything before the IAC held back; the IAC
        // goes now, with what this byte makes of it.
        run = at + 1;
        if (byte == TELNET_IAC) {
          if (held_ < kMostHeld) {
            Feed(kEscapedIac, sizeof kEscapedIac);
            ++held_;
          }
          reading_ = Reading::kSubnegotiation;
          break;
        }
        EndSubnegotiation();
        if (byte == TELNET_SE) {
          reading_ = Reading::kData;
          break;
        }
        // IAC and another command: the subnegotiation has ended, and the
        // command is read as one.
        Feed(kIacByte, sizeof kIacByte);
        run = at;
        [[fallthrough]];
      case Reading::kCommand:
        reading_ = byte == TELNET_SB     ? Reading::kSubnegotiationOption
                   : IsNegotiation(byte) ? Reading::kOption
                                         : Reading::kData;
        break;
      case Reading::kOption:
        reading_ = Reading::kData;
        break;
      case Reading::kSubnegotiationOption:
        held_ = 0;
        reading_ = Reading::kSubnegotiation;
        break;
      case Reading::kSubnegotiation:
        if (byte == TELNET_IAC) {
          Feed(run, static_cast<std::size_t>(at - run));
          run = at + 1;
          reading_ = Reading::kSubnegotiationIac;
        } else if (held_ == kMostHeld) {
          Feed(run, static_cast<std::size_t>(at - run));
          run = at + 1;
        } else {
          ++held_;
        }
        break;
    }
  }
  Feed(run, static_cast<std::size_t>(end - run));
  data_ = nullptr;
  toSocket_ = nullptr;
}

void TelnetCodec::Feed(const char* bytes, std::size_t count) {
  if (count != 0) telnet_recv(telnet_, bytes, count);
}

void TelnetCodec::EndSubnegotiation() {
  Feed(kEndOfSubnegotiation, sizeof kEndOfSubnegotiation);
  // libtelnet starts inflating right after a compression marker's end, and
  // has been given nothing after it yet.
  if (clientCompressing_) Feed(kNoStream, sizeof kNoStream);
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->Handle(*event);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      Append(data_, event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      Append(toSocket_, event.data.buffer, event.data.size);
      break;
    case TELNET_EV_COMPRESS:
      // The client's compression marker: COMPRESS2 is refused (it is the
      // server's option in any case), so the stream libtelnet has just
      // begun is undone before any more is read (EndSubnegotiation).
      clientCompressing_ = event.compress.state != 0;
      break;
    case TELNET_EV_ERROR:
      // The only error reading meets is the inflater failing on kNoStream,
      // as it is meant to.
      break;
    default:
      // Commands and negotiations need nothing of the codec (libtelnet
      // has answered the requests). Terminal type, environment, ZMP and
      // MSSP come as events of their own after the subnegotiation that
      // carried them, and warnings about malformed ones: the door has no
      // use for them.
      break;
  }
}

}  // namespace platform
