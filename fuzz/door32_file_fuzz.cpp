// DOOR32.SYS over any bytes: the pure reader of its lines, and the start of
// a run from it (--door32=FILE) on the fake.
//
// The input: one byte of choices, then the bytes of the file.
//   bits 0-1: what the check of the handle's descriptor finds (0 an open
//             one of the right kind, 1 none open, 2 no line, 3 no socket);
//   bit 2:    there is no such file;
//   bit 3:    every read of the file fails with a read fault.
// The file's rules are written down here once more, from its format: a
// line ends at LF, a CR before it belongs to the line end; a number may
// have blanks around it, a sign, and "$" for hexadecimal; comm type 0, 1
// or 2 on line 1, a descriptor number on line 2, the minutes on line 9 (a
// whole number above 0, anything else no limit), the node 1 to 32767 on
// line 11; handle and node are not read for a local run. What must hold:
//   - the reader gives exactly the first fault of the file, with its line,
//     or exactly the file's settings, each in its range;
//   - the run either goes on with those settings (a local run, or a
//     remote one on the node of line 11 with the minutes of line 9, after
//     one check of the descriptor of line 2 of the kind line 1 names), or
//     it ends with exit code 0 and exactly one of its messages on the
//     local console: the file unreadable, a line's fault, or the
//     descriptor's; and nothing goes to the caller.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door32_file.h"
#include "doorkit/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace {

using doorkit::CommType;
using doorkit::Door32Fault;
using fuzzsupport::Outcome;
using fuzzsupport::Printable;
using platform::SerialPort;

constexpr int kLines = 11;
constexpr std::string_view kFileName = "DOOR32.SYS";

// The value of a number line, as the door's texts write numbers; none for
// text that is no number. Values far out of every range the file uses are
// held at kFar, with their sign.
constexpr std::int64_t kFar = std::int64_t{1} << 62;
struct Number {
  bool isNumber = false;
  std::int64_t value = 0;  // -kFar - 1 .. kFar + 1
};

Number NumberOf(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  bool negative = false;
  if (!line.empty() && (line[0] == '+' || line[0] == '-')) {
    negative = line[0] == '-';
    line.remove_prefix(1);
  }
  int base = 10;
  if (!line.empty() && line[0] == '$') {
    base = 16;
    line.remove_prefix(1);
  }
  if (line.empty()) return {};
  std::int64_t value = 0;
  for (char c : line) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return {};
    if (value > kFar || value > (kFar - digit) / base)
      value = kFar + 1;
    else
      value = value * base + digit;
  }
  return {true, negative ? -value : value};
}

// A number the door may take: any whole number, however many digits it
// has. One held at kFar + 1 is out of every line's range, so its line's own
// range check refuses it.
std::optional<std::int64_t> Readable(std::string_view line) {
  Number number = NumberOf(line);
  if (!number.isNumber) return std::nullopt;
  return number.value;
}

struct Want {
  Door32Fault fault = Door32Fault::kNone;
  int line = 0;
  CommType commType = CommType::kLocal;
  int handle = -1;
  std::optional<int> minutes;
  int node = 0;
};

