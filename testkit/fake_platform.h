// The recording fake: the whole platform for tests, with no real terminal,
// line or clock.
//
// Time is counted in retraces and moves only when the door waits: a retrace
// wait moves it by one, an idle wait between key polls jumps to the next
// scripted event, or to a limit of the visit (idle, run time) when that
// comes first, and a send to a caller who has stopped reading waits as the
// line would (CallerStopsReadingAfter). With nothing left in the script
// the script is over, limits or not: a test that plays a limit out scripts
// something after it. Keys and caller bytes arrive at scripted moments; the
// carrier drops at a moment or after a number of bytes sent. Console bytes,
// line bytes and every port call are captured in order. Files are real
// files, relative names taken from a scratch directory of the test, with
// failures that a test can inject.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/files.h"
#include "platform/platform.h"

namespace platform {

// Thrown when the door waits for input that the script will never bring.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the door waits, the script is over") {}
};

struct PortCall {
  enum class Kind { kOpen, kClose, kCarrier, kPeek, kReceive, kSend };
  Kind kind;
  std::uint16_t port;
  std::uint8_t byte = 0;  // kSend: the byte sent; kReceive: the byte taken
  bool operator==(const PortCall&) const = default;
};

// A port that hands every call on to another one; a test derives from it to
// change one answer (a carrier that fails at a chosen test, a save that
// lands when a key is taken) and leaves the rest as they are.
class SerialPortOver : public SerialPort {
 public:
  explicit SerialPortOver(SerialPort& inner) : inner_(inner) {}
  void ServeLocalRun() override { inner_.ServeLocalRun(); }
  InheritFault UseInherited(int descriptor, Inherited kind) override {
    return inner_.UseInherited(descriptor, kind);
  }
  std::uint16_t Open(std::uint16_t port) override { return inner_.Open(port); }
  void Close(std::uint16_t port) override { inner_.Close(port); }
  bool CarrierPresent(std::uint16_t port) override {
    return inner_.CarrierPresent(port);
  }
  bool CharWaiting(std::uint16_t port) override {
    return inner_.CharWaiting(port);
  }
  std::uint8_t Receive(std::uint16_t port) override {
    return inner_.Receive(port);
  }
  void Send(std::uint16_t port, std::uint8_t byte) override {
    inner_.Send(port, byte);
  }

 protected:
  SerialPort& inner_;
};

class FakePlatform {
 public:
  // Relative file names (the drop files) are taken from workDirectory.
  explicit FakePlatform(std::string workDirectory);
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  Platform& platform() { return platform_; }

  // --- the script ---
  // Bytes typed at the local keyboard at a moment (in retraces), already in
  // the PC form (a 0 and the scan code for an extended key).
  void LocalKeys(std::uint64_t at, std::string bytes);
  void LocalBreak(std::uint64_t at);  // Ctrl-C at the local keyboard
  void LocalEnd(std::uint64_t at);    // end of local input
  // Bytes from the caller's line at a moment.
  void RemoteBytes(std::uint64_t at, std::string bytes);
  void DropCarrierAt(std::uint64_t at);
  // The carrier drops once this many bytes have been sent to the line.
  void DropCarrierAfterSent(std::size_t bytes);
  // The caller reads no more once this many bytes have reached the line:
  // the next send waits for room that never comes until the carrier drops
  // or the nearer limit of the visit passes (the idle limit counted from
  // that send), the clock jumping there; at a limit it and every later
  // send are dropped (Idle::WriteGaveUpAt). With neither to come the door
  // would wait for ever: ScriptExhausted.
  void CallerStopsReadingAfter(std::size_t bytes) { readsUpTo_ = bytes; }
  void SetPortPresent(bool present) { portPresent_ = present; }
  // No port: Open answers 0 and LastOpenFault gives this fault.
  void SetPortFault(SerialPort::OpenFault fault) {
    portPresent_ = false;
    portFault_ = std::move(fault);
  }
  // No log stands in the door directory and none may be made: Log drops
  // every line and answers false.
  void SetNoLog() { logStands_ = false; }
  void SetProgramPath(std::string dosPath) { programPath_ = std::move(dosPath); }
  void SetArguments(std::vector<std::string> args) { args_ = std::move(args); }
  void SetOptions(DoorOptions options) { options_ = std::move(options); }
  void SetHundredthsOfDay(std::uint32_t value) { hundredths_ = value; }
  // The date and time Clock::Now gives; it does not move by itself.
  void SetWallTime(WallTime value) { wallTime_ = value; }
  // Console writes fail with this code once this many bytes were written.
  void FailConsoleAfter(std::size_t bytes, ErrorCode code);

