// Bytes compressed as a telnet sender of MCCP2 compresses them after its
// IAC SB COMPRESS2 IAC SE: one zlib stream, flushed to a byte boundary
// after the bytes given and left open, as a sender that goes on sending
// leaves it. For the tests of a client that announces compression the
// door never agreed to.
#pragma once

#include <string>
#include <string_view>

namespace testkit {

// zlib at its best compression, ended with a sync flush (Z_SYNC_FLUSH).
std::string DeflatedAsMccp2(std::string_view bytes);

}  // namespace testkit
