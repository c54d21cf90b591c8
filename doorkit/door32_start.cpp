/*
 * Turns a parsed DOOR32.SYS into this run's DoorInfo and, for a remote run, makes the descriptor
 * it names the caller's line. Reading, parsing and taking over the descriptor come in that order,
 * and a failure in one ends the run through StopWithMessage, which never returns. Each step can
 * therefore rely on the one before it.
 */
#include "doorkit/door32_start.h"

#include "doorkit/door32_file.h"
#include "doorkit/messages.h"
#include "doorkit/text_file.h"

namespace doorkit {

namespace {
using platform::SerialPort;

// The longest DOOR32.SYS the door reads; its eleven lines are far shorter.
constexpr std::size_t kMostDoor32Bytes = 64 * 1024;

// The descriptor's fault in a few words for the sysop's message, such as
// "not a stream socket"; empty for kNone.
std::string_view DescribeInheritFault(SerialPort::InheritFault fault) {
  switch (fault) {
    case SerialPort::InheritFault::kNone: return "";
    case SerialPort::InheritFault::kNotOpen: return "not an open descriptor";
    case SerialPort::InheritFault::kNotALine:
      return "not a serial or pseudo-terminal line";
    case SerialPort::InheritFault::kNotASocket: return "not a stream socket";
  }
  return "";
}

[[noreturn]] void StopAtLine(Kit& kit, const std::string& file, int line,
                             std::string_view fault) {
  StopWithMessage(
      kit, FillMessage(kDoor32Fault, {file, std::to_string(line), fault}),
      PortAtStop::kLeftAsItIs);
}
}  // namespace

void ReadDoor32DropFile(Kit& kit, const std::string& file) {
  std::string bytes;
  if (ReadWholeFile(kit.os.files, file, &bytes, kMostDoor32Bytes) !=
      platform::kOk)
    StopWithMessage(kit, FillMessage(kDoor32Unreadable, {file}),
                    PortAtStop::kLeftAsItIs);
  const Door32Reading reading = ReadDoor32(bytes);
  if (reading.fault != Door32Fault::kNone)
    StopAtLine(kit, file, reading.faultLine,
               DescribeDoor32Fault(reading.fault));
  const Door32Info& found = reading.info;
  // Set before the local branch returns, so a local run keeps its time limit as well.
  kit.info.minutesLeft = found.minutesLeft;
  kit.info.portNumber = 0;
  // A local run returns before the descriptor is touched; node and callerName keep their defaults,
  // 0 and empty.
  if (found.commType == CommType::kLocal) {
    kit.info.localMode = 1;
    return;
  }
  // kLocal has already returned, so whatever is not kSerial is taken over as a telnet socket.
  const SerialPort::InheritFault fault = kit.os.serial.UseInherited(
      found.handle, found.commType == CommType::kSerial
                        ? SerialPort::Inherited::kLine
                        : SerialPort::Inherited::kTelnetSocket);
  // The parser only saw a number; whether it is an open descriptor of the right kind shows here,
  // so the message names the handle's line itself.
  if (fault != SerialPort::InheritFault::kNone)
    StopAtLine(kit, file, kDoor32HandleLine, DescribeInheritFault(fault));
  kit.info.localMode = 0;
  kit.info.node = found.node;
  kit.info.callerName = found.callerName;
}

}  // namespace doorkit
