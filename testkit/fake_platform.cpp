/*
 * Lets door code run inside a test with its console, keyboard, port, waits and clock kept in
 * memory, while its file calls go to real files unless a test's rule makes them fail. A test first
 * scripts arrivals, hang-ups and failures, then runs the door, then looks at what was recorded.
 * Time is now_, counted in retraces: no real time passes, and a wait moves it on, by one or
 * straight to the next scripted moment. Deliver then moves what has come due from the scripts into
 * the queues that the keyboard and the port read. A wait that nothing scripted can end throws
 * ScriptExhausted instead of hanging the test.
 */
#include "testkit/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace platform {

class FakePlatform::FakeConsole : public Console {
 public:
  explicit FakeConsole(FakePlatform& fake) : fake_(fake) {}
  // The limit is checked before each byte, so a write can land in part: with a limit of 5 and 3
  // bytes held, a write of 4 adds 2 and then fails. A write that just fills the limit still
  // succeeds. The failure sticks: each later Write and Flush returns it, and the idle and retrace
  // waits report it too.
  ErrorCode Write(const std::uint8_t* bytes, std::size_t count) override {
    if (failure_ != kOk) return failure_;
    for (std::size_t i = 0; i < count; ++i) {
      if (fake_.consoleFailAfter_ &&
          fake_.console_.size() >= *fake_.consoleFailAfter_) {
        failure_ = fake_.consoleFailCode_;
        return failure_;
      }
      fake_.console_ += static_cast<char>(bytes[i]);
    }
    return kOk;
  }
  ErrorCode Flush() override { return failure_; }
  void SetCursorShape(CursorShape shape) override {
    fake_.cursorShapes_.push_back(shape);
  }
  void Note(std::string_view line) override {
    fake_.notes_.push_back(std::string(line));
  }
  ErrorCode failure() const { return failure_; }

 private:
  FakePlatform& fake_;
  ErrorCode failure_ = kOk;
};

class FakePlatform::FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakePlatform& fake) : fake_(fake) {}
  // The order decides what the door sees first: a break outranks keys still queued, but the end of
  // input shows only once the queue is empty, so keys that came before the end are still read.
  State Poll() override {
    fake_.Deliver();
    if (fake_.localState_ == LocalEvent::kBreak) return State::kBreak;
    if (!fake_.localQueue_.empty()) return State::kKeyWaiting;
    if (fake_.localState_ == LocalEvent::kEnd) return State::kClosed;
    return State::kNothing;
  }
  std::uint8_t ReadChar() override {
    fake_.Deliver();
    // With no key queued, time jumps to the next local arrival. This loops because that arrival
    // may be a break, an end or an empty string, none of which puts a byte in the queue.
    while (fake_.localQueue_.empty()) {
      if (fake_.localScript_.empty()) throw ScriptExhausted();
      fake_.now_ = std::max(fake_.now_, fake_.localScript_.front().at);
      fake_.Deliver();
    }
    std::uint8_t byte = fake_.localQueue_.front();
    fake_.localQueue_.pop_front();
    return byte;
  }

 private:
  FakePlatform& fake_;
};

