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
}  // namespace

void Halt(int exitCode) { throw Halted{exitCode}; }

void RuntimeError(Kit& kit, ErrorCode code, std::string_view location) {
  std::string report =
      FillMessage(kRuntimeError, {std::to_string(code), location});
  std::string shown = report + std::string(kLineEnd);
  // The console may be what failed: then the report goes where the sysop
  // can still read it, and the exit code tells the story too.
  kit.os.console.Report(reinterpret_cast<const std::uint8_t*>(shown.data()),
                        shown.size());
  LogRuntimeError(kit, report, code);
  Halt(code);
}

void StopWithMessage(Kit& kit, std::string_view line, PortAtStop port) {
  ConsoleWriteLine(kit, line);
  LogEnding(kit, line, kExitOk);
  if (port == PortAtStop::kReleased) ClosePort(kit);
  Halt(kExitOk);
}

void ConsoleWrite(Kit& kit, std::string_view bytes) {
  ErrorCode failure = WriteRaw(kit, bytes);
  if (failure != platform::kOk)
    RuntimeError(kit, failure, kConsoleWriteLocation);
}

void ConsoleWriteLine(Kit& kit, std::string_view bytes) {
  ConsoleWrite(kit, bytes);
  ConsoleWrite(kit, kLineEnd);
}

void LeavePending(Kit& kit, ErrorCode code, std::string_view location) {
  if (code == platform::kOk || kit.pending.code != platform::kOk) return;
  kit.pending.code = code;
  kit.pending.location = std::string(location);
}

void StopIfPending(Kit& kit) {
  if (kit.pending.code != platform::kOk)
    RuntimeError(kit, kit.pending.code, kit.pending.location);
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
  os.program.End(exitCode);
  return exitCode;
}

}  // namespace doorkit
