// The local console on Linux: standard output behind a transmit buffer.
//
// Unlike DOS, where every character went out at once, bytes wait in a
// 4 KiB buffer that is written out whole when it fills, at Flush (which
// every wait of the door does first) and at the end, so that a screen
// leaves in a few large writes.
#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

class LinuxConsole : public Console {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit LinuxConsole(int fd = STDOUT_FILENO);

  ErrorCode Write(const std::uint8_t* bytes, std::size_t count) override;
  ErrorCode Flush() override;
  // DECSCUSR, through the buffer so that it keeps its place among the
  // other bytes: insert a blinking underline, overwrite a blinking block.
  void SetCursorShape(CursorShape shape) override;

  // The end of the run: the default cursor shape if a shape was ever set,
  // then everything written out. Errors no longer matter then.
  void End();

  // For tests: how many write() calls reached the descriptor.
  std::size_t writeCalls() const { return writeCalls_; }

 private:
  void WriteOut();

  int fd_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t used_ = 0;
  // The first failed write; every later call returns it.
  ErrorCode failure_ = kOk;
  bool shapeSet_ = false;
  std::size_t writeCalls_ = 0;
};

}  // namespace platform
