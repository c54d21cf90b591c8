#include "platform/telnet_codec.h"

// libtelnet's header uses size_t without including its definition.
#include <cstddef>
#include <libtelnet.h>

#include <new>
#include <string_view>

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

// libtelnet's warning when a subnegotiation outgrows its buffer (16 KiB in
// 0.21). Its warnings carry no usable error code (the field is left unset),
// so the text is what tells this warning from the harmless ones about a
// malformed terminal-type or environment reply.
constexpr std::string_view kOverlongWarning =
    "subnegotiation buffer size limit";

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
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
  data_ = nullptr;
  toSocket_ = nullptr;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->Handle(*event);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      if (!droppingOverlong_)
        Append(data_, event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      Append(toSocket_, event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WARNING:
      if (event.error.msg != nullptr &&
          std::string_view(event.error.msg).starts_with(kOverlongWarning))
        droppingOverlong_ = true;
      break;
    case TELNET_EV_ERROR:
      // The only error reading can meet is a client that announced a
      // compressed stream (no client should: that option is the server's)
      // and then sent bytes that do not inflate. libtelnet has already gone
      // back to plain reading; those bytes are lost, the caller stays.
      break;
    case TELNET_EV_IAC:
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
    case TELNET_EV_SUBNEGOTIATION:
      // IAC SE ends the overlong subnegotiation; any other command ends it
      // too, as libtelnet ends a subnegotiation of normal length at IAC
      // followed by anything but SE.
      droppingOverlong_ = false;
      break;
    default:
      // Terminal type, environment, ZMP, MSSP and compression come as
      // events of their own after the subnegotiation that carried them;
      // the door has no use for them.
      break;
  }
}

}  // namespace platform