class FakePlatform::FakeSerial : public SerialPort {
 public:
  explicit FakeSerial(FakePlatform& fake) : fake_(fake) {}
  InheritFault UseInherited(int, Inherited) override {
    return InheritFault::kNone;
  }
  std::uint16_t Open(std::uint16_t port) override {
    Log(PortCall::Kind::kOpen, port);
    fake_.portOpen_ = fake_.portPresent_;
    return fake_.portPresent_ ? kOpenedAnswer : 0;
  }
  // Gives the test's fault only while the port is absent; a present port answers with a default
  // OpenFault.
  OpenFault LastOpenFault() const override {
    return fake_.portPresent_ ? OpenFault{} : fake_.portFault_;
  }
  void Close(std::uint16_t port) override {
    Log(PortCall::Kind::kClose, port);
    fake_.portOpen_ = false;
  }
  bool CarrierPresent(std::uint16_t port) override {
    Log(PortCall::Kind::kCarrier, port);
    return fake_.carrier();
  }
  // The carrier is not asked here, so bytes delivered before a hang-up can still be read after it.
  bool CharWaiting(std::uint16_t port) override {
    fake_.Deliver();
    Log(PortCall::Kind::kPeek, port);
    return fake_.portPresent_ && !fake_.remoteQueue_.empty();
  }
  std::uint8_t Receive(std::uint16_t port) override {
    fake_.Deliver();
    while (fake_.remoteQueue_.empty()) {
      if (fake_.remoteScript_.empty()) throw ScriptExhausted();
      fake_.now_ = std::max(fake_.now_, fake_.remoteScript_.front().at);
      fake_.Deliver();
    }
    std::uint8_t byte = fake_.remoteQueue_.front();
    fake_.remoteQueue_.pop_front();
    // Logged only once a byte is in hand, since the entry carries it; a Receive that throws leaves
    // no entry.
    Log(PortCall::Kind::kReceive, port, byte);
    return byte;
  }
  void Send(std::uint16_t port, std::uint8_t byte) override {
    // Logged before anything can drop the byte: portCalls_ holds every attempt, line_ only the
    // bytes that got through.
    Log(PortCall::Kind::kSend, port, byte);
    // A line that reads up to 10 bytes takes the first 10, and the 11th Send waits for room. That
    // wait ends in a hang-up, a limit or an exception, never in room, so the test below must ask
    // for both again and drops the byte. After a write has given up, later sends do not wait a
    // second time.
    if (fake_.readsUpTo_ && fake_.lineBytesSent_ >= *fake_.readsUpTo_ &&
        fake_.carrier() && fake_.writeGaveUpAt_ == Idle::Limit::kNone)
      fake_.WaitForRoom();
    if (!fake_.carrier() || fake_.writeGaveUpAt_ != Idle::Limit::kNone) return;
    fake_.line_ += static_cast<char>(byte);
    ++fake_.lineBytesSent_;
  }

 private:
  void Log(PortCall::Kind kind, std::uint16_t port, std::uint8_t byte = 0) {
    fake_.portCalls_.push_back(PortCall{kind, port, byte});
  }
  FakePlatform& fake_;
};

class FakePlatform::FakeIdle : public Idle {
 public:
  explicit FakeIdle(FakePlatform& fake) : fake_(fake) {}
  ErrorCode WaitForInput(bool watchLine) override {
    ++fake_.idleWaits_;
    // A write gave up at a limit: the door ends there, now.
    if (fake_.writeGaveUpAt_ != Limit::kNone)
      return fake_.console_impl_->failure();
    // The earliest moment that can end this wait. Without watchLine, remote bytes and a hang-up do
    // not wake the door.
    std::optional<std::uint64_t> next;
    auto consider = [&](std::uint64_t at) {
      if (!next || at < *next) next = at;
    };
    if (!fake_.localScript_.empty()) consider(fake_.localScript_.front().at);
    if (watchLine) {
      if (!fake_.remoteScript_.empty())
        consider(fake_.remoteScript_.front().at);
      // A hang-up that has already happened is left out: as the smallest moment it would win each
      // time and time would stand still.
      if (fake_.dropAt_ && *fake_.dropAt_ > fake_.now_)
        consider(*fake_.dropAt_);
    }
    // Checked before the deadlines are added, so a limit alone does not keep a wait alive: a test
    // of a limit needs an event scripted beyond it. With a key at 5000 and a deadline at 4000, the
    // wait ends at 4000.
    if (!next) throw ScriptExhausted();
    for (std::optional<std::uint64_t> deadline :
         {fake_.IdleDeadline(), fake_.RunDeadline()})
      if (deadline && *deadline > fake_.now_) consider(*deadline);
    // An arrival already due gives a moment at or before now_; the max keeps time from running
    // backwards, and Deliver hands the arrival over.
    fake_.now_ = std::max(fake_.now_, *next);
    fake_.Deliver();
    return fake_.console_impl_->failure();
  }
  void SetLimits(const Limits& limits) override {
    // Turns minutes into retraces, the unit of now_; no value means no limit. The cast comes first
    // so that the product is worked out in 64 bits.
    auto retraces = [](std::optional<int> minutes) {
      return minutes ? std::optional<std::uint64_t>(
                           static_cast<std::uint64_t>(*minutes) *
                           kRetracesPerMinute)
                     : std::nullopt;
    };
    fake_.idleLimit_ = retraces(limits.idleMinutes);
    fake_.runLimit_ = retraces(limits.runMinutes);
  }
  Limit WriteGaveUpAt() override { return fake_.writeGaveUpAt_; }
  // A write that gave up fixes the answer for the rest of the run. Otherwise the limit that ran
  // out first is named, and a tie goes to the run limit: at 600, deadlines of idle 300 and run 500
  // give kIdle, while 500 and 500 give kRun. WaitForRoom settles a tie the same way.
  Limit LimitReached() override {
    if (fake_.writeGaveUpAt_ != Limit::kNone) return fake_.writeGaveUpAt_;
    std::optional<std::uint64_t> idle = fake_.IdleDeadline();
    std::optional<std::uint64_t> run = fake_.RunDeadline();
    bool idlePassed = idle && fake_.now_ >= *idle;
    bool runPassed = run && fake_.now_ >= *run;
    if (idlePassed && runPassed)
      return *idle < *run ? Limit::kIdle : Limit::kRun;
    if (idlePassed) return Limit::kIdle;
    if (runPassed) return Limit::kRun;
    return Limit::kNone;
  }

