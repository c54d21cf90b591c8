#include "doorkit/effects.h"

#include "doorkit/messages.h"
#include "doorkit/terminal.h"
#include "doorkit/text_file.h"

namespace doorkit {

namespace {
constexpr std::size_t kReadBlock = 4096;

// One step of a wipe: clear the given rows (0 for none), then pause.
void WipeStep(Kit& kit, std::int16_t firstRow, std::int16_t secondRow) {
  GotoXY(kit, 1, firstRow);
  ClearToEol(kit);
  if (secondRow >= 0) {
    GotoXY(kit, 1, secondRow);
    ClearToEol(kit);
  }
  WaitRetrace(kit, kWipeStepRetraces);
}
}  // namespace

void WaitRetrace(Kit& kit, std::int16_t count) {
  for (std::int16_t i = 0; i < count; ++i) {
    ErrorCode failure = kit.os.retrace.WaitOne();
    if (failure != platform::kOk)
      RuntimeError(kit, failure, kConsoleWriteLocation);
  }
}

int WipePatternFor(std::uint32_t hundredthsOfDay) {
  // A linear congruential step, then the high bits scaled to the range, so
  // that the four patterns come out equally often over the seeds.
  std::uint32_t state = hundredthsOfDay * 0x08088405u + 1u;
  return static_cast<int>(
      (static_cast<std::uint64_t>(state) * kWipePatterns) >> 32);
}

void WipeScreen(Kit& kit) {
  WipeScreenPattern(kit, WipePatternFor(kit.os.clock.HundredthsOfDay()));
}

void WipeScreenPattern(Kit& kit, int pattern) {
  constexpr std::int16_t kRows = 24;
  constexpr std::int16_t kNone = -1;
  switch (pattern) {
    case 0:  // bottom to top
      for (std::int16_t k = 1; k <= kRows; ++k) WipeStep(kit, 25 - k, kNone);
      break;
    case 1:  // top to bottom
      for (std::int16_t k = 1; k <= kRows; ++k) WipeStep(kit, k, kNone);
      break;
    case 2:  // from the middle outwards: row 12 twice first, row 0 last
      for (std::int16_t k = 1; k <= 13; ++k) WipeStep(kit, 11 + k, 13 - k);
      break;
    default:  // from the edges inwards
      for (std::int16_t k = 1; k <= 12; ++k) WipeStep(kit, k, 25 - k);
      break;
  }
  ClearScreenBlack(kit);
}

void ShowAnsiFile(Kit& kit, std::string_view path) {
  platform::Files& files = kit.os.files;
  platform::Files::Handle handle = -1;
  if (files.Open(path, platform::Files::Access::kRead, &handle) !=
      platform::kOk)
    return;
  std::uint8_t block[kReadBlock];
  bool ended = false;
  while (!ended) {
    std::size_t got = 0;
    ErrorCode failure = files.Read(handle, block, sizeof block, &got);
    for (std::size_t i = 0; i < got && !ended; ++i) {
      if (block[i] == kEndOfFile) {
        ended = true;
      } else {
        char c = static_cast<char>(block[i]);
        Emit(kit, std::string_view(&c, 1));
      }
    }
    if (failure != platform::kOk) {
      LeavePending(kit, failure, "read of " + std::string(path));
      ended = true;
    } else if (got < sizeof block) {
      ended = true;
    }
  }
  // A close that fails is as untested as a read that fails: the next write
  // stops with it.
  LeavePending(kit, files.Close(handle), "close of " + std::string(path));
}

}  // namespace doorkit
