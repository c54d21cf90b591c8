#include "doorkit/endings.h"

#include "doorkit/drop_files.h"
#include "doorkit/messages.h"
#include "doorkit/serial.h"
#include "doorkit/terminal.h"

namespace doorkit {

namespace {
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;
}  // namespace

std::string ShownText(std::string_view bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<std::uint8_t>(bytes[i]);
    // For ESC [ 4 0 m the index skips to the 4 and stops on the m, which the loop's own step
    // passes. An unfinished sequence swallows the rest.
    if (c == kEscape && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // ESC [ parameters, then the final byte.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
    } else if (c >= 0x20 && c != kDelete) {
      shown += bytes[i];
    }
  }
  return shown;
}

void NameRunForLog(Kit& kit) {
  // Once the drop file is read, the node it settled; before, the command
  // line's (with --door32 the node stands in DOOR32.SYS, not yet read).
  std::int16_t node = kit.info.node;
  if (node < 1 && !kit.os.program.Options().door32File)
    node = NodeNumberFromArguments(kit.os.program.Arguments());
  std::string run = "node ";
  run += node < 1 ? std::string("-") : std::to_string(node);
  // localMode is 0 until the side is settled, so a node below 1 must count as local by itself.
  run += IsLocal(kit) || node < 1 ? " local" : " remote";
  kit.os.files.RunForLog(run);
}

void LogEnding(Kit& kit, std::string_view message, int exitCode) {
  kit.os.files.Log("exit " + std::to_string(exitCode) + ": " +
                   ShownText(message));
}

void LogRuntimeError(Kit& kit, std::string_view report, int exitCode) {
  kit.os.files.Log("exit " + std::to_string(exitCode) + ": " +
                       std::string(report),
                   platform::Files::LogText::kFileSystemBytes);
}

void NoteForSysop(Kit& kit, std::string_view note) {
  if (!kit.os.files.Log(note, platform::Files::LogText::kFileSystemBytes))
    kit.os.console.Note(note);
}

void StartVisitLimits(Kit& kit) {
  platform::Idle::Limits limits;
  int idle = kit.os.program.Options().idleMinutes;
  if (idle > 0) limits.idleMinutes = idle;
  limits.runMinutes = kit.info.minutesLeft;
  kit.os.idle.SetLimits(limits);
}

namespace {
[[noreturn]] void EndAtLimit(Kit& kit, platform::Idle::Limit limit) {
  using Limit = platform::Idle::Limit;
  // A caller who stopped reading gets nothing more: from here on the door
  // writes to the console only, and the carrier test before each text of
  // the notice returns at once.
  if (kit.os.idle.WriteGaveUpAt() != Limit::kNone) kit.info.localMode = 1;
  std::string notice =
      limit == Limit::kIdle
          ? FillMessage(kIdleEnding,
                        {std::to_string(kit.os.program.Options().idleMinutes)})
          : std::string(kTimeEnding);
  GotoXY(kit, 1, kNoticeRow);
  SetColor(kit, kWhite, kBlack);
  Emit(kit, notice);
  ClearToEol(kit);
  LogEnding(kit, notice, kExitOk);
  ClosePort(kit);
  Halt(kExitOk);
}
}  // namespace

void EndAtLimitReached(Kit& kit) {
  platform::Idle::Limit limit = kit.os.idle.LimitReached();
  if (limit != platform::Idle::Limit::kNone) EndAtLimit(kit, limit);
}

void EndIfWriteGaveUp(Kit& kit) {
  platform::Idle::Limit limit = kit.os.idle.WriteGaveUpAt();
  if (limit != platform::Idle::Limit::kNone) EndAtLimit(kit, limit);
}

}  // namespace doorkit