 private:
  FakePlatform& fake_;
};

class FakePlatform::FakeRetrace : public Retrace {
 public:
  explicit FakeRetrace(FakePlatform& fake) : fake_(fake) {}
  ErrorCode WaitOne() override {
    // retraces_ counts only these single waits, whereas now_ also takes the jumps of the other
    // waits, so the two can drift apart.
    ++fake_.retraces_;
    ++fake_.now_;
    fake_.Deliver();
    return fake_.console_impl_->failure();
  }

 private:
  FakePlatform& fake_;
};

class FakePlatform::FakeClock : public Clock {
 public:
  explicit FakeClock(FakePlatform& fake) : fake_(fake) {}
  // Both clock readings come from their own fields, not from now_, so waiting does not move them.
  std::uint32_t HundredthsOfDay() override { return fake_.hundredths_; }
  WallTime Now() override { return fake_.wallTime_; }

 private:
  FakePlatform& fake_;
};

// Real files, with the failures a test asked for.
class FakePlatform::FakeFiles : public Files {
 public:
  FakeFiles(FakePlatform& fake, std::string workDirectory)
      : fake_(fake), real_(std::move(workDirectory)) {
    // Hands this object to the real files, so that what they log through it lands in logLines_
    // with the door's own entries.
    real_.SendRefusalsTo(this);
  }

  void RunForLog(std::string_view run) override {
    fake_.logRun_ = std::string(run);
  }
  // Each entry is kept behind the run's name from RunForLog, as "RUN entry". While the log does
  // not stand, the entry is dropped and false tells the caller so.
  bool Log(std::string_view entry,
           LogText text = LogText::kCodePage437) override {
    (void)text;
    if (!fake_.logStands_) return false;
    fake_.logLines_.push_back(fake_.logRun_ + " " + std::string(entry));
    return true;
  }

  // The injected failure's cause when the last call was one, the real
  // files' failure otherwise.
  std::optional<Failure> LastFailure() const override {
    return lastInjected_ ? injectedCause_ : real_.LastFailure();
  }

