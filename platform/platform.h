// The services the door kit needs from the machine, one small interface each.
//
// The door kit and the list door call the machine only through these. Two
// implementations exist: the Linux layer (platform/linux/platform.h) and the
// recording fake used by the tests (testkit/fake_platform.h).
//
// Nothing here exposes errno or termios: failures come back as the door's own
// error codes (the DOS codes of the run-time error stop, see ErrorCode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door_options.h"

namespace platform {

// A DOS error code: 0 for success, otherwise the number the run-time error
// stop reports (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 100 disk read error, 101 disk write error, 29 write fault,
// 30 read fault).
using ErrorCode = int;

inline constexpr ErrorCode kOk = 0;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kWriteFault = 29;
inline constexpr ErrorCode kFileExists = 80;
inline constexpr ErrorCode kReadFault = 30;
inline constexpr ErrorCode kDiskReadError = 100;
inline constexpr ErrorCode kDiskWriteError = 101;
inline constexpr ErrorCode kInvalidNumericFormat = 106;

// The local console: the sysop's screen, standard output.
//
// Bytes go into a transmit buffer; the buffer is written out whole when it
// fills, at Flush, and before the program ends. A failed write found while
// writing out is returned by the call that wrote out (Write or Flush) and by
// every later call: the console is then broken for good.
class Console {
 public:
  virtual ~Console() = default;
  virtual ErrorCode Write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual ErrorCode Flush() = 0;
  // The report of the run-time error stop. It goes where the console's
  // other bytes go; a console that has failed cannot show it, so there it
  // goes to where the sysop can still read why the door stopped (standard
  // error on Linux).
  virtual void Report(const std::uint8_t* bytes, std::size_t count) {
    Write(bytes, count);
  }

  enum class CursorShape { kDefault, kInsert, kOverwrite };
  // Shows the typing mode of the field editor on the local screen only.
  virtual void SetCursorShape(CursorShape shape) = 0;

  // A line for the sysop that the console's message leaves out (where the
  // door looked for its files), in bytes of the file system (a path). It
  // goes beside the console, where a script or the BBS's log keeps it:
  // standard error on Linux, but never to the console's own terminal,
  // which a caller may share, and nowhere without a console.
  virtual void Note(std::string_view line) { (void)line; }
};

// The local keyboard, standard input, delivered in the PC form: ordinary
// bytes as typed, cursor and editing keys as a 0 followed by the scan code,
// the scan code already waiting when the 0 is read.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  enum class State {
    kNothing,     // no key waiting
    kKeyWaiting,  // ReadChar returns at once
    kBreak,       // Ctrl-C at the local keyboard: the run ends with 255
    kClosed,      // end of input or hang-up of the console: the run ends
  };
  // Answers at once, never waits: from what the last wait (Idle) and read
  // found, so that a poll between two waits costs nothing.
  virtual State Poll() = 0;
  // Takes the next key byte. Called only after Poll reported kKeyWaiting.
  virtual std::uint8_t ReadChar() = 0;
};

// The caller's line: the six primitives of a FOSSIL driver, on ports 0 (COM1)
// to 8 (COM9). A port that does not exist or could not be opened is absent:
// no carrier, nothing waiting, sends dropped.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  static constexpr std::uint16_t kOpenedAnswer = 0x1954;

  // Why the last Open answered 0, for the sysop: the device it tried
  // ("/dev/ttyS0", "descriptor 5"), the system's own words for the failure
  // ("Permission denied") and its DOS code (5).
  struct OpenFault {
    std::string device;
    std::string systemText;
    ErrorCode code = kOk;
  };
  virtual OpenFault LastOpenFault() const { return {}; }

  // Says that this run is local: the caller sits at the console, so the
  // port stands for no device at all, and every call that follows answers
  // as for an absent port. Called before Open.
  virtual void ServeLocalRun() {}
  // The kinds of line a BBS may leave open for the door (DOOR32.SYS).
  enum class Inherited {
    kLine,          // a serial or pseudo-terminal line
    kTelnetSocket,  // a TCP socket carrying telnet
  };
  // Why a descriptor the BBS named cannot be the caller's line.
  enum class InheritFault {
    kNone,
    kNotOpen,      // no open descriptor has the number
    kNotALine,     // open, but no terminal device
    kNotASocket,   // open, but no stream socket
  };
  // Says that the caller is on a descriptor the BBS left open for the door:
  // Open then takes that descriptor as the port, whatever its number, and
  // Close gives it back as the BBS left it. Called before Open; kNone when
  // the descriptor is of the kind named.
  virtual InheritFault UseInherited(int descriptor, Inherited kind) {
    (void)descriptor;
    (void)kind;
    return InheritFault::kNotOpen;
  }
  // Initialises the port; 0x1954 when it opened, 0 otherwise.
  virtual std::uint16_t Open(std::uint16_t port) = 0;
  // Releases the port, letting pending output drain; never hangs up.
  virtual void Close(std::uint16_t port) = 0;
  virtual bool CarrierPresent(std::uint16_t port) = 0;
  // Read-ahead: true when a received byte is waiting; it stays waiting.
  // Answers from what the last wait and read found, as Keyboard::Poll.
  virtual bool CharWaiting(std::uint16_t port) = 0;
  // Takes the next received byte, waiting for one if none is there.
  virtual std::uint8_t Receive(std::uint16_t port) = 0;
  // Hands one byte to the line's transmit buffer.
  virtual void Send(std::uint16_t port, std::uint8_t byte) = 0;
};

