#include "platform/utf8_in.h"

#include "platform/cp437.h"

namespace platform {

namespace {
bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }
constexpr char32_t kLastCharacter = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
}  // namespace

std::optional<std::uint8_t> Utf8Decoder::Feed(std::uint8_t byte,
                                              std::int64_t nowMs) {
  if (needed_ == 0) return Start(byte, nowMs);
  if (!IsContinuation(byte)) {
    // The character is broken off: what was held goes, and the byte
    // begins afresh (an Escape, a key, another lead byte).
    needed_ = 0;
    return Start(byte, nowMs);
  }
  value_ = (value_ << 6) | (byte & 0x3F);
  since_ = nowMs;
  if (--needed_ > 0) return std::nullopt;
  if (value_ < least_ || value_ > kLastCharacter ||
      (value_ >= kFirstSurrogate && value_ <= kLastSurrogate))
    return std::nullopt;
  return Cp437HighByteOf(value_);
}

std::optional<std::uint8_t> Utf8Decoder::Start(std::uint8_t byte,
                                               std::int64_t nowMs) {
  if (byte < 0xC0 || byte > 0xF4) return byte;
  // C0h and C1h can only begin an overlong form; they are taken with
  // their continuation so that it goes too.
  if (byte < 0xE0) {
    needed_ = 1;
    value_ = byte & 0x1F;
    least_ = 0x80;
  } else if (byte < 0xF0) {
    needed_ = 2;
    value_ = byte & 0x0F;
    least_ = 0x800;
  } else {
    needed_ = 3;
    value_ = byte & 0x07;
    least_ = 0x10000;
  }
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
