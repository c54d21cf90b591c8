// Terminal settings, and putting them back on every way out.
//
// The local terminal (standard input) and the caller's line are changed by
// the door and must be as they were when it ends, however it ends: a
// normal end, any signal that ends it, or a crash. The settings to
// put back live here, where the signal handlers can reach them without
// touching anything that is not async-signal-safe.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace platform::linux_restore {

// Changes terminal settings with SIGTTOU blocked, so that a door started in
// the background does not stop itself. False when the change failed.
bool SetTerminal(int fd, const termios& settings);

// Ignores SIGPIPE and SIGXFSZ (a failed write, EPIPE or EFBIG from a
// file-size limit, is an error code instead) and installs the handlers:
// SIGHUP puts everything back and ends with exit code 0 (the caller hung
// up), SIGINT with 255 (as Ctrl-C at the keyboard); every other signal
// whose default action ends the process (SIGTERM, SIGQUIT, SIGUSR1,
// SIGALRM, SIGXCPU, the real-time signals, the crash signals, ...) puts
// everything back and then takes its default action.
//
// A handler never waits: the terminal settings are put back with TCSANOW,
// and the cursor-shape reset is written only when the console takes it at
// once.
//
// The handlers of the rarer signals (SIGUSR1, SIGALRM, the real-time
// signals, ...) wait for InstallRemainingHandlers; until then those
// signals are blocked, so none of them is lost or leaves a terminal raw.
void InstallHandlers();
// Installs the held handlers and unblocks their signals; called once the
// first bytes have gone out (or the door first waits), and harmless again.
void InstallRemainingHandlers();

// Puts the terminal on fd into raw mode and remembers its settings so that
// every way out puts them back. Returns the old settings; none when fd is
// no terminal or the change failed.
std::optional<termios> MakeLocalTerminalRaw(int fd);
// Puts the local terminal's old settings back (again harmless).
void RestoreLocalTerminal();

// The caller's line settings that a signal must put back.
void RememberLine(int fd, const termios& settings);
void ForgetLine();
// The status flags of a descriptor the BBS left open for the door, which
// the door made non-blocking: every way out puts them back, since the BBS
// shares the open file and goes on with it.
void RememberLineFlags(int fd, int flags);
// The door turned Nagle's delay off on that descriptor, a socket; every way
// out turns it back on. Cleared by RememberLineFlags and ForgetLineFlags.
void NoteLineNoDelaySet();
void ForgetLineFlags();

// A cursor shape was set on the local console: the handlers restore the
// default shape.
void NoteCursorShapeSet();

// The temporary file of a save, which a signal that ends the door removes
// (unlink is safe in a handler). HoldTemporary copies the mkostemp pattern
// into a buffer of fixed size that the handlers can read and returns that
// buffer, for mkostemp to fill in: so the name is known before the file
// exists. Null when the pattern does not fit (the save then goes on
// without the guard). ReleaseTemporary once the file has its final name or
// is gone.
char* HoldTemporary(const std::string& pattern);
void ReleaseTemporary();

}  // namespace platform::linux_restore
