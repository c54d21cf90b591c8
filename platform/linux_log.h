// The door's log on Linux: listdoor.log in the door directory.
//
// Each line is appended with one write (O_APPEND) while the door holds an
// open-file-description lock on the whole file, so that two nodes ending
// at the same moment leave two whole lines. A lock that another process
// holds for longer than a moment is not waited for: the line is appended
// without it, still in one write. The log is a regular file of its own: a
// link, a FIFO or a device under its name is never written (in a door
// directory that others may write, a planted link would make the door
// append to another user's file). Nothing here ever fails the door.
//
// The handlers of the signals that end the door write their line too, so
// the name of the log and the name of the run are kept where a handler can
// read them, and the line is made with async-signal-safe calls only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::linux_log {

inline constexpr std::string_view kLogName = "listdoor.log";

// Where the log lines go: directory (Linux form) + kLogName. An empty
// directory: nowhere.
void KeepIn(const std::string& directory);
// The name of the run ("node 1 remote") for every line after.
void NameRun(std::string_view run);

// Appends "DATE TIME OFFSET RUN ENTRY" and a line end; the entry is code
// page 437, written as UTF-8.
void Append(std::string_view entry);

// From a signal handler: the line for the signal that ends the door.
// Async-signal-safe.
void AppendSignalEnding(int signalNumber);

// The line as Append writes it, for a moment given in seconds since
// 1970 and the local offset from UTC in seconds.
std::string LineFor(std::int64_t unixSeconds, long utcOffsetSeconds,
                    std::string_view run, std::string_view entryCp437);

}  // namespace platform::linux_log
