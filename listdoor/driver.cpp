#include "listdoor/driver.h"

#include <vector>

#include "doorkit/drop_files.h"
#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/serial.h"
#include "doorkit/terminal.h"
#include "listdoor/control_file.h"
#include "listdoor/credits_file.h"
#include "listdoor/exit_sequence.h"
#include "listdoor/list_screen.h"
#include "listdoor/list_store.h"
#include "listdoor/menu.h"

namespace listdoor {

doorkit::Text ProgramDirOf(std::string_view programPath) {
  std::size_t lastBackslash = programPath.rfind('\\');
  if (lastBackslash == std::string_view::npos) return {};
  // The letters stay as they are: upper-cased, the directory would be
  // looked up without regard to case too, and a twin directory in other
  // letters (…/LIST/ beside …/list/), made by anyone who may write the
  // parent, would take the door's files over.
  return doorkit::Text(std::string(programPath.substr(0, lastBackslash + 1)));
}

doorkit::Text ProgramDir(doorkit::Kit& kit) {
  return ProgramDirOf(kit.os.program.Path());
}

std::string DoorFileName(doorkit::Kit& kit, std::string_view name) {
  return ProgramDir(kit).str() + std::string(name);
}

namespace {
// A local run has COM4, whatever the drop files say; nothing is ever sent
// to it.
constexpr std::uint16_t kLocalPort = 3;
constexpr std::size_t kModeArgument = 1;
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 15;
}  // namespace

void RunDoor(doorkit::Kit& kit) {
  doorkit::ReadDropFiles(kit);
  if (kit.info.localMode == 1) kit.info.portNumber = kLocalPort;
  doorkit::OpenPort(kit);
  doorkit::ClearScreen(kit);
  Door door(kit);
  ReadControlFile(kit, door.settings);
  ReadCreditsFile(kit, door.credits);
  std::vector<std::string> args = kit.os.program.Arguments();
  if (args.size() > kModeArgument && args[kModeArgument] == kBulletinArgument)
    BulletinMode(door);
  InteractiveMode(door);
}

void BulletinMode(Door& door) {
  doorkit::Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::ClearScreen(kit);
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kBulletinScreenName));
  EnsureListFile(kit, door.list);
  if (LoadList(kit, door.list) != platform::kOk) {
    doorkit::ConsoleWriteLine(kit, kBulletinListMissing);
    doorkit::ClosePort(kit);
    doorkit::Halt(doorkit::kExitOk);
  }
  const BbsList& list = door.list;
  // The row is a byte, as the bulletin has always counted it.
  std::uint8_t row = s.bulletinY;
  for (int i = 0; i < BbsList::kEntries; ++i) {
    doorkit::SetColor(kit, s.bulletinFg, s.bulletinBg);
    PaintBlankedField(kit, s.bulletinX, row, kNameColumn, list.name[i].view());
    PaintBlankedField(kit, s.bulletinX, row, kSysopColumn,
                      list.sysop[i].view());
    PaintBlankedField(kit, s.bulletinX, row, kNumberColumn,
                      list.number[i].view());
    PaintBlankedField(kit, s.bulletinX, row, kHoursColumn,
                      list.hours[i].view());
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
  doorkit::SetColor(kit, kWhite, kBlack);
  doorkit::ClosePort(kit);
  doorkit::Halt(doorkit::kExitOk);
}

void InteractiveMode(Door& door) {
  doorkit::Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kListScreenName));
  DrawMenuItem(door, QuitItem, true);
  DrawMenuItem(door, BrowseItem, false);
  DrawMenuItem(door, AddItem, false);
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