  ErrorCode Open(std::string_view name, Access access,
                 Handle* handle) override {
    if (ErrorCode f = Injected(FileCall::kOpen, name); f != kOk) return f;
    ErrorCode result = real_.Open(name, access, handle);
    // Later calls bring only the handle, but the failure rules match on names, so each successful
    // open notes which name its handle stands for.
    if (result == kOk) names_[*handle] = std::string(name);
    return result;
  }
  ErrorCode Create(std::string_view name, Handle* handle) override {
    if (ErrorCode f = Injected(FileCall::kCreate, name); f != kOk) return f;
    ErrorCode result = real_.Create(name, handle);
    if (result == kOk) names_[*handle] = std::string(name);
    return result;
  }
  // No handle comes out of this call, so there is nothing to note in names_.
  ErrorCode CreateComplete(std::string_view name, const void* bytes,
                           std::size_t count) override {
    if (ErrorCode f = Injected(FileCall::kCreateComplete, name); f != kOk)
      return f;
    return real_.CreateComplete(name, bytes, count);
  }
  ErrorCode Read(Handle handle, void* bytes, std::size_t count,
                 std::size_t* got) override {
    *got = 0;
    if (ErrorCode f = Injected(FileCall::kRead, names_[handle]); f != kOk)
      return f;
    return real_.Read(handle, bytes, count, got);
  }
  ErrorCode Write(Handle handle, const void* bytes, std::size_t count,
                  std::size_t* put) override {
    *put = 0;
    lastInjected_ = false;
    const std::string& name = names_[handle];
    // Short-write rules are handled here because Injected passes over them. With shortPut 4, a
    // write of 10 bytes puts 4 into the real file, sets *put to 4 and returns kDiskWriteError. The
    // rule is not used up, so later writes to that name are cut as well. A real failure of the
    // partial write takes precedence over the injected code.
    for (FileFailure& rule : fake_.fileFailures_) {
      if (rule.call != FileCall::kWrite || !rule.shortPut ||
          name.find(rule.nameContains) == std::string::npos)
        continue;
      std::size_t part = std::min(count, *rule.shortPut);
      ErrorCode result = real_.Write(handle, bytes, part, put);
      return result != kOk ? result : kDiskWriteError;
    }
    if (ErrorCode f = Injected(FileCall::kWrite, name); f != kOk) return f;
    return real_.Write(handle, bytes, count, put);
  }
  ErrorCode OpenLocked(std::string_view name, Access access, Lock lock,
                       Handle* handle) override {
    // Open rules are asked before lock rules, and either one stops the call before the real file
    // is touched.
    if (ErrorCode f = Injected(FileCall::kOpen, name); f != kOk) return f;
    if (ErrorCode f = Injected(FileCall::kLock, name); f != kOk) return f;
    ErrorCode result = real_.OpenLocked(name, access, lock, handle);
    if (result == kOk) names_[*handle] = std::string(name);
    return result;
  }
  ErrorCode ReplaceStart(Handle handle, std::string_view name,
                         const void* bytes, std::size_t count) override {
    if (ErrorCode f = Injected(FileCall::kReplace, name); f != kOk) return f;
    // A short-write rule also fails this call, but as a whole: nothing reaches the file, unlike
    // Write, which puts the first part.
    for (FileFailure& rule : fake_.fileFailures_)
      if (rule.call == FileCall::kWrite && rule.shortPut &&
          name.find(rule.nameContains) != std::string_view::npos)
        return kDiskWriteError;
    return real_.ReplaceStart(handle, name, bytes, count);
  }
  ErrorCode Seek(Handle handle, std::uint64_t offset) override {
    if (ErrorCode f = Injected(FileCall::kSeek, names_[handle]); f != kOk)
      return f;
    return real_.Seek(handle, offset);
  }
  ErrorCode LockFile(Handle handle, Lock lock) override {
    if (ErrorCode f = Injected(FileCall::kLock, names_[handle]); f != kOk)
      return f;
    return real_.LockFile(handle, lock);
  }
  ErrorCode UnlockFile(Handle handle) override {
    // No rule applies to unlocking; clearing the flag makes LastFailure speak for the real call
    // rather than for an earlier injected one.
    lastInjected_ = false;
    return real_.UnlockFile(handle);
  }
  ErrorCode Sync(Handle handle) override {
    if (ErrorCode f = Injected(FileCall::kSync, names_[handle]); f != kOk)
      return f;
    return real_.Sync(handle);
  }
  ErrorCode Close(Handle handle) override {
    // The name is copied out before its entry goes, since the rules still need it. The real file
    // is closed even when a failure is injected, so the test leaks no descriptor; the injected
    // code wins over the real result.
    std::string name = names_[handle];
    names_.erase(handle);
    ErrorCode injected = Injected(FileCall::kClose, name);
    ErrorCode result = real_.Close(handle);
    return injected != kOk ? injected : result;
  }
  ErrorCode OpenAppending(std::string_view name, Handle like,
                          Handle* handle) override {
    // Matched by the same rules as Open, so a rule's succeedFirst counts both kinds of call
    // together.
    if (ErrorCode f = Injected(FileCall::kOpen, name); f != kOk) return f;
    ErrorCode result = real_.OpenAppending(name, like, handle);
    if (result == kOk) names_[*handle] = std::string(name);
    return result;
  }
  ErrorCode Size(Handle handle, std::uint64_t* size) override {
    return real_.Size(handle, size);
  }
  ErrorCode SyncData(Handle handle) override {
    // Shares kSync with Sync: a rule that lets two calls succeed counts syncs of either kind.
    if (ErrorCode f = Injected(FileCall::kSync, names_[handle]); f != kOk)
      return f;
    return real_.SyncData(handle);
  }
  ErrorCode StartAnew(Handle* handle, std::string_view name,
                      std::string_view olderName) override {
    if (ErrorCode f = Injected(FileCall::kStartAnew, name); f != kOk)
      return f;
    Handle before = *handle;
    ErrorCode result = real_.StartAnew(handle, name, olderName);
    // The handle, not the result, tells whether the file was swapped, so the name follows the new
    // handle even when the call reports an error.
    if (*handle != before) {
      names_.erase(before);
      names_[*handle] = std::string(name);
    }
    return result;
  }

