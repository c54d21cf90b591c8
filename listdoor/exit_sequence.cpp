/*
 * Ends the door with two credit lines, each rewritten in place in changing brightness and then
 * blanked. Both texts are joined first, then faded one after the other, and the port is closed
 * before the halt.
 */
#include "listdoor/exit_sequence.h"

#include <string>

#include "doorkit/effects.h"
#include "doorkit/serial.h"
#include "doorkit/terminal.h"

namespace listdoor {

using doorkit::Text;

void FadeText(doorkit::Kit& kit, std::uint8_t column, std::uint8_t row,
              Text text) {
  for (const FadeStep& step : kFadeSteps) {
    doorkit::GotoXY(kit, column, row);
    doorkit::SetColor(kit, step.foreground, doorkit::kBlack);
    doorkit::Emit(kit, text);
    doorkit::WaitRetrace(kit, step.retraces);
  }
  // Emitting moved the cursor past the text, so it returns to the start before the blanks.
  doorkit::GotoXY(kit, column, row);
  doorkit::Emit(kit, std::string(text.size(), ' '));
}

void ExitSequence(Door& door) {
  doorkit::Kit& kit = door.kit;
  const CreditLines& credits = door.credits;
  doorkit::WipeScreen(kit);
  Text second = credits[CreditLines::kPrefix] +
                credits[CreditLines::kSecondCredit] + door.settings.exitText;
  Text first =
      credits[CreditLines::kPrefix] + credits[CreditLines::kFirstCredit];
  FadeText(kit, 1, 1, first);
  FadeText(kit, 1, 2, second);
  // The last fade step left dark grey set.
  doorkit::SetColor(kit, doorkit::kWhite, doorkit::kBlack);
  doorkit::ClosePort(kit);
  doorkit::Halt(doorkit::kExitOk);
}

}  // namespace listdoor
