// The endings that are not the caller's own quit: their line in the door's
// log, and the ends at the visit's limits.
//
// Under a BBS that clears the screen the moment the door exits, a stop
// message is gone before the sysop can read it; the log (Files::Log) keeps
// one line for each: the exit code and the message as shown.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/kit.h"

namespace doorkit {

// What the console shows of a message: escape sequences, bells and the
// other control bytes left out; code page 437 as it is.
std::string ShownText(std::string_view bytes);

// Names the run for the log ("node 3 remote", "node - local" for "!").
// Called at start-up and again once the drop files have settled the side.
void NameRunForLog(Kit& kit);

// One log line: "exit N: " and the message as shown.
void LogEnding(Kit& kit, std::string_view message, int exitCode);

// A run-time error's log line: "exit N: " and the report, which after the
// console's words may hold what the system said and the file's real path
// ("Runtime error 5 at open of \DOOR\BBS.DAT: Permission denied:
// /door/BBS.DAT"). Its location names the file by its path, whose bytes
// are the file system's, not code page 437; they are logged as they are,
// any control byte among them escaped by the log rather than left out.
void LogRuntimeError(Kit& kit, std::string_view report, int exitCode);

// A line for the sysop that a stop's message leaves out, in bytes of the
// file system (it names a path): in the log where one stands, otherwise
// beside the console (Console::Note), never to the caller.
void NoteForSysop(Kit& kit, std::string_view note);

// Hands the visit's limits to the platform: the idle limit of the door's
// options (0 for none) and the minutes the drop file grants.
void StartVisitLimits(Kit& kit);

// After a wait for a key: at a limit, the notice on the bottom row of both
// sides (of the console alone when a write to the line gave up there), white
// on black as the exit text ends, its log line, the port released and exit
// code 0. Otherwise nothing.
void EndAtLimitReached(Kit& kit);

// At every carrier test of a remote run: once a write to the caller's line
// gave up at a limit (a caller who stopped reading held it up), the end at
// that limit, at once, as above but with the notice on the console only,
// since the line takes nothing more. Otherwise nothing.
void EndIfWriteGaveUp(Kit& kit);

inline constexpr std::uint8_t kNoticeRow = 24;

// The log's words for Ctrl-C at the local keyboard, which shows nothing.
inline constexpr std::string_view kBreakEntry =
    "(Ctrl-C at the local keyboard)";

}  // namespace doorkit
