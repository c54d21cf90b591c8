// The door kit's context and the ways a run ends.
//
// Every door-kit operation takes the Kit: the platform services, the
// DoorInfo of this run and a file failure that is still waiting to be
// reported. Nothing in the door kit reaches for a global device.
//
// Every end of the program, from however deep inside, goes through Halt: it
// unwinds to RunProgram, which ends the platform (transmit buffers written
// out, local terminal restored) and hands back the exit code for main.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace doorkit {

using platform::ErrorCode;

// How this run talks to the caller, settled once at start-up.
struct DoorInfo {
  // 1: local run, nothing is sent to or read from the caller's line.
  std::uint8_t localMode = 0;
  // 0 is COM1 ... 8 is COM9.
  std::uint16_t portNumber = 0;
  // The minutes the BBS grants this visit, from the drop file; none when it
  // names no limit.
  std::optional<int> minutesLeft;
  // The node this run serves, as the command line or DOOR32.SYS names it;
  // 0 in a local run.
  std::int16_t node = 0;
  // The caller's name as the drop file of a remote run gives it (code page
  // 437, cut short by CallerNameOf, its control bytes as they came): a text
  // to record, never a name of a file or an option. Empty in a local run
  // and where the drop file names no one.
  std::string callerName;
};

// A failure of a read that nobody tested (a drop file, a screen file). The
// next tested operation, in practice the next character Emit writes, stops
// the program with it.
struct PendingFailure {
  ErrorCode code = platform::kOk;
  std::string location;
  // What the system said of it, kept for the stop's log line.
  std::optional<platform::Files::Failure> cause;
};

struct Kit {
  explicit Kit(platform::Platform& os) : os(os) {}
  platform::Platform& os;
  DoorInfo info;
  PendingFailure pending;
};

// The run's side, asked as a question; the byte itself is only ever 0 or
// 1 and is set where the run's side is settled.
inline bool IsLocal(const Kit& kit) { return kit.info.localMode == 1; }
inline bool IsRemote(const Kit& kit) { return kit.info.localMode == 0; }

// What Halt throws; only RunProgram catches it.
struct Halted {
  int exitCode;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitBreak = 255;

// Ends the program with the exit code. Never returns.
[[noreturn]] void Halt(int exitCode);

// The run-time error stop: "Runtime error N at LOCATION" on the local console,
// exit code N, the port left as it is. Never returns.
//
// Its log line adds what the system said of the failure and the file's
// real path, as the Files call that gave the code left them
// (Files::LastFailure): every caller reports a file failure right after
// the call that failed. A code the door makes itself (a record too short,
// a number line that is no number) follows a call that succeeded, and
// the console's own failure is no file's: neither has a cause.
[[noreturn]] void RuntimeError(Kit& kit, ErrorCode code,
                               std::string_view location);

// What a message stop does with the caller's port.
enum class PortAtStop {
  kReleased,   // released without hanging up, after the message
  kLeftAsItIs  // not touched: the drop-file stops come before it is opened
};

// The message stop: the line (doorkit/messages.h, listdoor/messages.h) and
// a line end on the local console, then the port as asked, then the end
// with exit code 0. Never returns.
[[noreturn]] void StopWithMessage(Kit& kit, std::string_view line,
                                  PortAtStop port);
// The same with an exit code of its own.
[[noreturn]] void StopWithMessage(Kit& kit, std::string_view line,
                                  PortAtStop port, int exitCode);

// The line end of every message on the local console.
inline constexpr std::string_view kLineEnd = "\r\n";

// Writes bytes to the local console only, as the stop messages are written.
// A failed write is the run-time error stop.
void ConsoleWrite(Kit& kit, std::string_view bytes);
// The same, followed by a line end (CR LF).
void ConsoleWriteLine(Kit& kit, std::string_view bytes);

// Records an untested failure, with what the system said of it, as the
// Files call that gave the code left it; an earlier one that is still
// pending wins.
void LeavePending(Kit& kit, ErrorCode code, std::string_view location);
// Stops the program with the pending failure, if there is one.
void StopIfPending(Kit& kit);

// Runs the program body on the platform until it halts, ends the platform
// and returns the exit code. A body that returns ends with exit code 0.
int RunProgram(platform::Platform& os, const std::function<void(Kit&)>& body);

}  // namespace doorkit
