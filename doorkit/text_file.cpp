/*
 * Files are read in blocks of 4096 bytes, either gathered into one string or handed out byte by
 * byte by TextFile. There Fill is the only place that reads, and AtEnd and Exhausted call it, so
 * one of them must have found a byte before Peek or Next touches the buffer. TakeLineEnd alone
 * decides what a line end is; SkipLine and ReadLine build on it.
 */
#include "doorkit/text_file.h"

namespace doorkit {

namespace {
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
}  // namespace

ErrorCode ReadRest(platform::Files& files, platform::Files::Handle handle,
                   std::string* bytes, std::size_t most) {
  bytes->clear();
  char block[4096];
  // The limit is tested between blocks, so the result can pass it: with most at 5000, a long file
  // gives 8192 bytes.
  while (bytes->size() < most) {
    std::size_t got = 0;
    ErrorCode failure = files.Read(handle, block, sizeof block, &got);
    // Appended before the failure is looked at, so that bytes read ahead of it are kept.
    bytes->append(block, got);
    if (failure != platform::kOk) return failure;
    if (got < sizeof block) break;
  }
  return platform::kOk;
}

ErrorCode ReadWholeFile(platform::Files& files, std::string_view dosName,
                        std::string* bytes, std::size_t most) {
  platform::Files::Handle handle = -1;
  if (ErrorCode opened =
          files.Open(dosName, platform::Files::Access::kRead, &handle);
      opened != platform::kOk)
    return opened;
  ErrorCode read = ReadRest(files, handle, bytes, most);
  files.Close(handle);
  return read;
}

ErrorCode TextFile::Open(std::string_view dosName) {
  Close();
  failure_ = platform::kOk;
  physicalEnd_ = false;
  position_ = filled_ = 0;
  return files_.Open(dosName, platform::Files::Access::kRead, &handle_);
}

ErrorCode TextFile::Close() {
  if (handle_ < 0) return platform::kOk;
  ErrorCode result = files_.Close(handle_);
  handle_ = -1;
  return result;
}

bool TextFile::Fill() {
  if (position_ < filled_) return true;
  if (physicalEnd_ || failure_ != platform::kOk || handle_ < 0) return false;
  std::size_t got = 0;
  ErrorCode failure = files_.Read(handle_, buffer_, kBufferSize, &got);
  if (failure != platform::kOk) {
    failure_ = failure;
    // Unlike ReadRest, a failed read gives up its whole block; bytes handed out earlier stand.
    got = 0;
  }
  if (got == 0) physicalEnd_ = true;
  position_ = 0;
  filled_ = got;
  return got > 0;
}

bool TextFile::Exhausted() { return !Fill(); }

bool TextFile::AtEnd() { return !Fill() || buffer_[position_] == kEndOfFile; }

std::uint8_t TextFile::Peek() { return buffer_[position_]; }

std::uint8_t TextFile::Next() { return buffer_[position_++]; }

bool TextFile::TakeLineEnd() {
  if (AtEnd()) return false;
  if (Peek() == kLineFeed) {
    Next();
    return true;
  }
  if (Peek() != kCarriageReturn) return false;
  Next();
  // AtEnd refills the buffer when the CR was the last byte of a block, so a CR LF split across two
  // blocks still counts as one line end.
  if (!AtEnd() && Peek() == kLineFeed) Next();
  return true;
}

Text TextFile::ReadUntilLineEnd() {
  Text line;
  while (line.size() < Text::kCapacity && !AtEnd() &&
         Peek() != kCarriageReturn && Peek() != kLineFeed)
    line.Append(Next());
  return line;
}

bool TextFile::SkipLine() {
  while (!AtEnd()) {
    if (TakeLineEnd()) return true;
    Next();
  }
  return false;
}

Text TextFile::ReadLine() {
  Text line = ReadUntilLineEnd();
  // Drops what a line holds past 255 characters along with its end, so the next read starts on a
  // new line.
  SkipLine();
  return line;
}

}  // namespace doorkit
