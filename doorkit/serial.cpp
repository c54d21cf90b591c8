#include "doorkit/serial.h"

#include <string>

#include "doorkit/door32_file.h"
#include "doorkit/endings.h"
#include "doorkit/messages.h"
#include "doorkit/terminal.h"

namespace doorkit {

namespace {
// The message and its line end go out in one write.
std::string CarrierLostLine() {
  return std::string(kCarrierLost) + std::string(kLineEnd);
}

// A remote run whose port did not open: its message names the port, the
// device and the system's reason, and the exit code is the open's DOS
// code. The caller's line gets nothing, since it never opened.
[[noreturn]] void StopAtUnopenedPort(Kit& kit) {
  const platform::SerialPort::OpenFault fault =
      kit.os.serial.LastOpenFault();
  std::string message;
  if (const std::optional<std::string>& door32 =
          kit.os.program.Options().door32File) {
    // The line is the descriptor DOOR32.SYS names on its line 2.
    message = FillMessage(kDoor32Fault,
                          {*door32, std::to_string(kDoor32HandleLine),
                           fault.device + ": " + fault.systemText});
  } else {
    message = FillMessage(
        kPortUnopenable,
        {"COM" + std::to_string(kit.info.portNumber + 1), fault.device,
         fault.systemText});
  }
  StopWithMessage(kit, message, PortAtStop::kLeftAsItIs,
                  fault.code != platform::kOk ? fault.code : kExitOk);
}
}  // namespace

std::uint16_t OpenPort(Kit& kit) {
  // On DOS a local run still initialised a port (COM4) that nothing used.
  // On Linux that port may be the live line of another node, which opening
  // it would put in raw mode; so in a local run the port opens no device.
  // The port calls themselves stay as they were.
  if (IsLocal(kit)) kit.os.serial.ServeLocalRun();
  std::uint16_t answer = kit.os.serial.Open(kit.info.portNumber);
  // Without its line a remote run would end at its first output as a lost
  // carrier, which sends the sysop looking for a modem fault.
  if (IsRemote(kit) && answer != platform::SerialPort::kOpenedAnswer)
    StopAtUnopenedPort(kit);
  return answer;
}

void ClosePort(Kit& kit) { kit.os.serial.Close(kit.info.portNumber); }

bool CarrierPresent(Kit& kit) {
  return kit.os.serial.CarrierPresent(kit.info.portNumber);
}

bool RemoteCharWaiting(Kit& kit) {
  bool waiting = kit.os.serial.CharWaiting(kit.info.portNumber);
  CarrierCheck(kit);
  return waiting;
}

std::uint8_t ReceiveChar(Kit& kit) {
  return kit.os.serial.Receive(kit.info.portNumber);
}

void SendChar(Kit& kit, std::uint8_t byte) {
  kit.os.serial.Send(kit.info.portNumber, byte);
}

void CarrierCheck(Kit& kit) {
  if (CarrierPresent(kit)) {
    // The caller is there but has stopped reading, past a limit.
    if (IsRemote(kit)) EndIfWriteGaveUp(kit);
    return;
  }
  if (IsLocal(kit)) return;
  // From here on nothing goes to the line, and the carrier test inside the
  // screen clear below returns at once instead of coming back here.
  kit.info.localMode = 1;
  ClearScreen(kit);
  ConsoleWrite(kit, CarrierLostLine());
  LogEnding(kit, kCarrierLost, kExitOk);
  Halt(kExitOk);
}

void LocalConsoleGone(Kit& kit) {
  kit.info.localMode = 1;
  const std::string carrierLost = CarrierLostLine();
  for (std::string_view text : {kClearScreenSequence,
                                std::string_view(carrierLost)})
    kit.os.console.Write(reinterpret_cast<const std::uint8_t*>(text.data()),
                         text.size());
  LogEnding(kit, kCarrierLost, kExitOk);
  Halt(kExitOk);
}

}  // namespace doorkit
