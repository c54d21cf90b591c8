// The local keyboard on Linux: standard input through the key decoder
// (which also makes a UTF-8 terminal's characters code page 437).
//
// Poll never waits, and answers from what the last wait and read found, so
// that the key reader's polls cost nothing between two waits: it reads
// (one read of all there is, handed to the decoder) only when a wait
// reported input there; when nothing has looked since the last read that
// filled its whole block, or since a wait that did not watch the keyboard,
// it asks first with a poll of no timeout (standard input is not made
// non-blocking: its open file belongs to whoever started the door too).
// Standard input may be a terminal (put in raw mode by the platform), a
// pipe, a file, a socket or a BBS's pseudo-terminal; all are read the same
// way.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace platform {

class LinuxKeyboard : public Keyboard {
 public:
  // The descriptor of no keyboard at all (--no-console): input has ended
  // before the run begins, and nothing is ever read. A remote run goes on
  // with its caller; a local run (COM0, comm type 0) ends as when its
  // keyboard ends.
  static constexpr int kNoKeyboard = -1;
  // eraseChar: the terminal's erase character, delivered as Backspace.
  explicit LinuxKeyboard(int fd = STDIN_FILENO,
                         std::optional<std::uint8_t> eraseChar = std::nullopt);

  // Ctrl-C is reported when it is the next key, after the keys typed
  // before it, as DOS's Ctrl-C check looked at the next key in the buffer;
  // from then on every poll reports it. The end of input is reported once
  // the keys before it have been taken.
  State Poll() override;
  // Waits when nothing is decoded yet; 0 once input has ended.
  std::uint8_t ReadChar() override;

  // For the idle wait: the descriptor to watch (-1 once input has ended,
  // since it would then wake every wait at once) and when the decoder needs
  // to be asked again though nothing arrives.
  int WatchFd() const { return ended_ ? -1 : fd_; }
  // What a wait that watched WatchFd() for input found there (0: nothing).
  void TakeWaitEvents(short events);
  // Time passed in a wait that did not watch the keyboard: the next poll
  // looks again.
  void TakeUnwatchedWait();
  // Waits up to timeoutMs (-1 without end) for input, and notes what came,
  // as the idle wait does for the keyboard.
  void Await(int timeoutMs);
  std::optional<std::int64_t> Deadline() const { return decoder_.Deadline(); }
  bool KeyReady() const { return decoder_.ByteWaiting(); }
  // Bytes read from standard input so far, for the idle limit.
  std::uint64_t BytesReceived() const { return bytesReceived_; }

 private:
  // What the waits and reads say of standard input.
  enum class Input {
    kUnknown,  // nothing has looked since: a poll asks before the read
    kReady,    // a wait reported input: the read takes it at once
    kDrained,  // the last read took all there was, or a wait found nothing
  };
  // Reads what there is, as far as the last wait and read said there may
  // be, into the decoder; or tells the decoder the time.
  void Look();
  void ReadWhatIsThere();

  int fd_;
  Input input_ = Input::kUnknown;
  KeyDecoder decoder_;
  bool ended_ = false;
  bool break_ = false;
  std::uint64_t bytesReceived_ = 0;
};

}  // namespace platform
