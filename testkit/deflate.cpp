/*
 * Compresses the given bytes in a single deflate call into a zlib stream that is flushed but never
 * finished.
 */
#include "testkit/deflate.h"

#include <zlib.h>

#include <stdexcept>

namespace testkit {

std::string DeflatedAsMccp2(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflateInit failed");
  // The 16 extra bytes leave room for the sync flush's marker beyond zlib's own bound.
  std::string out(deflateBound(&stream, bytes.size()) + 16, '\0');
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_SYNC_FLUSH);
  const bool whole = result == Z_OK && stream.avail_in == 0;
  out.resize(out.size() - stream.avail_out);
  // Frees zlib's state before the check below can throw.
  deflateEnd(&stream);
  if (!whole) throw std::runtime_error("deflate left bytes over");
  return out;
}

}  // namespace testkit