 private:
  // The failure a test injected into this call, if any; it stands as the
  // call's LastFailure when the test gave one, none when it did not.
  ErrorCode Injected(FileCall call, std::string_view name) {
    lastInjected_ = false;
    // Rules are tried in the order the test added them, and the first one ready to fail decides.
    // The countdown lives in the rule itself: with succeedFirst 2, the first two matching calls
    // take it to 1 and 0 and go on to the next rule, and the third and later ones fail.
    for (FileFailure& rule : fake_.fileFailures_) {
      if (rule.call != call || rule.shortPut ||
          name.find(rule.nameContains) == std::string_view::npos)
        continue;
      if (rule.succeedFirst > 0) {
        --rule.succeedFirst;
        continue;
      }
      lastInjected_ = true;
      injectedCause_ = rule.cause;
      // Keeps the cause in step with the code returned, whatever code the test put into it.
      if (injectedCause_) injectedCause_->code = rule.code;
      return rule.code;
    }
    return kOk;
  }

  FakePlatform& fake_;
  LinuxFiles real_;
  std::map<Handle, std::string> names_;
  bool lastInjected_ = false;
  std::optional<Failure> injectedCause_;
};

class FakePlatform::FakeProgram : public Program {
 public:
  explicit FakeProgram(FakePlatform& fake) : fake_(fake) {}
  std::string Path() override { return fake_.programPath_; }
  std::vector<std::string> Arguments() override { return fake_.args_; }
  const DoorOptions& Options() override { return fake_.options_; }
  // Only notes the code and returns; the test's process goes on and can look at it.
  void End(int exitCode) override { fake_.endCode_ = exitCode; }

 private:
  FakePlatform& fake_;
};

// Each part gets a reference to this object while it is still being built, so the parts'
// constructors may store it but not use it. platform_ refers to the parts and has to be
// initialized after them, an order set by the members' declarations, not by this list.
FakePlatform::FakePlatform(std::string workDirectory)
    : console_impl_(std::make_unique<FakeConsole>(*this)),
      keyboard_(std::make_unique<FakeKeyboard>(*this)),
      serial_(std::make_unique<FakeSerial>(*this)),
      idle_(std::make_unique<FakeIdle>(*this)),
      retrace_(std::make_unique<FakeRetrace>(*this)),
      clock_(std::make_unique<FakeClock>(*this)),
      files_(std::make_unique<FakeFiles>(*this, std::move(workDirectory))),
      program_(std::make_unique<FakeProgram>(*this)),
      platform_{*console_impl_, *keyboard_, *serial_, *idle_,
                *retrace_,      *clock_,    *files_,  *program_} {}

