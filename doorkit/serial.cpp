#include "doorkit/serial.h"

#include <string>

#include "doorkit/endings.h"
#include "doorkit/messages.h"
#include "doorkit/terminal.h"

namespace doorkit {

namespace {
// The message and its line end go out in one write.
std::string CarrierLostLine() {
  return std::string(kCarrierLost) + std::string(kLineEnd);
}
}  // namespace

std::uint16_t OpenPort(Kit& kit) {
  // On DOS a local run still initialised a port (COM4) that nothing used.
  // On Linux that port may be the live line of another node, which opening
  // it would put in raw mode; so in a local run the port opens no device.
  // The port calls themselves stay as they were.
  if (IsLocal(kit)) kit.os.serial.ServeLocalRun();
  return kit.os.serial.Open(kit.info.portNumber);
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