  // A file call that fails: the operation, a part of the file's DOS name,
  // the code, how many matching calls succeed first, and what the system
  // said of it (its words and the real path; LastFailure gives none
  // without it). OpenLocked counts as kOpen and then kLock; ReplaceStart
  // as kReplace; OpenAppending as kOpen, SyncData as kSync, StartAnew as
  // kStartAnew.
  enum class FileCall { kOpen, kCreate, kCreateComplete, kRead, kWrite,
                        kSeek, kLock, kSync, kClose, kReplace, kStartAnew };
  void FailFileCall(FileCall call, std::string nameContains, ErrorCode code,
                    int succeedFirst = 0,
                    std::optional<Files::Failure> cause = std::nullopt);
  // Writes that put only part of their bytes, then fail with kDiskWriteError.
  // A ReplaceStart of such a file fails as on a full disk: kDiskWriteError,
  // the old file untouched.
  void ShortWrite(std::string nameContains, std::size_t bytesPut);

  // --- what happened ---
  const std::string& console() const { return console_; }
  const std::string& line() const { return line_; }
  const std::vector<PortCall>& portCalls() const { return portCalls_; }
  std::uint64_t now() const { return now_; }
  std::uint64_t retraces() const { return retraces_; }
  std::uint64_t idleWaits() const { return idleWaits_; }
  std::optional<int> endCode() const { return endCode_; }
  // The log lines, each as the run's name, a blank and the entry (no date
  // and time), in the order written.
  const std::vector<std::string>& logLines() const { return logLines_; }
  // The lines written beside the console (Console::Note).
  const std::vector<std::string>& notes() const { return notes_; }
  static constexpr std::uint64_t kRetracesPerMinute = 70 * 60;
  const std::vector<Console::CursorShape>& cursorShapes() const {
    return cursorShapes_;
  }
  bool carrier() const;
  // The port calls other than carrier tests and sends, as text:
  // "Open(1) Peek(1) Receive(1,'A') Close(1)".
  std::string PortCallSummary() const;
  std::size_t CountPortCalls(PortCall::Kind kind) const;

 private:
  struct Arrival {
    std::uint64_t at;
    std::string bytes;
  };
  enum class LocalEvent { kBytes, kBreak, kEnd };
  struct LocalArrival {
    std::uint64_t at;
    LocalEvent event;
    std::string bytes;
  };

  class FakeConsole;
  class FakeKeyboard;
  class FakeSerial;
  class FakeIdle;
  class FakeRetrace;
  class FakeClock;
  class FakeFiles;
  class FakeProgram;

  void Deliver();  // moves arrived bytes into the waiting queues
  std::optional<std::uint64_t> NextEvent() const;

  std::uint64_t now_ = 0;
  std::uint64_t retraces_ = 0;
  std::uint64_t idleWaits_ = 0;
  std::deque<LocalArrival> localScript_;
  std::deque<Arrival> remoteScript_;
  std::deque<std::uint8_t> localQueue_;
  std::deque<std::uint8_t> remoteQueue_;
  std::optional<LocalEvent> localState_;
  std::optional<std::uint64_t> dropAt_;
  std::optional<std::size_t> dropAfterSent_;
  std::optional<std::size_t> readsUpTo_;
  Idle::Limit writeGaveUpAt_ = Idle::Limit::kNone;
  // A send to a caller who stopped reading: waits as the line would.
  void WaitForRoom();
  bool portPresent_ = true;
  SerialPort::OpenFault portFault_;
  bool logStands_ = true;
  std::vector<std::string> notes_;
  bool portOpen_ = false;
  std::string console_;
  std::string line_;
  std::size_t lineBytesSent_ = 0;
  std::optional<std::size_t> consoleFailAfter_;
  ErrorCode consoleFailCode_ = kOk;
  std::vector<PortCall> portCalls_;
  std::vector<Console::CursorShape> cursorShapes_;
  std::string programPath_ = "\\DOOR\\LISTDOOR";
  std::vector<std::string> args_;
  DoorOptions options_;
  std::uint32_t hundredths_ = 0;
  WallTime wallTime_{2024, 3, 9, 21, 30, 5, 3600};
  std::optional<int> endCode_;
  std::vector<std::string> logLines_;
  std::string logRun_ = "node ? ?";
  std::uint64_t lastInput_ = 0;
  std::optional<std::uint64_t> idleLimit_;  // in retraces
  std::optional<std::uint64_t> runLimit_;
  std::optional<std::uint64_t> IdleDeadline() const;
  std::optional<std::uint64_t> RunDeadline() const;

  struct FileFailure {
    FileCall call;
    std::string nameContains;
    ErrorCode code;
    int succeedFirst;
    std::optional<std::size_t> shortPut;
    std::optional<Files::Failure> cause;
  };
  std::vector<FileFailure> fileFailures_;

  std::unique_ptr<FakeConsole> console_impl_;
  std::unique_ptr<FakeKeyboard> keyboard_;
  std::unique_ptr<FakeSerial> serial_;
  std::unique_ptr<FakeIdle> idle_;
  std::unique_ptr<FakeRetrace> retrace_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<FakeFiles> files_;
  std::unique_ptr<FakeProgram> program_;
  Platform platform_;

 public:
  ~FakePlatform();
};

}  // namespace platform
