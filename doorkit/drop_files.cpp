/*
 * Settles which side the run serves, and fills DoorInfo from DOOR32.SYS or from DORINFO and
 * EXITINFO.BBS. The --door32 option is looked at first and bypasses the node argument and both
 * other files. Otherwise a node below 1 makes a local run that opens no file at all, while a node
 * of 1 or more picks the DORINFO file. A file that cannot be opened stops the run at once, whereas
 * read and close failures go to LeavePending.
 */
#include "doorkit/drop_files.h"

#include <string>
#include <vector>

#include "doorkit/door32_file.h"
#include "doorkit/door32_start.h"
#include "doorkit/messages.h"
#include "doorkit/terminal.h"
#include "doorkit/text_file.h"
#include "doorkit/whole_number.h"

namespace doorkit {

namespace {
constexpr std::int16_t kLocalNode = -1;
constexpr std::int16_t kDefaultNode = 1;
constexpr std::string_view kExitInfoName = "EXITINFO.BBS";

constexpr std::int64_t kLowestNode = -32768;
constexpr std::int64_t kHighestNode = 32767;
}  // namespace

// Text that is no number, or one outside the 16-bit range, gives 0, which ReadDropFiles treats
// like "!": a local run. The range check comes before the cast, so the cast cannot change the
// value.
std::int16_t NodeNumberFromArguments(const std::vector<std::string>& args) {
  if (args.empty()) return kDefaultNode;
  if (args[0] == "!") return kLocalNode;
  return static_cast<std::int16_t>(
      ParseWholeNumber(args[0], kLowestNode, kHighestNode).value_or(0));
}

// "COM3" gives '3' - '1' = 2. "COM10" fails the length test and "COM0" the digit test, so both
// give nothing.
std::optional<std::uint16_t> PortFromLine(std::string_view line) {
  if (line.size() == 4 && line.substr(0, 3) == "COM" && line[3] >= '1' &&
      line[3] <= '9')
    return static_cast<std::uint16_t>(line[3] - '1');
  return std::nullopt;
}

void ReadDropFiles(Kit& kit) {
  if (const std::optional<std::string>& door32 =
          kit.os.program.Options().door32File) {
    ReadDoor32DropFile(kit, *door32);
    return;
  }
  std::int16_t node = NodeNumberFromArguments(kit.os.program.Arguments());
  if (node < 1) {
    kit.info.localMode = 1;
    kit.info.portNumber = 0;
    return;
  }
  kit.info.node = node;

  std::string dorInfoName = "DORINFO";
  dorInfoName += NumberText(node).view();
  dorInfoName += ".DEF";
  TextFile dorInfo(kit.os.files);
  if (dorInfo.Open(dorInfoName) != platform::kOk)
    StopWithMessage(kit, FillMessage(kDorInfoUnreadable, {dorInfoName}),
                    PortAtStop::kLeftAsItIs);
  std::string firstName;
  for (int line = 1; line <= kDorInfoLines; ++line) {
    Text text = dorInfo.ReadLine();
    if (line == kDorInfoFirstNameLine) firstName = std::string(text.view());
    if (line == kDorInfoLastNameLine)
      kit.info.callerName = CallerNameOf(firstName, text.view());
    if (line == kDorInfoMinutesLine)
      kit.info.minutesLeft = MinutesLeftFromLine(text.view());
    if (line != kDorInfoPortLine) continue;
    kit.info.localMode = 0;
    if (text == "COM0") kit.info.localMode = 1;
    if (auto port = PortFromLine(text.view())) kit.info.portNumber = *port;
  }
  // The sysop at the keyboard is the local run's own maker of changes.
  if (IsLocal(kit)) kit.info.callerName.clear();
  // Neither the reads nor the close are tested here: a failure waits for the
  // next tested operation.
  LeavePending(kit, dorInfo.failure(), "read of " + dorInfoName);
  // Recorded after the read failure, since LeavePending keeps the first: a failed read is reported
  // even if the close fails too.
  LeavePending(kit, dorInfo.Close(), "close of " + dorInfoName);

  platform::Files& files = kit.os.files;
  platform::Files::Handle exitInfo = -1;
  // A failure still pending from the first drop file makes this open fail,
  // as the next tested operation.
  bool opened = kit.pending.code == platform::kOk &&
                files.Open(kExitInfoName, platform::Files::Access::kReadWrite,
                           &exitInfo) == platform::kOk;
  // With a failure pending, the run ends with this message and exit code 0, not with the run-time
  // error of the pending code.
  if (!opened)
    StopWithMessage(kit, kExitInfoMissing, PortAtStop::kLeftAsItIs);
  std::uint8_t record[kExitInfoRecordSize];
  std::size_t got = 0;
  ErrorCode failure = files.Read(exitInfo, record, sizeof record, &got);
  // A read that succeeds but comes up short, say 2000 of the 2363 bytes, counts as a disk read
  // error.
  if (failure == platform::kOk && got < sizeof record)
    failure = platform::kDiskReadError;
  LeavePending(kit, failure, "read of EXITINFO.BBS");
  LeavePending(kit, files.Close(exitInfo), "close of EXITINFO.BBS");
}

}  // namespace doorkit
