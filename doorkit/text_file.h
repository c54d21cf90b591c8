// Reading the door's line-read text files (the control file, DORINFOn.DEF):
// a line ends at CR LF, at a CR alone and at a LF alone, so a file a Linux
// editor wrote reads as its CR LF twin. Only CR LF is one line end: LF CR
// is two, as are CR CR. A 1Ah byte ends the file for every read that meets
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"

namespace doorkit {

// The byte that ends a DOS text file wherever it stands: the door reads
// nothing of a text file past it.
inline constexpr std::uint8_t kEndOfFile = 0x1A;

// The rest of an open file into *bytes (emptied first), read in blocks
// while it holds fewer than most bytes; the first read failure otherwise,
// with what came before it kept. The handle stays open.
ErrorCode ReadRest(platform::Files& files, platform::Files::Handle handle,
                   std::string* bytes, std::size_t most = SIZE_MAX);
// The whole file the same way, opened for reading and closed again: the
// open's code or the first read failure. A failed close of a file only
// read loses nothing, so it is not looked at.
ErrorCode ReadWholeFile(platform::Files& files, std::string_view dosName,
                        std::string* bytes, std::size_t most = SIZE_MAX);

class TextFile {
 public:
  explicit TextFile(platform::Files& files) : files_(files) {}
  ~TextFile() { Close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  ErrorCode Open(std::string_view dosName);
  // The result of closing; kOk when the file was not open.
  ErrorCode Close();

  // The first read failure; after it the file reads as ended.
  ErrorCode failure() const { return failure_; }

  // True at the physical end of the file, at a 1Ah byte or after a failure.
  bool AtEnd();
  // True only when no byte is left (the physical end, or a failure): a 1Ah
  // byte can still be taken.
  bool Exhausted();
  // The next byte without taking it; only when not AtEnd.
  std::uint8_t Peek();
  // Takes the next byte; only when not AtEnd.
  std::uint8_t Next();

  // Takes one line end when the next byte starts one: CR and a LF right
  // behind it, a CR alone or a LF alone. True when it took one.
  bool TakeLineEnd();
  // Reads the rest of the line up to its end (not taken) or 255 bytes.
  Text ReadUntilLineEnd();
  // Skips past the next line end; at the end of the file nothing more.
  // True when it passed a line end, so that a reader can count its lines.
  bool SkipLine();
  // ReadUntilLineEnd, then SkipLine: one line, cut at 255 characters.
  Text ReadLine();

 private:
  static constexpr std::size_t kBufferSize = 4096;
  bool Fill();

  platform::Files& files_;
  platform::Files::Handle handle_ = -1;
  ErrorCode failure_ = platform::kOk;
  bool physicalEnd_ = false;
  std::uint8_t buffer_[kBufferSize];
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace doorkit
