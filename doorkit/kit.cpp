/*
 * Carries out the ways a run ends and the console writes they rest on. A stop reports on the
 * console, writes its log line and then calls Halt, whose exception unwinds to RunProgram, where
 * the platform is ended and the exit code returned. Untested failures are parked in kit.pending
 * until StopIfPending turns them into the same run-time error stop.
 */
#include "doorkit/kit.h"

#include <string>

#include "doorkit/endings.h"
#include "doorkit/messages.h"
#include "doorkit/serial.h"

namespace doorkit {

namespace {
ErrorCode WriteRaw(Kit& kit, std::string_view bytes) {
  return kit.os.console.Write(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// What the system said of the file call that just gave code.
std::optional<platform::Files::Failure> CauseOf(Kit& kit, ErrorCode code) {
  std::optional<platform::Files::Failure> cause =
      kit.os.files.LastFailure();
  // A differing code means the last file failure belongs to some other call, so its words and path
  // would mislead in the log.
  if (cause && cause->code != code) return std::nullopt;
  return cause;
}

[[noreturn]] void StopAtRuntimeError(
    Kit& kit, ErrorCode code, std::string_view location,
    const std::optional<platform::Files::Failure>& cause) {
  std::string report =
      FillMessage(kRuntimeError, {std::to_string(code), location});
  // Copied before the cause is appended below, so the system's words and the real path reach the
  // log but not the console.
  std::string shown = report + std::string(kLineEnd);
  // The console may be what failed: then the report goes where the sysop
  // can still read it, and the exit code tells the story too.
  kit.os.console.Report(reinterpret_cast<const std::uint8_t*>(shown.data()),
                        shown.size());
  // The log, which a sysop reads on Linux, has Linux's words and path too.
  if (cause) {
    if (!cause->systemText.empty()) report += ": " + cause->systemText;
    if (!cause->path.empty()) report += ": " + cause->path;
  }
  LogRuntimeError(kit, report, code);
  Halt(code);
}
}  // namespace

// Thrown rather than exiting directly, so that destructors run on the way up. A handler in between
// that swallowed Halted would let the program carry on after its end.
void Halt(int exitCode) { throw Halted{exitCode}; }

void RuntimeError(Kit& kit, ErrorCode code, std::string_view location) {
  StopAtRuntimeError(kit, code, location,
                     location == kConsoleWriteLocation
                         ? std::nullopt
                         : CauseOf(kit, code));
}

void StopWithMessage(Kit& kit, std::string_view line, PortAtStop port) {
  StopWithMessage(kit, line, port, kExitOk);
}

// The message goes out and is logged before the port is released. If the console write fails,
// ConsoleWrite ends the run as a run-time error instead: the exit code is then the failure's, and
// neither the log line nor the release below happens.
void StopWithMessage(Kit& kit, std::string_view line, PortAtStop port,
                     int exitCode) {
  ConsoleWriteLine(kit, line);
  LogEnding(kit, line, exitCode);
  if (port == PortAtStop::kReleased) ClosePort(kit);
  Halt(exitCode);
}

// The error stop uses Console::Report and not this function, so a failing console cannot lead back
// here in a loop.
void ConsoleWrite(Kit& kit, std::string_view bytes) {
  ErrorCode failure = WriteRaw(kit, bytes);
  if (failure != platform::kOk)
    RuntimeError(kit, failure, kConsoleWriteLocation);
}

void ConsoleWriteLine(Kit& kit, std::string_view bytes) {
  ConsoleWrite(kit, bytes);
  ConsoleWrite(kit, kLineEnd);
}

// The cause is fetched now because later file calls may replace what LastFailure holds by the time
// StopIfPending runs. If a read leaves code 100 and the close then fails with 6, 100 stays.
void LeavePending(Kit& kit, ErrorCode code, std::string_view location) {
  if (code == platform::kOk || kit.pending.code != platform::kOk) return;
  kit.pending.code = code;
  kit.pending.location = std::string(location);
  kit.pending.cause = CauseOf(kit, code);
}

void StopIfPending(Kit& kit) {
  if (kit.pending.code != platform::kOk)
    StopAtRuntimeError(kit, kit.pending.code, kit.pending.location,
                       kit.pending.cause);
}

int RunProgram(platform::Platform& os,
               const std::function<void(Kit&)>& body) {
  Kit kit(os);
  int exitCode = kExitOk;
  try {
    body(kit);
  } catch (const Halted& halted) {
    exitCode = halted.exitCode;
  }
  // Reached both when the body returns and when it halts, after the unwinding has destroyed the
  // body's own objects.
  os.program.End(exitCode);
  return exitCode;
}

}  // namespace doorkit