// Defined here because the nested classes are complete only in this file, and deleting them
// through a unique_ptr needs their full types.
FakePlatform::~FakePlatform() = default;

namespace {
// Puts an arrival into a script kept in time order, after every arrival of
// the same moment, so that a script of many keys stays cheap to build.
template <typename Script, typename Arrival>
void Schedule(Script& script, Arrival arrival) {
  // In a script at 10, 20, 20, 30, a new arrival at 20 goes just before the 30, so keys scripted
  // for one moment arrive in the order of the calls.
  auto later = std::upper_bound(
      script.begin(), script.end(), arrival.at,
      [](std::uint64_t at, const auto& other) { return at < other.at; });
  script.insert(later, std::move(arrival));
}
}  // namespace

void FakePlatform::LocalKeys(std::uint64_t at, std::string bytes) {
  Schedule(localScript_, LocalArrival{at, LocalEvent::kBytes, std::move(bytes)});
}
void FakePlatform::LocalBreak(std::uint64_t at) {
  Schedule(localScript_, LocalArrival{at, LocalEvent::kBreak, {}});
}
void FakePlatform::LocalEnd(std::uint64_t at) {
  Schedule(localScript_, LocalArrival{at, LocalEvent::kEnd, {}});
}
void FakePlatform::RemoteBytes(std::uint64_t at, std::string bytes) {
  Schedule(remoteScript_, Arrival{at, std::move(bytes)});
}
void FakePlatform::DropCarrierAt(std::uint64_t at) { dropAt_ = at; }
// Counts bytes the line took, not attempts: with 3, the third byte still arrives and the fourth is
// lost.
void FakePlatform::DropCarrierAfterSent(std::size_t bytes) {
  dropAfterSent_ = bytes;
}
void FakePlatform::FailConsoleAfter(std::size_t bytes, ErrorCode code) {
  consoleFailAfter_ = bytes;
  consoleFailCode_ = code;
}
void FakePlatform::FailFileCall(FileCall call, std::string nameContains,
                                ErrorCode code, int succeedFirst,
                                std::optional<Files::Failure> cause) {
  fileFailures_.push_back({call, std::move(nameContains), code, succeedFirst,
                           std::nullopt, std::move(cause)});
}
// Applies from the first matching write on, as succeedFirst is 0, and gives no cause of its own.
void FakePlatform::ShortWrite(std::string nameContains, std::size_t bytesPut) {
  fileFailures_.push_back({FileCall::kWrite, std::move(nameContains),
                           kDiskWriteError, 0, bytesPut});
}

// Worked out afresh on each call from the port, the time and the bytes sent. A drop set for 50 is
// already in force at 50.
bool FakePlatform::carrier() const {
  if (!portPresent_) return false;
  if (dropAt_ && now_ >= *dropAt_) return false;
  if (dropAfterSent_ && lineBytesSent_ >= *dropAfterSent_) return false;
  return true;
}

