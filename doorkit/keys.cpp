#include "doorkit/keys.h"

#include "doorkit/effects.h"
#include "doorkit/endings.h"
#include "doorkit/messages.h"
#include "doorkit/serial.h"

namespace doorkit {

namespace {
struct Translation {
  std::uint8_t byte;
  std::uint8_t key;
};

// Bytes after ESC [ from the caller's terminal.
constexpr Translation kEscapeKeys[] = {
    {'A', kKeyUp},    {'B', kKeyDown}, {'C', kKeyRight},
    {'D', kKeyLeft},  {'H', kKeyHome}, {'K', kKeyEnd},
};

// PC scan codes after a 0. The scan code of Up reads as "H", which is Home
// after ESC [, and Left's as "K", which is End there.
constexpr Translation kScanCodes[] = {
    {platform::kScanUp, kKeyUp},        {platform::kScanDown, kKeyDown},
    {platform::kScanRight, kKeyRight},  {platform::kScanLeft, kKeyLeft},
    {platform::kScanHome, kKeyHome},    {platform::kScanEnd, kKeyEnd},
    {platform::kScanPageUp, kKeyPgUp},  {platform::kScanPageDown, kKeyPgDn},
    {platform::kScanDelete, kKeyDel},
};

template <std::size_t N>
std::uint8_t Translate(const Translation (&table)[N], std::uint8_t byte) {
  for (const Translation& row : table)
    if (row.byte == byte) return row.key;
  return kKeyUnknown;
}

// Writes out what was emitted and sleeps until something may have arrived.
void IdleBetweenPolls(Kit& kit) {
  ErrorCode failure = kit.os.idle.WaitForInput(IsRemote(kit));
  if (failure != platform::kOk)
    RuntimeError(kit, failure, kConsoleWriteLocation);
  // The wait ends at the nearer limit of the visit at the latest.
  EndAtLimitReached(kit);
}

// The side that has a byte, local first, as the last pass found it.
std::uint8_t TakeFromEitherSide(Kit& kit) {
  if (LocalKeyWaiting(kit)) return LocalReadChar(kit);
  return ReceiveChar(kit);
}
}  // namespace

std::uint8_t TranslateEscapeKey(std::uint8_t byte) {
  return Translate(kEscapeKeys, byte);
}

std::uint8_t TranslateScanCode(std::uint8_t byte) {
  return Translate(kScanCodes, byte);
}

bool LocalKeyWaiting(Kit& kit) {
  using State = platform::Keyboard::State;
  State state = kit.os.keyboard.Poll();
  if (state == State::kBreak) {
    // Nothing is shown; the log says why the door ended.
    LogEnding(kit, kBreakEntry, kExitBreak);
    Halt(kExitBreak);
  }
  // Without its local keyboard a local run has nobody left to serve. A
  // remote run still has its caller: a BBS that starts the door with no
  // console input (standard input on /dev/null) must not lose the caller,
  // so there the keyboard just stays silent.
  if (state == State::kClosed && IsLocal(kit))
    LocalConsoleGone(kit);
  CarrierCheck(kit);
  return state == State::kKeyWaiting;
}

std::uint8_t LocalReadChar(Kit& kit) { return kit.os.keyboard.ReadChar(); }

std::uint8_t ReadKey(Kit& kit) {
  std::uint8_t result = 0;

  // 1. The first byte. Each pass polls without pausing; only a pass that
  // found nothing yields to the platform until something may have arrived.
  if (IsLocal(kit)) {
    while (!LocalKeyWaiting(kit)) IdleBetweenPolls(kit);
    result = LocalReadChar(kit);
  } else {
    while (!LocalKeyWaiting(kit) && !RemoteCharWaiting(kit))
      IdleBetweenPolls(kit);
    result = TakeFromEitherSide(kit);
  }

  // 2. An Escape in a remote run: the rest of a caller's cursor sequence,
  // given one wait per byte to arrive. Later bytes stay queued.
  if (result == kKeyEscape && IsRemote(kit)) {
    if (!RemoteCharWaiting(kit)) WaitRetrace(kit, kEscapeWaitRetraces);
    if (RemoteCharWaiting(kit)) {
      std::uint8_t second = ReceiveChar(kit);
      if (!RemoteCharWaiting(kit)) WaitRetrace(kit, kEscapeWaitRetraces);
      if (!RemoteCharWaiting(kit))
        result = second;
      else if (second != '[')
        result = second;
      else if (!RemoteCharWaiting(kit))
        result = '[';
      else
        result = TranslateEscapeKey(ReceiveChar(kit));
    }
  }

  // 3. A 0 with its scan code behind it is one key.
  if (result == 0) {
    bool waiting = LocalKeyWaiting(kit) || RemoteCharWaiting(kit);
    if (waiting) result = TranslateScanCode(TakeFromEitherSide(kit));
  }
  return result;
}

}  // namespace doorkit
