// Terminal settings, and putting them back on every way out.
//
// The local terminal (standard input) and the caller's line are changed by
// the door and must be as they were when it ends, however it ends: a
// normal end, SIGHUP, SIGTERM, SIGINT, SIGQUIT or a crash. The settings to
// put back live here, where the signal handlers can reach them without
// touching anything that is not async-signal-safe.
#pragma once

#include <termios.h>

#include <optional>

namespace platform::linux_restore {

// Changes terminal settings with SIGTTOU blocked, so that a door started in
// the background does not stop itself. False when the change failed.
bool SetTerminal(int fd, const termios& settings);

// Ignores SIGPIPE (a failed write is an error code instead) and installs
// the handlers: SIGHUP puts everything back and ends with exit code 0 (the
// caller hung up), SIGINT with 255 (as Ctrl-C at the keyboard); SIGTERM,
// SIGQUIT and the crash signals put everything back and then take their
// default action.
void InstallHandlers();

// Puts the terminal on fd into raw mode and remembers its settings so that
// every way out puts them back. Returns the old settings; none when fd is
// no terminal or the change failed.
std::optional<termios> MakeLocalTerminalRaw(int fd);
// Puts the local terminal's old settings back (again harmless).
void RestoreLocalTerminal();

// The caller's line settings that a signal must put back.
void RememberLine(int fd, const termios& settings);
void ForgetLine();

// A cursor shape was set on the local console: the handlers restore the
// default shape.
void NoteCursorShapeSet();

}  // namespace platform::linux_restore
