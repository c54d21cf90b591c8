#include "platform/utf8_in.h"

#include "platform/cp437.h"

namespace platform {

std::optional<std::uint8_t> Utf8Decoder::Feed(std::uint8_t byte,
                                              std::int64_t nowMs) {
  if (needed_ == 0) return Start(byte, nowMs);
  if (!IsUtf8Continuation(byte)) {
    // The character is broken off: what was held goes, and the byte
    // begins afresh (an Escape, a key, another lead byte).
    needed_ = 0;
    return Start(byte, nowMs);
  }
  value_ = Utf8Continued(value_, byte);
  since_ = nowMs;
  if (--needed_ > 0) return std::nullopt;
  if (!Utf8CharacterIsWhole(value_, lead_)) return std::nullopt;
  return Cp437HighByteOf(value_);
}

std::optional<std::uint8_t> Utf8Decoder::Start(std::uint8_t byte,
                                               std::int64_t nowMs) {
  // A byte that leads no character passes as it came (C0h and C1h lead
  // an overlong form, which goes whole with its continuation).
  std::optional<Utf8Lead> lead = Utf8LeadOf(byte);
  if (!lead) return byte;
  lead_ = *lead;
  needed_ = lead->continuations;
  value_ = lead->bits;
  since_ = nowMs;
  return std::nullopt;
}

std::size_t Utf8Decoder::FeedInPlace(std::uint8_t* bytes, std::size_t count,
                                     std::int64_t nowMs) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (std::optional<std::uint8_t> out = Feed(bytes[i], nowMs))
      bytes[kept++] = *out;
  return kept;
}

void Utf8Decoder::Advance(std::int64_t nowMs) {
  if (needed_ > 0 && nowMs >= since_ + kCharacterGraceMs) needed_ = 0;
}

std::optional<std::int64_t> Utf8Decoder::Deadline() const {
  if (needed_ == 0) return std::nullopt;
  return since_ + kCharacterGraceMs;
}

}  // namespace platform
