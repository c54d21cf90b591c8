// The drop files over any bytes: DORINFOn.DEF as given, EXITINFO.BBS of a
// given length, for a node named by one of the first arguments a BBS may
// pass.
//
// The input: one byte of choices, two bytes of EXITINFO.BBS's length, then
// the bytes of DORINFOn.DEF.
//   choice bits 0-3: the command line (kArguments);
//   bit 4: the drop files are written in small letters, as some BBS
//          packages do;
//   bit 5: every read of DORINFOn.DEF fails with a read fault;
//   bit 6: there is no DORINFOn.DEF;
//   length 0xFFFF: there is no EXITINFO.BBS; otherwise the length modulo
//   5000.
// What must hold: a local node reads nothing; otherwise the missing first
// file ends the run with its message, a failed read leaves the lines empty
// and makes the test for EXITINFO.BBS fail, a missing EXITINFO.BBS ends the
// run with its message, and a run that goes on is remote or local and on
// the port exactly as line 4 says, read the file's way (a line ends at CR
// LF, at a CR alone or at a LF alone, a 1Ah ends the file, a line is cut at
// 255 characters), with the short read of an EXITINFO.BBS under one record
// left pending as code 100.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

struct Arguments {
  std::vector<std::string> args;
  int node;  // below 1: a local run
};

const Arguments kArguments[16] = {
    {{}, 1},           {{"1"}, 1},        {{"2"}, 2},
    {{"+2"}, 2},       {{"$A"}, 10},      {{"!"}, -1},
    {{"0"}, 0},        {{"-3"}, -3},      {{"abc"}, 0},
    {{"3x"}, 0},       {{"16"}, 16},      {{"1", "/list"}, 1},
    {{"32767"}, 32767}, {{"$10"}, 16},    {{"00001"}, 1},
    {{"! /list"}, 0},
};

constexpr std::uint16_t kNoExitInfo = 0xFFFF;
constexpr std::size_t kExitInfoRecord = 2363;
constexpr std::size_t kLongestExitInfo = 5000;
constexpr std::size_t kLineLimit = 255;

// Line 4 of the file, read the file's way; empty when the file has fewer
// lines.
std::string PortLine(std::string_view bytes) {
  std::size_t at = 0;
  auto ended = [&] { return at >= bytes.size() || bytes[at] == '\x1a'; };
  std::string line;
  for (int number = 1; number <= 4; ++number) {
    line.clear();
    while (!ended() && bytes[at] != '\r' && bytes[at] != '\n') {
      if (line.size() < kLineLimit) line += bytes[at];
      ++at;
    }
    if (!ended()) {  // at its CR or its LF
      bool cr = bytes[at++] == '\r';
      if (cr && !ended() && bytes[at] == '\n') ++at;
    }
  }
  return line;
}

// The name as the BBS spells it: as given, or in small letters.
std::string Spelt(std::string name, bool small) {
  if (!small) return name;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

const std::string kExitInfoMissing =
    "\a\x1b[40m\x1b[2J\xFE EXITINFO.BBS NOT FOUND!\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("drop");
  fuzzsupport::InputReader input(data, size);
  std::uint8_t choice = input.Byte();
  std::uint16_t exitInfoLength = input.Byte();
  exitInfoLength = static_cast<std::uint16_t>(exitInfoLength |
                                              (input.Byte() << 8));
  std::string_view dorInfo = input.Rest();

  const Arguments& arguments = kArguments[choice & 0x0F];
  bool smallNames = (choice & 0x10) != 0;
  bool readFault = (choice & 0x20) != 0;
  bool noDorInfo = (choice & 0x40) != 0;
  bool noExitInfo = exitInfoLength == kNoExitInfo;
  std::size_t exitInfoSize = exitInfoLength % kLongestExitInfo;

  folder.Empty();
  std::string dorInfoName = "DORINFO" + std::to_string(arguments.node) + ".DEF";
  if (arguments.node >= 1 && !noDorInfo)
    folder.Write(Spelt(dorInfoName, smallNames), dorInfo);
  if (!noExitInfo)
    folder.Write(Spelt("EXITINFO.BBS", smallNames),
                 std::string(exitInfoSize, '\x5a'));

  platform::FakePlatform fake(folder.path());
  fake.SetArguments(arguments.args);
  if (readFault)
    fake.FailFileCall(platform::FakePlatform::FileCall::kRead, "DORINFO",
                      platform::kReadFault);
  doorkit::DoorInfo info;
  doorkit::PendingFailure pending;
  Outcome outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    doorkit::ReadDropFiles(kit);
    info = kit.info;
    pending = kit.pending;
  });
  FUZZ_CHECK(fake.portCalls().empty(),
             "the drop files are read before the port is opened");

  if (arguments.node < 1) {
    FUZZ_CHECK(outcome.end == Outcome::End::kReturned && info.localMode == 1 &&
                   info.portNumber == 0 && fake.console().empty(),
               "a local node needs no drop file");
    return 0;
  }
  if (noDorInfo) {
    std::string want = "\x1b[40m\x1b[2J\xFE ERROR READING " + dorInfoName +
                       "\a\r\n";
    FUZZ_CHECK(outcome.Halted(doorkit::kExitOk) && fake.console() == want,
               "a missing first drop file shows " + Printable(fake.console()));
    return 0;
  }
  if (readFault || noExitInfo) {
    FUZZ_CHECK(outcome.Halted(doorkit::kExitOk) &&
                   fake.console() == kExitInfoMissing,
               "a failed read of the first drop file or a missing "
               "EXITINFO.BBS shows " + Printable(fake.console()));
    return 0;
  }

  FUZZ_CHECK(outcome.end == Outcome::End::kReturned,
             "both drop files are there, yet the run ended with code " +
                 std::to_string(outcome.exitCode));
  FUZZ_CHECK(fake.console().empty(), "reading the drop files shows nothing");
  std::string line = PortLine(dorInfo);
  std::uint8_t localMode = line == "COM0" ? 1 : 0;
  std::uint16_t port = 0;
  if (line.size() == 4 && line.compare(0, 3, "COM") == 0 && line[3] >= '1' &&
      line[3] <= '9')
    port = static_cast<std::uint16_t>(line[3] - '1');
  FUZZ_CHECK(info.localMode == localMode && info.portNumber == port,
             "line 4 \"" + Printable(line) + "\" gave local mode " +
                 std::to_string(info.localMode) + " and port " +
                 std::to_string(info.portNumber));
  int wantPending =
      exitInfoSize < kExitInfoRecord ? platform::kDiskReadError : platform::kOk;
  FUZZ_CHECK(pending.code == wantPending,
             "an EXITINFO.BBS of " + std::to_string(exitInfoSize) +
                 " bytes left the failure " + std::to_string(pending.code) +
                 " pending");
  return 0;
}