void FakePlatform::WaitForRoom() {
  // The line last took a byte now: the idle limit counts from here.
  std::optional<std::uint64_t> idle;
  // Counted from now_, not from lastInput_ as in IdleDeadline. The run deadline stays the fixed
  // moment it is. At 100 with an idle limit of 50, a run deadline of 130 ends the wait at 130 as
  // kRun, and one of 200 ends it at 150 as kIdle.
  if (idleLimit_) idle = now_ + *idleLimit_;
  std::optional<std::uint64_t> run = RunDeadline();
  std::optional<std::uint64_t> limit = idle;
  if (run && (!limit || *run < *limit)) limit = run;
  std::optional<std::uint64_t> drop;
  if (dropAt_ && *dropAt_ > now_) drop = dropAt_;
  // A hang-up must come strictly before the limit to win; at the same moment the write gives up at
  // the limit instead.
  if (drop && (!limit || *drop < *limit)) {
    now_ = *drop;  // a hang-up ends the wait, the byte is dropped
  } else if (limit) {
    // The run deadline may already lie in the past, and time must not go back to it.
    now_ = std::max(now_, *limit);
    writeGaveUpAt_ =
        run && *run == *limit ? Idle::Limit::kRun : Idle::Limit::kIdle;
  } else {
    throw ScriptExhausted();
  }
  // The jump may have passed scripted arrivals, which now go into their queues.
  Deliver();
}

std::optional<std::uint64_t> FakePlatform::IdleDeadline() const {
  // Input from either side moves this deadline on, as Deliver sets lastInput_ for both.
  if (!idleLimit_) return std::nullopt;
  return lastInput_ + *idleLimit_;
}

std::optional<std::uint64_t> FakePlatform::RunDeadline() const {
  // The run limit is itself a moment on now_'s scale, so input does not put it off.
  return runLimit_;
}

void FakePlatform::Deliver() {
  while (!localScript_.empty() && localScript_.front().at <= now_) {
    LocalArrival& next = localScript_.front();
    // Input counts from its own scripted moment, not from the moment it is delivered: bytes due at
    // 120 but delivered at 200 restart the idle limit at 120. The max is needed because the local
    // script is drained before the remote one, whose arrivals may be earlier. Breaks, ends and
    // empty strings do not count as input.
    if (next.event == LocalEvent::kBytes && !next.bytes.empty())
      lastInput_ = std::max(lastInput_, next.at);
    if (next.event == LocalEvent::kBytes)
      for (char c : next.bytes)
        localQueue_.push_back(static_cast<std::uint8_t>(c));
    else
      localState_ = next.event;
    localScript_.pop_front();
  }
  while (!remoteScript_.empty() && remoteScript_.front().at <= now_) {
    if (!remoteScript_.front().bytes.empty())
      lastInput_ = std::max(lastInput_, remoteScript_.front().at);
    for (char c : remoteScript_.front().bytes)
      remoteQueue_.push_back(static_cast<std::uint8_t>(c));
    remoteScript_.pop_front();
  }
}

// Lists the port calls in order, such as "Open(1) Peek(1) Receive(1,'A') Receive(1,1Bh)". Bytes
// from 20h to 7Eh show as characters, others as two hex digits and an h.
std::string FakePlatform::PortCallSummary() const {
  std::string summary;
  for (const PortCall& call : portCalls_) {
    std::string item;
    std::string port = std::to_string(call.port);
    switch (call.kind) {
      case PortCall::Kind::kOpen:
        item = "Open(" + port + ")";
        break;
      case PortCall::Kind::kClose:
        item = "Close(" + port + ")";
        break;
      case PortCall::Kind::kPeek:
        item = "Peek(" + port + ")";
        break;
      case PortCall::Kind::kReceive: {
        char byte[8];
        if (call.byte >= 0x20 && call.byte < 0x7F)
          std::snprintf(byte, sizeof byte, "'%c'", call.byte);
        else
          std::snprintf(byte, sizeof byte, "%02Xh", call.byte);
        item = "Receive(" + port + "," + byte + ")";
        break;
      }
      case PortCall::Kind::kCarrier:
      case PortCall::Kind::kSend:
        // Carrier tests and sends are left out; the continue goes on with the outer loop, so they
        // add no stray space. CountPortCalls can still count them.
        continue;
    }
    if (!summary.empty()) summary += ' ';
    summary += item;
  }
  return summary;
}

std::size_t FakePlatform::CountPortCalls(PortCall::Kind kind) const {
  return static_cast<std::size_t>(
      std::count_if(portCalls_.begin(), portCalls_.end(),
                    [kind](const PortCall& c) { return c.kind == kind; }));
}

}  // namespace platform