// The pause between two key polls that found nothing. Writes out both
// transmit buffers, then blocks until input on either side, a hang-up, or a
// moment at which a poll must look again; the polls after it answer from
// what it found. Returns the console's write result.
//
// It also keeps the visit's limits: how long the caller may send nothing
// (counted from the last byte received on either side, a key or part of
// one) and how long the run may last (counted from its start). A wait never
// outlasts the nearer limit, and a limit adds no wake-up of its own.
class Idle {
 public:
  virtual ~Idle() = default;
  // watchLine: whether input from the caller's line should wake it too
  // (not in a local run, where the line is never read).
  virtual ErrorCode WaitForInput(bool watchLine) = 0;

  // Minutes; none for no limit. Set once the drop files are read.
  struct Limits {
    std::optional<int> idleMinutes;
    std::optional<int> runMinutes;
  };
  virtual void SetLimits(const Limits& limits) { (void)limits; }
  enum class Limit { kNone, kIdle, kRun };
  // The limit that has passed, the earlier one when both have.
  virtual Limit LimitReached() { return Limit::kNone; }
  // The limits hold while the door waits to write to the caller's line as
  // well: a caller who stops reading holds a write up only until the nearer
  // limit (the idle limit counted from the later of his last byte and the
  // write's last progress), and then the write gives up, drops what it
  // held and every later send. The limit it gave up at, kNone while none
  // did; answers at once. LimitReached names it too.
  virtual Limit WriteGaveUpAt() { return Limit::kNone; }
};

// The vertical retrace of a 70 Hz text screen, the unit of every delay.
class Retrace {
 public:
  virtual ~Retrace() = default;
  static constexpr int kPerSecond = 70;
  // Writes out both transmit buffers, then returns at the end of the next
  // retrace. Returns the console's write result.
  virtual ErrorCode WaitOne() = 0;
};

// A moment of the calendar in local time, and the local offset from UTC
// then, for the records a sysop reads later (the list's journal).
struct WallTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Seconds east of UTC: +3600 for UTC+01:00.
  long utcOffsetSeconds = 0;
};

// The time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  // Hundredths of a second since midnight, local time.
  virtual std::uint32_t HundredthsOfDay() = 0;
  // The date and time now, local time with its offset.
  virtual WallTime Now() { return {}; }
};

// Files named the DOS way ("\DOORS\LIST\BBS.DAT", "DORINFO1.DEF"), found
// without regard to letter case. Handles are small non-negative numbers.
class Files {
 public:
  virtual ~Files() = default;
  using Handle = int;
  enum class Access { kRead, kReadWrite };
  enum class Lock { kShared, kExclusive };

  // Opens an existing file.
  virtual ErrorCode Open(std::string_view dosName, Access access,
                         Handle* handle) = 0;
  // Creates the file for reading and writing, or truncates it.
  virtual ErrorCode Create(std::string_view dosName, Handle* handle) = 0;
  // Creates the file with its whole contents so that no other process ever
  // sees it part-written. kFileExists when the name already exists, even
  // when another process created it a moment ago.
  virtual ErrorCode CreateComplete(std::string_view dosName,
                                   const void* bytes, std::size_t count) = 0;
  // Reads up to count bytes at the file position; *got is less than count
  // only at the end of the file or on an error.
  virtual ErrorCode Read(Handle handle, void* bytes, std::size_t count,
                         std::size_t* got) = 0;
  // Writes count bytes at the file position; *put is less than count only on
  // an error (a full disk gives kDiskWriteError).
  virtual ErrorCode Write(Handle handle, const void* bytes, std::size_t count,
                          std::size_t* put) = 0;
  virtual ErrorCode Seek(Handle handle, std::uint64_t offset) = 0;
  // Opens an existing file and waits for the lock on the whole of it. A copy
  // that replaced the file meanwhile (ReplaceStart) leaves the waiter
  // holding the lock on a file that no longer has the name; the open and the
  // lock are then taken again, so that on success the handle holds the lock
  // on the file the name stands for now.
  virtual ErrorCode OpenLocked(std::string_view dosName, Access access,
                               Lock lock, Handle* handle) = 0;
  // Replaces the start of a file that the handle holds under an exclusive
  // lock: a new file with the count bytes followed by the old file's bytes
  // from offset count on, with the old file's permissions, made durable and
  // then given the name in one step. A reader sees the old contents or the
  // new, never a mix; on failure the old file is left as it was. The handle
  // keeps the lock on the old file until it is closed. Where a new file
  // cannot be made or would split a file with several names, the bytes are
  // written in place at offset 0 and made durable instead; the door's
  // readers, who take a shared lock, still see old or new, never a mix.
  virtual ErrorCode ReplaceStart(Handle handle, std::string_view dosName,
                                 const void* bytes, std::size_t count) = 0;
  // Waits for the lock on the whole file; the lock belongs to this handle.
  virtual ErrorCode LockFile(Handle handle, Lock lock) = 0;
  virtual ErrorCode UnlockFile(Handle handle) = 0;
  // Makes the written bytes durable.
  virtual ErrorCode Sync(Handle handle) = 0;
  virtual ErrorCode Close(Handle handle) = 0;

