// The local console on Linux: standard output behind a transmit buffer.
//
// Unlike DOS, where every character went out at once, bytes wait in a
// 4 KiB buffer that is written out whole when it fills, at Flush (which
// every wait of the door does first) and at the end, so that a screen
// leaves in a few large writes.
//
// With SendUtf8 the door's bytes leave as UTF-8 (platform/cp437.h,
// Utf8FormOf), translated as they enter the buffer, so that a screen still
// leaves in a few writes; a character is never split across two.
//
// A console that stops taking bytes (a pipe nobody reads, a terminal that
// froze) must not hide the caller: before a write waits, the caller's
// bytes are written out; while it waits, the caller's line is watched too,
// and once the caller has gone what the console would not take is
// dropped, so that the door's next carrier test ends the run.
#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace platform {

class LinuxLine;

// Gives standard output a non-blocking open file of its own where a write
// could block (a pipe, a FIFO, a terminal), opened again through
// /proc/self/fd: the flag then belongs to this process alone, not to the
// open file it shares with whoever started the door. Elsewhere (a regular
// file, /dev/null, a socket, no /proc) standard output stays as it is.
void MakeConsoleNonBlocking(int fd = STDOUT_FILENO);

class LinuxConsole : public Console {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  // How long the end of the run waits at most for a console that does not
  // take its last bytes.
  static constexpr int kEndLimitMs = 2000;
  // The descriptor of no console at all (--no-console): every byte is
  // dropped unwritten, no cursor shape is sent, nothing fails, and a
  // report goes nowhere, the stop's line being in the log.
  static constexpr int kNoConsole = -1;

  explicit LinuxConsole(int fd = STDOUT_FILENO, int reportFd = STDERR_FILENO);

  // The caller's line, watched while a write waits; none in a test.
  void WatchLine(LinuxLine* line) { line_ = line; }
  // --utf8 or --utf8=console: the sysop's terminal speaks UTF-8.
  void SendUtf8(bool utf8) { utf8_ = utf8; }

  ErrorCode Write(const std::uint8_t* bytes, std::size_t count) override;
  ErrorCode Flush() override;
  // Through the buffer and written out at once; once the console has
  // failed, to the report descriptor (standard error) instead.
  void Report(const std::uint8_t* bytes, std::size_t count) override;
  // DECSCUSR, through the buffer so that it keeps its place among the
  // other bytes: insert a blinking underline, overwrite a blinking block.
  void SetCursorShape(CursorShape shape) override;
  // "listdoor: " and the line on the report descriptor (standard error),
  // its control bytes escaped as the log escapes them, unless that is the
  // console's own terminal or file (standard error on the terminal a
  // caller sees, or 2>&1); nothing with no console.
  void Note(std::string_view line) override;

  // The end of the run: the default cursor shape if a shape was ever set,
  // then everything written out, waiting kEndLimitMs at most. Errors no
  // longer matter then.
  void End();

  // For tests: how many write() calls reached the descriptor.
  std::size_t writeCalls() const { return writeCalls_; }

 private:
  ErrorCode WriteUtf8(const std::uint8_t* bytes, std::size_t count);
  // deadlineMs: when to give up and drop what is left; none to wait as
  // long as the caller is there.
  void WriteOut(std::optional<std::int64_t> deadlineMs = std::nullopt);
  // Waits until the console takes bytes again. False when the caller has
  // gone or the deadline has passed meanwhile.
  bool WaitUntilWritable(std::optional<std::int64_t> deadlineMs);
  // The bytes to the report descriptor, only while it takes them within
  // kReportLimitMs.
  void WriteReport(const std::uint8_t* bytes, std::size_t count);

  int fd_;
  int reportFd_;
  LinuxLine* line_ = nullptr;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t used_ = 0;
  // The first failed write; every later call returns it.
  ErrorCode failure_ = kOk;
  bool shapeSet_ = false;
  // The shape last sent: the field editor asks for its shape before every
  // key, and the same sequence again changes nothing on the screen.
  std::optional<CursorShape> shapeSent_;
  bool utf8_ = false;
  std::size_t writeCalls_ = 0;
};

}  // namespace platform
