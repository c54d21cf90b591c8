// The door's log on Linux: listdoor.log in the door directory.
//
// Each line is appended with one write (O_APPEND) while the door holds an
// open-file-description lock on the whole file, so that two nodes ending
// at the same moment leave two whole lines. A lock that another process
// holds for longer than a moment is not waited for: the line is appended
// without it, still in one write. The log is a regular file of its own: a
// symbolic link, a file with a second name (a hard link), a FIFO or a
// device under its name is never written (in a door directory that others
// may write, a planted link would make the door append to another user's
// file). The log is made only in a door directory (KeepIn's kMakeIt);
// elsewhere only a log that stands there already is written. Nothing here
// ever fails the door.
//
// A sysop reads the log with `cat` or `tail` on a terminal, so the log
// holds no byte that a terminal acts on: see LoggedText.
//
// The handlers of the signals that end the door write their line too, so
// the name of the log and the name of the run are kept where a handler can
// read them, and the line is made with async-signal-safe calls only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::linux_log {

using LogText = Files::LogText;

inline constexpr std::string_view kLogName = "listdoor.log";

// Whether a missing log is made: in a door directory, yes; in a directory
// without the door's control file (the bin/ of an installed binary started
// without --dir), no: only a log the sysop made there is written.
enum class Making { kMakeIt, kOnlyIfThere };

// Where the log lines go: directory (Linux form) + kLogName. An empty
// directory: nowhere.
void KeepIn(const std::string& directory, Making making = Making::kMakeIt);
// The name of the run ("node 1 remote") for every line after.
void NameRun(std::string_view run);

// Appends "DATE TIME OFFSET RUN ENTRY" and a line end; the entry as
// LoggedText writes it. True when the whole line is in the log.
bool Append(std::string_view entry, LogText text = LogText::kCodePage437);

// From a signal handler: the line for the signal that ends the door.
// Async-signal-safe.
void AppendSignalEnding(int signalNumber);

// The line as Append writes it, for a moment given in seconds since
// 1970 and the local offset from UTC in seconds; the run's name as
// NameRun keeps it (escaped already).
std::string LineFor(std::int64_t unixSeconds, long utcOffsetSeconds,
                    std::string_view run, std::string_view entry,
                    LogText text = LogText::kCodePage437);

// A text as the log writes it, in UTF-8:
// - every byte 00h to 1Fh and 7Fh as "\x" and two lower-case hex digits
//   ("\x1b" for Escape), so that the log runs no escape sequence on the
//   sysop's terminal and a line end cannot split a line;
// - a backslash that comes before an "x" as "\x5c", so that every "\x" in
//   the log starts an escape; any other backslash (the DOS form of a path,
//   "\opt\doors\list\BBS.DAT") stays as it is;
// - the door's text: each byte 80h to FFh as its code page 437 character;
// - a text with a path: the file system's bytes as they are where they are
//   UTF-8, and each other byte escaped as above, as is each byte of a C1
//   control character (U+0080 to U+009F, which some terminals obey), so
//   that the log is UTF-8 and no byte of a name is lost.
std::string LoggedText(std::string_view text, LogText kind);

}  // namespace platform::linux_log