  // A record that only ever grows (the list's journal): opened for reading
  // and for appending, every write going to its end. A file that is not
  // there is made, empty and durable, with the permissions of the file
  // that `like` holds (the list's: whoever may save the list may write its
  // record too). Only a regular file with a single name, under the name
  // itself: never through a symbolic link, never a file with a second
  // name, never a FIFO or a device; such a file is refused with
  // kAccessDenied, and the refusal logged once as for the door's other
  // files. A Files that keeps no such records refuses them all.
  virtual ErrorCode OpenAppending(std::string_view dosName, Handle like,
                                  Handle* handle) {
    (void)dosName;
    (void)like;
    (void)handle;
    return kAccessDenied;
  }
  // The size of the file, in bytes.
  virtual ErrorCode Size(Handle handle, std::uint64_t* size) {
    (void)handle;
    *size = 0;
    return kAccessDenied;
  }
  // Makes the written bytes durable, with what is needed to read them
  // back (fdatasync: the file's times may lag).
  virtual ErrorCode SyncData(Handle handle) { return Sync(handle); }
  // Starts a grown record anew: the file the handle holds takes the name
  // olderDosName (an older file of that name goes), and a new empty file
  // with the same permissions takes dosName; the handle then holds the new
  // file, and both names are durable. On a failure the handle still holds
  // the file it held, under its old name or, when only the new file could
  // not be made, under olderDosName.
  virtual ErrorCode StartAnew(Handle* handle, std::string_view dosName,
                              std::string_view olderDosName) {
    (void)handle;
    (void)dosName;
    (void)olderDosName;
    return kAccessDenied;
  }
  // What the system said of the last call when it failed, for the log of
  // the stop that reports it: the code the call gave, the system's own
  // words ("Permission denied", or why the door refused the file) and the
  // file's path as the file system names it ("/opt/doors/list/bbs.dat").
  // None after a call that succeeded, or that failed without the system
  // saying why.
  struct Failure {
    ErrorCode code = kOk;
    std::string systemText;
    std::string path;
  };
  virtual std::optional<Failure> LastFailure() const { return std::nullopt; }

  // What the bytes of a log entry are: the door's own text, in code page
  // 437 as the door shows it; or a text that names a file by its path (a
  // refused file, a run-time error's location), whose bytes above 7Fh are
  // the path's as the file system holds them (a UTF-8 name), not code page
  // 437.
  enum class LogText { kCodePage437, kFileSystemBytes };

  // The door's log, listdoor.log in the door directory. RunForLog names
  // the run (node and mode) for every line after, the platform's own lines
  // too (a file refused, a signal that ends the door). Log appends one
  // line: the date and time, the run's name, then the entry, its control
  // bytes escaped; true when the line is in the log. A log that cannot be
  // written is skipped: it never fails and never stops the door. It is
  // never made in a directory that is no door directory (one without the
  // control file): there only a log the sysop made gets the line.
  virtual void RunForLog(std::string_view run) { (void)run; }
  virtual bool Log(std::string_view entry,
                   LogText text = LogText::kCodePage437) {
    (void)entry;
    (void)text;
    return false;
  }
};

// The program's own path and arguments.
class Program {
 public:
  virtual ~Program() = default;
  // Full path of the running program file with every "/" turned into "\"
  // ("\opt\doors\list\listdoor"); empty when it cannot be found.
  virtual std::string Path() = 0;
  // The command-line arguments after the program name and the door's own
  // options, separated by one or more characters with codes 0 to 32.
  virtual std::vector<std::string> Arguments() = 0;
  // The door's own options, as the one reader of them (door_options.h)
  // gave them.
  virtual const DoorOptions& Options() = 0;
  // The last step of every end of the program: writes out both transmit
  // buffers, restores the default cursor shape and the local terminal.
  // The caller then leaves main with the exit code.
  virtual void End(int exitCode) = 0;
};

// Everything together, as the door kit receives it.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  SerialPort& serial;
  Idle& idle;
  Retrace& retrace;
  Clock& clock;
  Files& files;
  Program& program;
};

}  // namespace platform
