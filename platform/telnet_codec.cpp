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

// Two bytes that cannot begin a zlib stream (its header check fails), for
// the inflater libtelnet starts at a client's compression marker: it fails
// on them at once, with no output, and libtelnet ends it and reads plain
// telnet again.
constexpr char kNoStream[] = {'\x00', '\x01'};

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
  // A subnegotiation ends at the byte after an IAC, and there libtelnet
  // starts inflating at a compression marker: it gets the bytes in pieces
  // that end at each byte after an IAC, so that it has inflated nothing of
  // what follows when the marker is undone.
  const char* piece = reinterpret_cast<const char*>(bytes);
  const char* const end = piece + count;
  for (const char* at = piece; at != end; ++at) {
    const bool endsPiece = afterIac_;
    afterIac_ = static_cast<std::uint8_t>(*at) == TELNET_IAC;
    if (!endsPiece && at + 1 != end) continue;
    telnet_recv(telnet_, piece, static_cast<std::size_t>(at + 1 - piece));
    piece = at + 1;
    if (clientCompressing_) RefuseClientCompression(*at);
  }
  data_ = nullptr;
  toSocket_ = nullptr;
}

void TelnetCodec::RefuseClientCompression(char endOfMarker) {
  telnet_recv(telnet_, kNoStream, sizeof kNoStream);
  // A marker cut short by a command leaves libtelnet waiting for the
  // command byte it took as the marker's end: the same byte, once more,
  // is read as that command, as after any other cut-short subnegotiation.
  if (static_cast<std::uint8_t>(endOfMarker) != TELNET_SE)
    telnet_recv(telnet_, &endOfMarker, 1);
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
    case TELNET_EV_COMPRESS:
      // The client's compression marker: COMPRESS2 is refused (it is the
      // server's option in any case), so the stream libtelnet has just
      // begun is undone once this piece is read (RefuseClientCompression).
      clientCompressing_ = event.compress.state != 0;
      break;
    case TELNET_EV_ERROR:
      // The only error reading meets is the inflater failing on kNoStream,
      // as it is meant to.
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
      // Terminal type, environment, ZMP and MSSP come as events of their
      // own after the subnegotiation that carried them; the door has no
      // use for them.
      break;
  }
}

}  // namespace platform
