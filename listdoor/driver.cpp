#include "listdoor/driver.h"

#include <string>
#include <vector>

#include "doorkit/drop_files.h"
#include "doorkit/effects.h"
#include "doorkit/endings.h"
#include "doorkit/keys.h"
#include "doorkit/serial.h"
#include "doorkit/terminal.h"
#include "listdoor/control_file.h"
#include "listdoor/credits_file.h"
#include "listdoor/door_files.h"
#include "listdoor/exit_sequence.h"
#include "listdoor/list_screen.h"
#include "listdoor/list_store.h"
#include "listdoor/menu.h"
#include "listdoor/messages.h"

namespace listdoor {

namespace {
// A local run has COM4, whatever the drop files say; nothing is ever sent
// to it.
constexpr std::uint16_t kLocalPort = 3;
constexpr std::size_t kModeArgument = 1;

// "/list" after the node (or "!"). With --door32 the drop file names the
// node, so "/list" may also stand alone: "listdoor --door32=FILE /list".
bool AsksForBulletin(doorkit::Kit& kit, const std::vector<std::string>& args) {
  if (args.size() > kModeArgument && args[kModeArgument] == kBulletinArgument)
    return true;
  return kit.os.program.Options().door32File && !args.empty() &&
         args.front() == kBulletinArgument;
}
}  // namespace

void RunDoor(doorkit::Kit& kit) {
  // Named before the drop files, so that their stops are logged too, and
  // again once they have settled the side (COM0 is a local run).
  doorkit::NameRunForLog(kit);
  doorkit::ReadDropFiles(kit);
  doorkit::NameRunForLog(kit);
  doorkit::StartVisitLimits(kit);
  if (doorkit::IsLocal(kit)) kit.info.portNumber = kLocalPort;
  doorkit::OpenPort(kit);
  doorkit::ClearScreen(kit);
  Door door(kit);
  ReadControlFile(kit, door.settings);
  ReadCreditsFile(kit, door.credits);
  std::vector<std::string> args = kit.os.program.Arguments();
  if (AsksForBulletin(kit, args))
    BulletinMode(door);
  InteractiveMode(door);
}

void BulletinMode(Door& door) {
  doorkit::Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::ClearScreen(kit);
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kBulletinScreenName));
  EnsureListFile(kit, door.list);
  if (LoadList(kit, door.list) != platform::kOk)
    doorkit::StopWithMessage(kit, kBulletinListMissing,
                             doorkit::PortAtStop::kReleased);
  // The row is a byte, as the bulletin has always counted it.
  std::uint8_t row = s.bulletinY;
  for (int i = 0; i < BbsList::kEntries; ++i) {
    doorkit::SetColor(kit, s.bulletinFg, s.bulletinBg);
    PaintColumns(kit, s.bulletinX, row, door.list, i, ColumnPaint::kBlanked);
    ++row;
  }
  doorkit::SetColor(kit, s.bulletinFooterFg, s.bulletinFooterBg);
  doorkit::CenterText(kit, s.bulletinFooter.view(), 1, 80, kBulletinFooterRow);
  doorkit::ReadKey(kit);
  doorkit::WipeScreen(kit);
  CreditLines& credits = door.credits;
  credits[CreditLines::kFirstCredit] =
      credits[CreditLines::kPrefix] + credits[CreditLines::kFirstCredit];
  FadeText(kit, 1, 1, credits[CreditLines::kFirstCredit]);
  doorkit::SetColor(kit, doorkit::kWhite, doorkit::kBlack);
  doorkit::ClosePort(kit);
  doorkit::Halt(doorkit::kExitOk);
}

void InteractiveMode(Door& door) {
  doorkit::Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  // The first drawing puts the menu up before the list, so it is no
  // RedrawListScreen.
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kListScreenName));
  DrawMenu(door, kQuitItem);
  EnsureListFile(kit, door.list);
  PaintList(door);
  doorkit::GotoXY(kit, s.titleX, s.titleY);
  doorkit::SetColor(kit, s.titleFg, s.titleBg);
  doorkit::Emit(kit, door.credits[CreditLines::kTitle]);
  ParkCursor(door);
  for (;;) {
    MainMenu(door);
    RunMenuChoice(door);
  }
}

}  // namespace listdoor
