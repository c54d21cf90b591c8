// doorkit-probe: the door kit on the Linux layer, with almost no door on top.
//
// It starts like the door (drop files, port, screen clear), says READY, then
// reports every key it reads as "KEY <code>". A few keys do more:
//   q  releases the port and ends (exit code 0)
//   e  the run-time error stop, code 101 at "probe"
//   w  waits 70 retraces (one second), then says WAITED
//   a  types the screen file named by the third argument
//   c  sets the insert cursor shape, as the field editor does
// The end-to-end tests and the benchmarks run it under pseudo-terminals;
// tools/run-door runs it on the sysop's terminal.
#include <string>
#include <vector>

#include "doorkit/drop_files.h"
#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/kit.h"
#include "doorkit/serial.h"
#include "doorkit/terminal.h"
#include "platform/linux/platform.h"

namespace {
// A local run uses COM4, as the door does, so that the probe never touches
// the first serial port of the machine it runs on.
constexpr std::uint16_t kLocalPort = 3;
constexpr std::int16_t kOneSecondOfRetraces = 70;
constexpr std::size_t kScreenArgument = 2;

void Probe(doorkit::Kit& kit) {
  doorkit::ReadDropFiles(kit);
  if (kit.info.localMode == 1) kit.info.portNumber = kLocalPort;
  doorkit::OpenPort(kit);
  doorkit::ClearScreen(kit);
  doorkit::Emit(kit, "READY\r\n");

  std::vector<std::string> args = kit.os.program.Arguments();
  std::string screen =
      args.size() > kScreenArgument ? args[kScreenArgument] : "";
  for (;;) {
    std::uint8_t key = doorkit::ReadKey(kit);
    doorkit::Emit(kit, "KEY " + std::to_string(key) + "\r\n");
    switch (key) {
      case 'q':
        doorkit::ClosePort(kit);
        doorkit::Halt(doorkit::kExitOk);
      case 'e':
        doorkit::RuntimeError(kit, platform::kDiskWriteError, "probe");
      case 'w':
        doorkit::WaitRetrace(kit, kOneSecondOfRetraces);
        doorkit::Emit(kit, "WAITED\r\n");
        break;
      case 'a':
        doorkit::ShowAnsiFile(kit, screen);
        break;
      case 'c':
        kit.os.console.SetCursorShape(platform::Console::CursorShape::kInsert);
        break;
      default:
        break;
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  // The probe has no door directory of its own: it makes no log.
  platform::LinuxPlatform machine(
      argc, argv, platform::ReadProgramCommandLine(argc, argv), {});
  return doorkit::RunProgram(machine.platform(), Probe);
}