Want Expected(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (lines.size() < kLines && at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  Want want;
  auto fault = [&](Door32Fault kind, int line) {
    want.fault = kind;
    want.line = line;
    return want;
  };
  if (lines.size() < kLines)
    return fault(Door32Fault::kMissingLine, static_cast<int>(lines.size()) + 1);
  auto line = [&](int number) { return lines[number - 1]; };

  std::optional<std::int64_t> type = Readable(line(1));
  if (!type) return fault(Door32Fault::kNotANumber, 1);
  if (*type < 0 || *type > 2) return fault(Door32Fault::kUnknownCommType, 1);
  want.commType = static_cast<CommType>(*type);
  const bool local = want.commType == CommType::kLocal;
  if (!local) {
    std::optional<std::int64_t> handle = Readable(line(2));
    if (!handle) return fault(Door32Fault::kNotANumber, 2);
    if (*handle < 0 || *handle > std::numeric_limits<int>::max())
      return fault(Door32Fault::kBadHandle, 2);
    want.handle = static_cast<int>(*handle);
  }
  Number minutes = NumberOf(line(9));
  if (minutes.isNumber && minutes.value >= 1 &&
      minutes.value <= std::numeric_limits<int>::max())
    want.minutes = static_cast<int>(minutes.value);
  if (!local) {
    std::optional<std::int64_t> node = Readable(line(11));
    if (!node) return fault(Door32Fault::kNotANumber, 11);
    if (*node < 1 || *node > 32767) return fault(Door32Fault::kBadNode, 11);
    want.node = static_cast<int>(*node);
  }
  return want;
}

// A line's fault in the door's own words: the words are the messages' and
// follow no rule to write them from (the door's tests hold each to its
// text); which fault, and on which line, is what this target checks.
std::string FaultWords(Door32Fault fault) {
  return std::string(doorkit::DescribeDoor32Fault(fault));
}

const SerialPort::InheritFault kInheritFaults[4] = {
    SerialPort::InheritFault::kNone, SerialPort::InheritFault::kNotOpen,
    SerialPort::InheritFault::kNotALine, SerialPort::InheritFault::kNotASocket};
const char* const kInheritWords[4] = {
    "", "not an open descriptor", "not a serial or pseudo-terminal line",
    "not a stream socket"};

std::string LineFaultMessage(int line, const std::string& words) {
  return "\x1b[40m\x1b[2J\xFE ERROR IN " + std::string(kFileName) + " LINE " +
         std::to_string(line) + ": " + words + "\a\r\n";
}
const std::string kUnreadable =
    "\x1b[40m\x1b[2J\xFE ERROR READING " + std::string(kFileName) + "\a\r\n";

// The check of the inherited descriptor, recorded, with the answer chosen.
struct Check {
  int descriptor;
  SerialPort::Inherited kind;
};
class CheckedSerial : public platform::SerialPortOver {
 public:
  CheckedSerial(SerialPort& inner, SerialPort::InheritFault answer,
                std::vector<Check>& checks)
      : SerialPortOver(inner), answer_(answer), checks_(checks) {}
  InheritFault UseInherited(int descriptor, Inherited kind) override {
    checks_.push_back({descriptor, kind});
    return answer_;
  }

 private:
  SerialPort::InheritFault answer_;
  std::vector<Check>& checks_;
};

std::string Shown(const Want& want) {
  if (want.fault != Door32Fault::kNone)
    return "line " + std::to_string(want.line) + ": " + FaultWords(want.fault);
  return "comm type " + std::to_string(static_cast<int>(want.commType)) +
         ", handle " + std::to_string(want.handle) + ", minutes " +
         (want.minutes ? std::to_string(*want.minutes) : "none") + ", node " +
         std::to_string(want.node);
}

void CheckReader(std::string_view bytes, const Want& want) {
  const doorkit::Door32Reading got = doorkit::ReadDoor32(bytes);
  Want seen;
  seen.fault = got.fault;
  seen.line = got.faultLine;
  if (got.fault == Door32Fault::kNone) {
    seen.commType = got.info.commType;
    seen.handle = got.info.handle;
    seen.minutes = got.info.minutesLeft;
    seen.node = got.info.node;
  }
  FUZZ_CHECK(Shown(seen) == Shown(want),
             "the reader gave " + Shown(seen) + " where the file says " +
                 Shown(want) + "\nfile " + Printable(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("door32");
  fuzzsupport::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  const std::string_view bytes = input.Rest();
  const int inheritChoice = choice & 0x03;
  const bool noFile = (choice & 0x04) != 0;
  const bool readFault = (choice & 0x08) != 0;

  const Want want = Expected(bytes);
  CheckReader(bytes, want);

  folder.Empty();
  if (!noFile) folder.Write(std::string(kFileName), bytes);
  platform::FakePlatform fake(folder.path());
  platform::DoorOptions options;
  options.door32File = std::string(kFileName);
  fake.SetOptions(options);
  if (readFault)
    fake.FailFileCall(platform::FakePlatform::FileCall::kRead, "DOOR32",
                      platform::kReadFault);
  std::vector<Check> checks;
  CheckedSerial serial(fake.platform().serial, kInheritFaults[inheritChoice],
                       checks);
  platform::Platform& os = fake.platform();
  platform::Platform checked{os.console, os.keyboard, serial,   os.idle,
                             os.retrace, os.clock,    os.files, os.program};
  doorkit::DoorInfo info;
  const Outcome outcome =
      fuzzsupport::RunOnFake(fake, checked, [&](doorkit::Kit& kit) {
        doorkit::ReadDropFiles(kit);
        info = kit.info;
      });

  FUZZ_CHECK(fake.portCalls().empty() && fake.line().empty(),
             "reading DOOR32.SYS sends nothing to the caller");
  std::string wantConsole;
  if (noFile || readFault) {
    wantConsole = kUnreadable;
  } else if (want.fault != Door32Fault::kNone) {
    wantConsole = LineFaultMessage(want.line, FaultWords(want.fault));
  } else if (want.commType != CommType::kLocal && inheritChoice != 0) {
    wantConsole = LineFaultMessage(2, kInheritWords[inheritChoice]);
  }
  const bool checksHandle =
      !noFile && !readFault && want.fault == Door32Fault::kNone &&
      want.commType != CommType::kLocal;
  FUZZ_CHECK(checks.size() == (checksHandle ? 1u : 0u),
             "the descriptor was checked " + std::to_string(checks.size()) +
                 " times where the file says " + Shown(want));
  if (checksHandle) {
    const SerialPort::Inherited kind = want.commType == CommType::kSerial
                                           ? SerialPort::Inherited::kLine
                                           : SerialPort::Inherited::kTelnetSocket;
    FUZZ_CHECK(checks[0].descriptor == want.handle && checks[0].kind == kind,
               "the descriptor checked is " +
                   std::to_string(checks[0].descriptor) +
                   " where the file says " + Shown(want));
  }
  if (!wantConsole.empty()) {
    FUZZ_CHECK(outcome.Halted(doorkit::kExitOk) && fake.console() == wantConsole,
               "the run must end with " + Printable(wantConsole) +
                   ", it ended with code " + std::to_string(outcome.exitCode) +
                   " and " + Printable(fake.console()) + "\nfile " +
                   Printable(bytes));
    return 0;
  }
  FUZZ_CHECK(outcome.end == Outcome::End::kReturned && fake.console().empty(),
             "a file the door can use must start the run quietly; it ended "
             "with code " + std::to_string(outcome.exitCode) + " and " +
                 Printable(fake.console()));
  const bool local = want.commType == CommType::kLocal;
  FUZZ_CHECK(info.localMode == (local ? 1 : 0) && info.portNumber == 0 &&
                 info.minutesLeft == want.minutes &&
                 (local || info.node == want.node),
             "the run has local mode " + std::to_string(info.localMode) +
                 ", node " + std::to_string(info.node) + ", minutes " +
                 (info.minutesLeft ? std::to_string(*info.minutesLeft)
                                   : std::string("none")) +
                 " where the file says " + Shown(want));
  FUZZ_CHECK(info.node >= (local ? 0 : 1) && info.node <= 32767 &&
                 (!info.minutesLeft || *info.minutesLeft >= 1),
             "a setting of the run is out of its range");
  return 0;
}
