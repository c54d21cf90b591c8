#include "listdoor/credits_file.h"

#include <optional>
#include <string>

#include "doorkit/endings.h"
#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "doorkit/text_file.h"
#include "listdoor/credit_code.h"

namespace listdoor {

namespace {

[[noreturn]] void DamagedFileStop(doorkit::Kit& kit,
                                  const CreditLines& credits) {
  doorkit::ClearScreen(kit);
  // Line 5 is decoded last, so here it is still in its encoded form. When
  // it is itself damaged, or the file ended before it, the fixed message
  // stands in for it.
  std::optional<doorkit::Text> message =
      TryDecodeCreditLine(credits[CreditLines::kDamagedMessage].view());
  std::string_view shown = message ? message->view() : kCreditsFileDamaged;
  doorkit::ConsoleWriteLine(kit, shown);
  // Logged as it is shown: the wait for a key may end otherwise.
  doorkit::LogEnding(kit, shown, doorkit::kExitOk);
  doorkit::ReadKey(kit);
  doorkit::Halt(doorkit::kExitOk);
}

}  // namespace

void ReadCreditsFile(doorkit::Kit& kit, CreditLines& credits) {
  const std::string name = DoorFileName(kit, kCreditsFileName);
  doorkit::TextFile file(kit.os.files);
  if (file.Open(name) != platform::kOk)
    doorkit::StopWithMessage(kit, kCreditsFileMissing,
                             doorkit::PortAtStop::kReleased);
  // Lines beyond the fifth are ignored, and a file that ends early leaves a
  // partial or empty line: the decoding below finds such a file damaged.
  ReadEncodedCreditLines(file, credits);
  if (file.failure() != platform::kOk)
    doorkit::RuntimeError(kit, file.failure(), "read of " + name);
  if (platform::ErrorCode closed = file.Close(); closed != platform::kOk)
    doorkit::RuntimeError(kit, closed, "close of " + name);
  for (int number = 1; number <= CreditLines::kCount; ++number)
    credits[number] = DecodeCreditLine(kit, credits, credits[number]);
}

doorkit::Text DecodeCreditLine(doorkit::Kit& kit, const CreditLines& credits,
                               const doorkit::Text& encoded) {
  std::optional<doorkit::Text> plain = TryDecodeCreditLine(encoded.view());
  if (!plain) DamagedFileStop(kit, credits);
  return *plain;
}

}  // namespace listdoor
