// The built door against a sick, full or vanishing disk: its file calls are
// made to fail through the preloaded shim while a caller adds a board.
//
// A reference visit without faults fixes the list file it leaves and the
// order of its calls on BBS.DAT; each case then picks one of those calls by
// where it stands (the start, the first load, the save) and makes it fail,
// come back short or kill the door there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "listdoor/list_journal.h"
#include "listdoor/records.h"
#include "platform/platform.h"
#include "tests/faults/fault_run.h"

namespace faults {
namespace {

// The DOS codes of the run-time error stop: the door's exit code and the
// number its report gives.
using platform::ErrorCode;
using platform::kDiskReadError;
using platform::kDiskWriteError;
using platform::kReadFault;
using platform::kWriteFault;

// --- the lists ---

constexpr std::size_t kRecordSize = 2820;
constexpr int kSlotSizes[] = {21, 19, 21, 12, 11, 26, 26, 26, 26};
constexpr mode_t kOldMode = 0640;
constexpr std::string_view kTail =
    "bytes that another program keeps past the "
    "record, never read, always kept";

// Board e (1 to 15) of the list a sysop has had for a while.
Board OldBoard(int e) {
  std::string n = std::to_string(e);
  return {"Old Board " + n,   "555-01" + n,      "Sysop " + n,
          "08:00-18:00",      n + "0 MB",        "First line of " + n,
          "Second line " + n, "Third line " + n, "Fourth line " + n};
}

// A record of fifteen boards, each text followed by filler bytes to the end
// of its slot.
std::string RecordOf(const std::vector<Board>& boards, char filler) {
  std::string record;
  std::string Board::*const arrays[] = {
      &Board::name,  &Board::number, &Board::sysop, &Board::hours, &Board::size,
      &Board::info1, &Board::info2,  &Board::info3, &Board::info4};
  for (int array = 0; array < 9; ++array) {
    for (const Board& board : boards) {
      const std::string& text = board.*arrays[array];
      std::string slot(static_cast<std::size_t>(kSlotSizes[array]), filler);
      slot[0] = static_cast<char>(text.size());
      slot.replace(1, text.size(), text);
      record += slot;
    }
  }
  return record;
}

std::vector<Board> OldBoards() {
  std::vector<Board> boards;
  for (int e = 1; e <= 15; ++e) boards.push_back(OldBoard(e));
  return boards;
}

// The list a sysop has had for a while, with a tail after the record.
std::string OldList() {
  return RecordOf(OldBoards(), '\xEE') + std::string(kTail);
}

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, e2e::PlaceholderBoard());
}

// A board as a caller types it; the second one for a later visit.
Board NewBoard() {
  return {"Night Owl BBS", "(555)123-4567",   "Ada Lovelace", "22:00-06:00",
          "2 GB",          "Files and doors", "Since 1991",   "Fidonet 2:250/1",
          "ANSI welcome"};
}
Board SecondBoard() {
  return {"Second Board", "555-2222", "Grace Hopper", "00:00-24:00", "9 GB",
          "Doors",        "Games",    "Messages",     "Welcome"};
}

enum class Start { kNoList, kOldList };

// The two ways a save writes the list: replacing the file (a new copy
// beside it, renamed over the name), or in place, which the door does for
// a BBS.DAT hard-linked into a second door directory.
enum class SaveWay { kReplace, kInPlace };

// The list's second name, in a door directory beside the first.
path SecondName(const DoorPlace& place) {
  return place.door().parent_path() / "other-door" / "BBS.DAT";
}

void Lay(DoorPlace& place, Start start, SaveWay way = SaveWay::kReplace) {
  if (start == Start::kOldList) place.WriteList(OldList(), kOldMode);
  if (way == SaveWay::kInPlace) {
    testkit::fs::create_directory(SecondName(place).parent_path());
    testkit::fs::create_hard_link(place.List(), SecondName(place));
  }
}

std::vector<Board> BoardsAtStart(Start start) {
  return start == Start::kNoList ? Placeholders() : OldBoards();
}

void WalkSideBySide(std::vector<Visit>& visits) {
  std::vector<Visit*> walking;
  for (Visit& visit : visits) walking.push_back(&visit);
  WalkTogether(walking);
}

// Doors that visit side by side, each in a door place of its own, each on
// its way to add the new board.
struct SideBySide {
  // A door place laid out from start, and the door run there with the
  // faults made for that place.
  void Add(Start start, SaveWay way,
           const std::function<Faults(const DoorPlace&)>& faults) {
    places.push_back(std::make_unique<DoorPlace>());
    DoorPlace& place = *places.back();
    Lay(place, start, way);
    runs.push_back(std::make_unique<FaultRun>(place, faults(place)));
    visits.emplace_back(
        runs.back().get(),
        AddBoardSteps(place.layout(), BoardsAtStart(start), NewBoard()));
  }
  void Walk() { WalkSideBySide(visits); }

  std::vector<std::unique_ptr<DoorPlace>> places;
  std::vector<std::unique_ptr<FaultRun>> runs;
  std::vector<Visit> visits;
};

// --- picking a call of the reference visit ---

enum class Phase { kStart, kFirstLoad, kSave };
enum class Role { kList, kNewCopy, kDirectory };

Role RoleOf(const LoggedCall& call) {
  if (call.name.find("BBS.DAT.new") != std::string::npos) return Role::kNewCopy;
  if (!call.name.empty() && call.name.back() == '/') return Role::kDirectory;
  return Role::kList;
}

struct Range {
  long first = 0;
  long last = 0;
};

// The calls from the open of the list that took the first lock of this
// type to the close of that descriptor.
Range LockedHandle(const std::vector<LoggedCall>& calls,
                   std::string_view lockType) {
  std::vector<LoggedCall> counted;
  for (const LoggedCall& call : calls)
    if (call.number > 0) counted.push_back(call);
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const LoggedCall& lock = counted[i];
    if (lock.kind != "lock" || lock.detail.find(lockType) == std::string::npos)
      continue;
    std::string fd = lock.detail.substr(3, lock.detail.find(' ') - 3);
    Range range;
    for (std::size_t j = i; j-- > 0;)
      if (counted[j].kind == "open" && counted[j].result == fd) {
        range.first = counted[j].number;
        break;
      }
    for (std::size_t j = i; j < counted.size(); ++j)
      if (counted[j].kind == "close" && counted[j].detail == "fd=" + fd) {
        range.last = counted[j].number;
        break;
      }
    return range;
  }
  return {};
}

Range PhaseRange(const std::vector<LoggedCall>& calls, Phase phase) {
  switch (phase) {
    case Phase::kStart:
      return {1, LockedHandle(calls, "F_RDLCK").first - 1};
    case Phase::kFirstLoad:
      return LockedHandle(calls, "F_RDLCK");
    case Phase::kSave:
      return LockedHandle(calls, "F_WRLCK");
  }
  return {};
}

// The nth call of a kind on a file within a phase.
struct Pick {
  Phase phase;
  const char* kind;
  Role role;
  int nth = 1;
};

long NumberOf(const std::vector<LoggedCall>& calls, const Pick& pick) {
  Range range = PhaseRange(calls, pick.phase);
  int seen = 0;
  for (const LoggedCall& call : calls)
    if (call.number >= range.first && call.number <= range.last &&
        call.kind == pick.kind && RoleOf(call) == pick.role &&
        ++seen == pick.nth)
      return call.number;
  return 0;
}

// The place of a call among the calls of its kind: its number when only
// that kind counts.
long NumberAmongItsKind(const std::vector<LoggedCall>& calls, long number) {
  auto call =
      std::find_if(calls.begin(), calls.end(),
                   [&](const LoggedCall& c) { return c.number == number; });
  if (call == calls.end()) return 0;
  return std::count_if(calls.begin(), call + 1, [&](const LoggedCall& c) {
    return c.number > 0 && c.kind == call->kind;
  });
}

std::string Describe(const std::vector<LoggedCall>& calls) {
  std::string text;
  for (const LoggedCall& call : calls)
    if (call.number > 0)
      text += std::to_string(call.number) + " " + call.kind + " " +
              call.result + " " + call.detail + " " + call.name + "\n";
  return text;
}

// --- the reference visit ---

// A whole visit without faults from each start: a board added, then quit.
struct Reference {
  std::optional<std::string> listAfter;
  mode_t modeAfter = 0;
  std::vector<LoggedCall> calls;
};

// The quit path wipes the screen and fades the credits, a few seconds of
// retraces.
constexpr Millis kQuitPatience{30000};

// alsoFiles: fragments of the names of files whose calls count besides
// the list's, each after a "|".
const Reference& ReferenceFrom(Start start,
                               SaveWay way = SaveWay::kReplace,
                               const std::string& alsoFiles = "") {
  static std::map<std::tuple<Start, SaveWay, std::string>, Reference> made;
  if (auto found = made.find({start, way, alsoFiles}); found != made.end())
    return found->second;
  DoorPlace place;
  Lay(place, start, way);
  FaultRun run(place, {"FAULT_FILES=" + place.ListFiles() + alsoFiles});
  Visit visit(&run,
              AddBoardSteps(place.layout(), BoardsAtStart(start), NewBoard()));
  WalkTogether({&visit});
  EXPECT_EQ(visit.seen, visit.steps.size()) << visit.missing;
  run.Type("\r");
  std::optional<Ending> ending = run.End(kQuitPatience);
  EXPECT_TRUE(ending && ending->exited && ending->code == 0)
      << "the reference visit ended with "
      << (ending ? ending->Describe() : "no end");
  EXPECT_TRUE(run.ReleasedTheLine()) << "the quit closes the caller's line";
  Reference reference;
  reference.listAfter = FileBytes(place.List());
  reference.modeAfter = ModeOf(place.List());
  reference.calls = run.Log();
  EXPECT_NE(PhaseRange(reference.calls, Phase::kSave).last, 0)
      << Describe(reference.calls);
  return made.emplace(std::tuple(start, way, alsoFiles), std::move(reference))
      .first->second;
}

// The report of the run-time error stop as the console shows it last; the
// end of the run only sets the cursor shape back after it.
void ExpectReport(const FaultRun& run, const std::string& report) {
  const std::string& shown = run.ConsoleOutput();
  std::size_t at = shown.rfind(report);
  ASSERT_NE(at, std::string::npos)
      << "no \"" << report << "\" on the console; its end: "
      << ::testing::PrintToString(shown.substr(
             shown.size() - std::min<std::size_t>(200, shown.size())));
  std::string after = shown.substr(at + report.size());
  EXPECT_TRUE(after.empty() || after == "\x1b[0 q")
      << "after the report: " << ::testing::PrintToString(after);
  EXPECT_EQ(run.CallerOutput().find("Runtime error"), std::string::npos)
      << "the caller was sent the report";
}

// --- faults the door rides out ---

struct HarmlessCase {
  const char* name;
  Start start;
  std::function<Faults(const DoorPlace&)> faults;
  // The result of a call in the shim's log that shows the fault was made.
  const char* shows;
};

TEST(HarmlessFaults, VisitEndsAsWithoutThem) {
  const HarmlessCase cases[] = {
      {.name = "EINTR before every call on the list",
       .start = Start::kOldList,
       .faults =
           [](const DoorPlace& place) {
             return Faults{"FAULT_EINTR=1", "FAULT_FILES=" + place.ListFiles()};
           },
       .shows = "-1 EINTR"},
      {.name = "EINTR before every call on the list made anew",
       .start = Start::kNoList,
       .faults =
           [](const DoorPlace& place) {
             return Faults{"FAULT_EINTR=1", "FAULT_FILES=" + place.ListFiles()};
           },
       .shows = "-1 EINTR"},
      {.name = "EINTR before every call of the door",
       .start = Start::kOldList,
       .faults = [](const DoorPlace&) { return Faults{"FAULT_EINTR=1"}; },
       .shows = "-1 EINTR"},
      {.name = "EINTR before every call of the door, no list yet",
       .start = Start::kNoList,
       .faults = [](const DoorPlace&) { return Faults{"FAULT_EINTR=1"}; },
       .shows = "-1 EINTR"},
      {.name = "a short write of the new list",
       .start = Start::kOldList,
       .faults =
           [](const DoorPlace&) {
             return Faults{"FAULT_CALLS=write", "FAULT_FILES=BBS.DAT.new",
                           "FAULT_SHORT=1000"};
           },
       .shows = "1000"},
      {.name = "a short write of the placeholder list",
       .start = Start::kNoList,
       .faults =
           [](const DoorPlace&) {
             return Faults{"FAULT_CALLS=write", "FAULT_FILES=BBS.DAT.new",
                           "FAULT_SHORT=1000"};
           },
       .shows = "1000"},
      {.name = "every read of the list short",
       .start = Start::kOldList,
       .faults =
           [](const DoorPlace&) {
             return Faults{"FAULT_CALLS=read,pread", "FAULT_FILES=BBS.DAT$",
                           "FAULT_SHORT=100", "FAULT_TIMES=0"};
           },
       .shows = "100"},
  };
  const Reference& fromOld = ReferenceFrom(Start::kOldList);
  const Reference& fromNothing = ReferenceFrom(Start::kNoList);

  SideBySide doors;
  for (const HarmlessCase& c : cases)
    doors.Add(c.start, SaveWay::kReplace, c.faults);
  doors.Walk();
  auto& [places, runs, visits] = doors;
  for (std::size_t i = 0; i < visits.size(); ++i)
    if (visits[i].seen == visits[i].steps.size()) runs[i]->Type("\r");

  for (std::size_t i = 0; i < visits.size(); ++i) {
    const HarmlessCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Reference& reference =
        c.start == Start::kOldList ? fromOld : fromNothing;
    EXPECT_EQ(visits[i].seen, visits[i].steps.size()) << visits[i].missing;
    std::optional<Ending> ending = runs[i]->End(kQuitPatience);
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), "exit code 0");
    EXPECT_TRUE(runs[i]->ReleasedTheLine());
    EXPECT_TRUE(FileBytes(places[i]->List()) == reference.listAfter)
        << "BBS.DAT differs from the one a visit without faults leaves";
    EXPECT_EQ(ModeOf(places[i]->List()), reference.modeAfter);
    EXPECT_EQ(places[i]->NewCopies(), std::vector<std::string>{});
    std::vector<LoggedCall> calls = runs[i]->Log();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [&](const LoggedCall& call) {
                              return call.number > 0 && call.result == c.shows;
                            }))
        << "no call came back " << c.shows;
  }
}

// --- faults that end the visit with the run-time error stop ---

enum class EndsAt { kAtStart, kAtTheSave };
enum class ListAfter { kNone, kOld, kNew };

struct FaultCase {
  const char* name;
  Start start;
  // The call that fails: the nth of its kind on the file of that role in
  // the phase of the reference visit.
  Phase phase;
  const char* call;
  Role role;
  int nth = 1;
  const char* error;    // the errno of the failing call
  int shortBytes = -1;  // the failing write moves this much first (-1: none)
  int times = 1;        // how many calls in a row fail from the picked one on
  ErrorCode code;       // the exit code and the report's number
  const char* operation;  // what the report says failed
  EndsAt endsAt;
  ListAfter after;
};

void RunFaultCases(const std::vector<FaultCase>& cases) {
  SideBySide doors;
  for (const FaultCase& c : cases) {
    const Reference& reference = ReferenceFrom(c.start);
    const Pick pick{c.phase, c.call, c.role, c.nth};
    long number = NumberOf(reference.calls, pick);
    ASSERT_NE(number, 0) << c.name << ": no such call in\n"
                         << Describe(reference.calls);
    doors.Add(c.start, SaveWay::kReplace, [&](const DoorPlace& place) {
      // Only calls of the picked kind count, so that the calls that fail
      // after it are of that kind too.
      Faults faults{"FAULT_FILES=" + place.ListFiles(),
                    std::string("FAULT_CALLS=") + pick.kind,
                    "FAULT_AT=" + std::to_string(NumberAmongItsKind(
                                      reference.calls, number)),
                    std::string("FAULT_ERRNO=") + c.error,
                    "FAULT_TIMES=" + std::to_string(c.times)};
      if (c.shortBytes >= 0)
        faults.push_back("FAULT_SHORT=" + std::to_string(c.shortBytes));
      return faults;
    });
  }
  doors.Walk();
  auto& [places, runs, visits] = doors;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FaultCase& c = cases[i];
    SCOPED_TRACE(c.name);
    FaultRun& run = *runs[i];
    const DoorPlace& place = *places[i];
    // A door that rode the fault out goes on to the quit.
    if (!run.Ended()) run.Type("\r");
    std::optional<Ending> ending = run.End(kQuitPatience);
    ASSERT_TRUE(ending) << "the door did not end";

    std::size_t ends =
        c.endsAt == EndsAt::kAtStart ? 0 : visits[i].steps.size() - 1;
    EXPECT_EQ(visits[i].seen, ends) << visits[i].missing;
    EXPECT_EQ(ending->Describe(), ExitedWith(c.code));
    const std::string failed =
        std::string(c.operation) + " " + place.DosListName();
    ExpectReport(run, RuntimeErrorReport(c.code, failed) + "\r\n");
    EXPECT_FALSE(run.ReleasedTheLine())
        << "the run-time error stop leaves the port as it is";

    std::optional<std::string> list = FileBytes(place.List());
    switch (c.after) {
      case ListAfter::kNone:
        EXPECT_FALSE(list) << "a BBS.DAT was left";
        break;
      case ListAfter::kOld:
        EXPECT_TRUE(list == OldList()) << "BBS.DAT is not the old list";
        EXPECT_EQ(ModeOf(place.List()), kOldMode);
        break;
      case ListAfter::kNew:
        EXPECT_TRUE(list == ReferenceFrom(c.start).listAfter)
            << "BBS.DAT is not the new list";
        EXPECT_EQ(ModeOf(place.List()), kOldMode);
        break;
    }
    EXPECT_EQ(place.NewCopies(), std::vector<std::string>{})
        << "a new copy of the list was left behind";
  }
}

TEST(FileFaults, EndWithTheRuntimeErrorStop) {
  using enum Phase;
  using enum Role;
  using enum EndsAt;
  using enum ListAfter;
  const Start none = Start::kNoList;
  const Start old = Start::kOldList;
  // clang-format off
  RunFaultCases({
      // The placeholder list, made when there is none.
      {.name = "disk full making the placeholder file", .start = none,
       .phase = kStart, .call = "mkostemp", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      {.name = "disk full writing the placeholders", .start = none,
       .phase = kStart, .call = "write", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      {.name = "disk full after a part of the placeholders", .start = none,
       .phase = kStart, .call = "write", .role = kNewCopy, .error = "ENOSPC", .shortBytes = 1000,
       .code = kDiskWriteError, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      {.name = "write error when the placeholders are flushed", .start = none,
       .phase = kStart, .call = "fsync", .role = kNewCopy, .error = "EIO",
       .code = kDiskWriteError, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      {.name = "failing close of the placeholder file", .start = none,
       .phase = kStart, .call = "close", .role = kNewCopy, .error = "EIO",
       .code = kWriteFault, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      {.name = "directory full when the placeholder file takes its name", .start = none,
       .phase = kStart, .call = "link", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "create of", .endsAt = kAtStart, .after = kNone},
      // The list there: the test that it opens, the first load.
      {.name = "failing close after the open test", .start = old,
       .phase = kStart, .call = "close", .role = kList, .error = "EIO",
       .code = kWriteFault, .operation = "close of", .endsAt = kAtStart, .after = kOld},
      {.name = "read error at the first load", .start = old,
       .phase = kFirstLoad, .call = "read", .role = kList, .error = "EIO",
       .code = kDiskReadError, .operation = "read of", .endsAt = kAtStart, .after = kOld},
      {.name = "failing close at the first load", .start = old,
       .phase = kFirstLoad, .call = "close", .role = kList, .error = "EIO",
       .code = kWriteFault, .operation = "close of", .endsAt = kAtStart, .after = kOld},
      // The save of the new board.
      {.name = "no lock to be had at the save", .start = old,
       .phase = kSave, .call = "lock", .role = kList, .error = "ENOLCK",
       .code = kReadFault, .operation = "open of", .endsAt = kAtTheSave, .after = kOld},
      {.name = "read error when the save reads the list again", .start = old,
       .phase = kSave, .call = "read", .role = kList, .error = "EIO",
       .code = kDiskReadError, .operation = "read of", .endsAt = kAtTheSave, .after = kOld},
      {.name = "disk full making the new copy", .start = old,
       .phase = kSave, .call = "mkostemp", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "disk full writing the new list", .start = old,
       .phase = kSave, .call = "write", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "disk full after a part of the new list", .start = old,
       .phase = kSave, .call = "write", .role = kNewCopy, .error = "ENOSPC", .shortBytes = 1000,
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "read error on the bytes past the record", .start = old,
       .phase = kSave, .call = "pread", .role = kList, .error = "EIO",
       .code = kDiskReadError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "quota full copying the bytes past the record", .start = old,
       .phase = kSave, .call = "write", .role = kNewCopy, .nth = 2, .error = "EDQUOT",
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "disk full when the new list is flushed", .start = old,
       .phase = kSave, .call = "fsync", .role = kNewCopy, .error = "ENOSPC",
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "failing close of the new copy", .start = old,
       .phase = kSave, .call = "close", .role = kNewCopy, .error = "EIO",
       .code = kWriteFault, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "write error when the new list takes the name", .start = old,
       .phase = kSave, .call = "rename", .role = kNewCopy, .error = "EIO",
       .code = kDiskWriteError, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
      {.name = "failing close of the replaced list", .start = old,
       .phase = kSave, .call = "close", .role = kList, .error = "EIO",
       .code = kWriteFault, .operation = "close of", .endsAt = kAtTheSave, .after = kNew},
  });
  // clang-format on
}

// The new copy gets the old list's permissions before it takes the name. A
// failure there must end the save like any other write failure: otherwise
// BBS.DAT silently becomes readable by its owner only (the new copy is made
// with mode 0600) and the other nodes, run as other users of the BBS's
// group, can no longer open it.
// Fails until the save checks that call.
TEST(FileFaults, FailingPermissionsOfTheNewCopyStopTheSave) {
  using enum Phase;
  using enum Role;
  using enum EndsAt;
  using enum ListAfter;
  // clang-format off
  RunFaultCases({
      {.name = "permissions of the new copy refused", .start = Start::kOldList,
       .phase = kSave, .call = "fchmod", .role = kNewCopy, .error = "EIO",
       .code = kWriteFault, .operation = "write to", .endsAt = kAtTheSave, .after = kOld},
  });
  // clang-format on
}

// A list whose name cannot be looked at while the save holds it open (stat
// fails, as on a network file system that lost the file's handle) is a
// failure to report. Retrying at once, as for a list that another node
// replaced meanwhile, spins without end: no carrier test, no key, the CPU
// busy. Here the name can be looked at again after a thousand tries, so
// that the door that spins gets through and the test ends.
// Fails until the locked open tells a replaced list from one it cannot look
// at.
TEST(FileFaults, NameThatCannotBeLookedAtStopsTheSave) {
  using enum Phase;
  using enum Role;
  using enum EndsAt;
  using enum ListAfter;
  // clang-format off
  RunFaultCases({
      {.name = "stat of the list failing at the save", .start = Start::kOldList,
       .phase = kSave, .call = "stat", .role = kList, .error = "EIO", .times = 1000,
       .code = kReadFault, .operation = "open of", .endsAt = kAtTheSave, .after = kOld},
  });
  // clang-format on
}

// --- the door killed ---

// What a kill left in the door directory, judged from the number of the
// call it came at; the boards in it are what the next visit finds.
using Judge =
    std::function<std::vector<Board>(const DoorPlace& place, long number)>;

// What the second visit after a kill left, judged with the boards the
// kill had left.
using JudgeAfter = std::function<void(const DoorPlace& place,
                                      const std::vector<Board>& found)>;

// Kills the door at each call of a phase of the reference visit, one run
// per call, judges what each kill left, and lets a second visit on each
// directory add a board to it. The calls on the files alsoFiles names
// count too (see ReferenceFrom).
void KillAtEveryCall(Start start, SaveWay way, Phase phase, EndsAt endsAt,
                     const Judge& judge, const std::string& alsoFiles = "",
                     const JudgeAfter& judgeAfter = {}) {
  const Reference& reference = ReferenceFrom(start, way, alsoFiles);
  Range range = PhaseRange(reference.calls, phase);
  ASSERT_LT(range.first, range.last) << Describe(reference.calls);

  // The kills, one door a call.
  std::vector<long> numbers;
  SideBySide killed;
  for (long number = range.first; number <= range.last; ++number) {
    numbers.push_back(number);
    killed.Add(start, way, [&](const DoorPlace& place) {
      return Faults{"FAULT_FILES=" + place.ListFiles() + alsoFiles,
                    "FAULT_AT=" + std::to_string(number), "FAULT_KILL=1"};
    });
  }
  killed.Walk();

  std::vector<std::vector<Board>> found(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Visit& visit = killed.visits[i];
    SCOPED_TRACE("killed at call " + std::to_string(numbers[i]) + " of\n" +
                 Describe(reference.calls));
    std::size_t ends = endsAt == EndsAt::kAtStart ? 0 : visit.steps.size() - 1;
    EXPECT_EQ(visit.seen, ends) << visit.missing;
    std::optional<Ending> ending = killed.runs[i]->End();
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), "killed by signal 9 (Killed)");
    found[i] = judge(*killed.places[i], numbers[i]);
  }

  std::vector<std::unique_ptr<FaultRun>> again;
  std::vector<Visit> second;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    DoorPlace& place = *killed.places[i];
    again.push_back(std::make_unique<FaultRun>(
        place, Faults{"FAULT_FILES=" + place.ListFiles()}));
    second.emplace_back(again.back().get(),
                        AddBoardSteps(place.layout(), found[i], SecondBoard()));
  }
  WalkSideBySide(second);

  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const DoorPlace& place = *killed.places[i];
    SCOPED_TRACE("the visit after the kill at call " +
                 std::to_string(numbers[i]));
    EXPECT_EQ(second[i].seen, second[i].steps.size()) << second[i].missing;
    again[i]->TypeAtConsole("\x03");
    std::optional<Ending> ending = again[i]->End();
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), "exit code 255");
    std::optional<std::string> list = FileBytes(place.List());
    ASSERT_TRUE(list);
    EXPECT_EQ(BoardsIn(place.List()), AfterAdding(found[i], SecondBoard()));
    EXPECT_EQ(list->size() > kRecordSize ? list->substr(kRecordSize) : "",
              start == Start::kOldList ? std::string(kTail) : "");
    EXPECT_EQ(ModeOf(place.List()), reference.modeAfter);
    if (judgeAfter) judgeAfter(place, found[i]);
  }
}

struct SaveWayCase {
  const char* name;
  SaveWay way;
};

void PrintTo(const SaveWayCase& row, std::ostream* out) { *out << row.name; }

const SaveWayCase kSaveWays[] = {
    {"Replacing", SaveWay::kReplace},
    {"InPlace", SaveWay::kInPlace},
};

class KilledDoorSaving : public ::testing::TestWithParam<SaveWayCase> {};

// Killed anywhere in the save, the door leaves BBS.DAT exactly as it was or
// exactly as the save makes it, with its permissions and the bytes past
// the record.
//
// Replacing: a kill after the new copy was made and before it took the
// name leaves that copy behind (BBS.DAT.new and six letters); nothing reads
// it and the next visit works as before.
//
// In place: the record is one write at offset 0, so up to that write the
// file holds the old list and from the fsync on the new; no copy is ever
// made, and the second name stays the same file.
TEST_P(KilledDoorSaving, LeavesTheOldListOrTheNew) {
  const SaveWay way = GetParam().way;
  const Reference& reference = ReferenceFrom(Start::kOldList, way);
  // A save that makes a new copy and renames it over the list.
  const long made =
      NumberOf(reference.calls, {Phase::kSave, "mkostemp", Role::kNewCopy});
  const long named =
      NumberOf(reference.calls, {Phase::kSave, "rename", Role::kNewCopy});
  // A save that writes the record into the list itself.
  const long written =
      NumberOf(reference.calls, {Phase::kSave, "pwrite", Role::kList});
  if (way == SaveWay::kInPlace) {
    ASSERT_EQ(made, 0) << "the save made a new copy\n"
                       << Describe(reference.calls);
    ASSERT_NE(written, 0) << "the save wrote nothing into BBS.DAT\n"
                          << Describe(reference.calls);
    // The new list is the same whichever way it is written.
    ASSERT_TRUE(reference.listAfter ==
                ReferenceFrom(Start::kOldList, SaveWay::kReplace).listAfter)
        << "the save in place wrote another list than the replace";
  }

  KillAtEveryCall(Start::kOldList, way, Phase::kSave, EndsAt::kAtTheSave,
                  [&](const DoorPlace& place, long number) {
                    std::optional<std::string> list = FileBytes(place.List());
                    bool old = list == OldList();
                    bool fresh = list == reference.listAfter;
                    EXPECT_TRUE(old || fresh)
                        << "BBS.DAT is neither the old list nor the new";
                    EXPECT_EQ(ModeOf(place.List()), kOldMode);
                    if (way == SaveWay::kInPlace) {
                      // Killed at a call, the door does not make it: at the
                      // write the list is still the old one.
                      EXPECT_EQ(fresh, number > written);
                      EXPECT_EQ(place.NewCopies(), std::vector<std::string>{});
                      EXPECT_EQ(testkit::fs::hard_link_count(place.List()), 2u);
                      EXPECT_TRUE(testkit::fs::equivalent(place.List(),
                                                          SecondName(place)))
                          << "the second name is no longer the list";
                    } else if (made != 0 && named != 0) {
                      // Up to the rename the name holds the old list, after it
                      // the new.
                      EXPECT_EQ(fresh, number > named);
                      EXPECT_EQ(place.NewCopies().size(),
                                number > made && number <= named ? 1u : 0u);
                    } else {
                      EXPECT_LE(place.NewCopies().size(), 1u);
                    }
                    return fresh ? AfterAdding(OldBoards(), NewBoard())
                                 : OldBoards();
                  });
}

INSTANTIATE_TEST_SUITE_P(SaveWays, KilledDoorSaving,
                         ::testing::ValuesIn(kSaveWays),
                         [](const auto& info) { return info.param.name; });

// --- the journal of a killed save ---

const std::string kJournalFiles = "|listdoor.journal";

std::vector<nlohmann::json> JournalLines(const DoorPlace& place) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(place.door() / "listdoor.journal", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "a line that is not JSON: " << line;
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// The digest the journal keeps of a list file's record.
std::string DigestOf(const std::string& list) {
  listdoor::BbsList record{};
  std::memcpy(&record, list.data(), std::min(list.size(), sizeof record));
  return listdoor::DigestText(listdoor::RecordDigest(record));
}

bool Holds(const nlohmann::json& entries, const Board& board) {
  return entries.size() == 1 && entries[0].value("name", "") == board.name &&
         entries[0].value("sysop", "") == board.sysop &&
         entries[0].value("info4", "") == board.info4;
}

class KilledDoorJournaling : public ::testing::TestWithParam<SaveWayCase> {};

// Killed at any call of the save, the journal's included, the door leaves
// the journal and the list agreeing: the board the save would have pushed
// off is either still on the list or in the journal's line. A line whose
// save did not happen starts from the list as it still stands, so that a
// reader tells it (the line after it starts from the same list); the next
// visit's line follows it with the next id.
TEST_P(KilledDoorJournaling, TheListAndTheJournalAgree) {
  const SaveWay way = GetParam().way;
  const std::string oldDigest = DigestOf(OldList());
  const std::string newDigest =
      DigestOf(*ReferenceFrom(Start::kOldList, way, kJournalFiles).listAfter);
  KillAtEveryCall(
      Start::kOldList, way, Phase::kSave, EndsAt::kAtTheSave,
      [&](const DoorPlace& place, long) {
        std::optional<std::string> list = FileBytes(place.List());
        const bool fresh = list != OldList();
        std::vector<nlohmann::json> lines = JournalLines(place);
        EXPECT_LE(lines.size(), 1u);
        if (fresh) {
          EXPECT_EQ(lines.size(), 1u)
              << "Old Board 1 left the list without a line";
        }
        if (lines.size() == 1) {
          const nlohmann::json& line = lines[0];
          EXPECT_EQ(line.value("id", 0), 1);
          EXPECT_TRUE(Holds(line["out"], OldBoard(1))) << line.dump();
          EXPECT_TRUE(Holds(line["in"], NewBoard())) << line.dump();
          EXPECT_EQ(line.value("list_before", ""), oldDigest);
          EXPECT_EQ(line.value("list_after", ""), newDigest);
        }
        return fresh ? AfterAdding(OldBoards(), NewBoard()) : OldBoards();
      },
      kJournalFiles,
      [&](const DoorPlace& place, const std::vector<Board>& found) {
        std::vector<nlohmann::json> lines = JournalLines(place);
        ASSERT_FALSE(lines.empty());
        const nlohmann::json& last = lines.back();
        EXPECT_EQ(last.value("id", 0u), lines.size());
        EXPECT_TRUE(Holds(last["out"], found.front())) << last.dump();
        EXPECT_TRUE(Holds(last["in"], SecondBoard())) << last.dump();
        EXPECT_EQ(last.value("list_after", ""),
                  DigestOf(*FileBytes(place.List())));
        if (lines.size() == 2) {
          // Saved, the second line starts where the first left the list;
          // never saved, where the first found it.
          const nlohmann::json& first = lines.front();
          EXPECT_EQ(last.value("list_before", ""),
                    found == OldBoards() ? first.value("list_before", "")
                                         : first.value("list_after", "-"));
        }
      });
}

INSTANTIATE_TEST_SUITE_P(SaveWays, KilledDoorJournaling,
                         ::testing::ValuesIn(kSaveWays),
                         [](const auto& info) { return info.param.name; });

// A write of the record in place that the kernel takes only a part of (a
// disk that fills up on a file system that writes anew what it changes, a
// network file system), and the rest refused: the door writes the part
// back as it was, so the list is the old one, with the write error's stop.
// (A door killed between the two parts cannot be mended in place; a write
// this small is taken whole on local file systems.)
TEST(SaveInPlace, PartWrittenAndTheRestRefusedLeavesTheOldList) {
  struct Case {
    const char* name;
    const char* stop;  // what comes at the write of the rest
    ErrorCode code;    // the exit code of the write error's stop
  };
  const Case cases[] = {
      {.name = "the rest refused, disk full",
       .stop = "FAULT_ERRNO=ENOSPC",
       .code = kDiskWriteError},
  };
  const Reference& reference = ReferenceFrom(Start::kOldList, SaveWay::kInPlace);
  SideBySide doors;
  for (const Case& c : cases) {
    doors.Add(Start::kOldList, SaveWay::kInPlace, [&](const DoorPlace&) {
      return Faults{"FAULT_FILES=BBS.DAT$", "FAULT_CALLS=pwrite",
                    "FAULT_SHORT=1000", c.stop};
    });
  }
  doors.Walk();
  auto& [places, runs, visits] = doors;

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(visits[i].seen, visits[i].steps.size() - 1) << visits[i].missing;
    std::optional<Ending> ending = runs[i]->End();
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), ExitedWith(cases[i].code));
    std::optional<std::string> list = FileBytes(places[i]->List());
    ASSERT_TRUE(list);
    EXPECT_TRUE(*list == OldList())
        << "BBS.DAT is not the old list: its first "
        << std::mismatch(list->begin(), list->end(),
                         reference.listAfter->begin(),
                         reference.listAfter->end())
                   .first -
               list->begin()
        << " bytes match the new list, its last "
        << std::mismatch(list->rbegin(), list->rend(), OldList().rbegin(),
                         OldList().rend())
                   .first -
               list->rbegin()
        << " the old";
  }
}

// Killed while the placeholder list is made, the door leaves no BBS.DAT or
// the whole placeholder list, never a part of one that the next visit
// would stop at. A kill between making the new file and removing its
// second name leaves that file behind.
TEST(KilledDoor, DuringTheCreateLeavesNoListOrAWholeOne) {
  const Reference& reference = ReferenceFrom(Start::kNoList);
  // A create that makes the file under a name of its own, links it to
  // BBS.DAT and removes its first name.
  const long made =
      NumberOf(reference.calls, {Phase::kStart, "mkostemp", Role::kNewCopy});
  const long named =
      NumberOf(reference.calls, {Phase::kStart, "link", Role::kNewCopy});
  const long unnamed =
      NumberOf(reference.calls, {Phase::kStart, "unlink", Role::kNewCopy});
  // A created list has zero bytes after each text.
  const std::string placeholders = RecordOf(Placeholders(), '\0');

  KillAtEveryCall(Start::kNoList, SaveWay::kReplace, Phase::kStart,
                  EndsAt::kAtStart,
                  [&](const DoorPlace& place, long number) {
                    std::optional<std::string> list = FileBytes(place.List());
                    EXPECT_TRUE(!list || *list == placeholders)
                        << "BBS.DAT is there but not the placeholder list";
                    if (made != 0 && named != 0 && unnamed != 0) {
                      EXPECT_EQ(list.has_value(), number > named);
                      EXPECT_EQ(place.NewCopies().size(),
                                number > made && number <= unnamed ? 1u : 0u);
                    } else {
                      EXPECT_LE(place.NewCopies().size(), 1u);
                    }
                    return Placeholders();
                  });
}


// --- signals and limits at the save ---

// The visit walks to the completed form; the save is where it ends. The
// list is the old one, with its permissions, and no new copy lies beside
// it.
void ExpectTheOldListAlone(const DoorPlace& place, const Visit& visit) {
  EXPECT_EQ(visit.seen, visit.steps.size() - 1) << visit.missing;
  EXPECT_TRUE(FileBytes(place.List()) == OldList())
      << "BBS.DAT is not the old list";
  EXPECT_EQ(ModeOf(place.List()), kOldMode);
  EXPECT_EQ(place.NewCopies(), std::vector<std::string>{})
      << "a new copy of the list was left behind";
}

// A signal that ends the door in the middle of the save (the sysop's kill,
// the BBS's hang-up) comes while the new copy exists: its handler removes
// the copy before the door goes.
TEST(SignalledDoor, DuringTheSaveLeavesNoNewCopy) {
  struct Case {
    const char* name;
    int signal;
    const char* call;  // the call on the new copy it comes at
    std::optional<int> exitCode = {};  // otherwise the door dies of the signal
  };
  const Case cases[] = {
      {.name = "SIGTERM as the new copy is made durable",
       .signal = SIGTERM, .call = "fsync"},
      {.name = "SIGHUP while the new copy is written",
       .signal = SIGHUP, .call = "write", .exitCode = 0},
      {.name = "SIGINT as the new copy gets its permissions",
       .signal = SIGINT, .call = "fchmod", .exitCode = 255},
      {.name = "SIGUSR1 as the new copy is closed",
       .signal = SIGUSR1, .call = "close"},
  };
  SideBySide doors;
  for (const Case& c : cases) {
    doors.Add(Start::kOldList, SaveWay::kReplace, [&](const DoorPlace&) {
      return Faults{"FAULT_FILES=BBS.DAT.new",
                    std::string("FAULT_CALLS=") + c.call,
                    "FAULT_SIGNAL=" + std::to_string(c.signal)};
    });
  }
  doors.Walk();
  auto& [places, runs, visits] = doors;

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::optional<Ending> ending = runs[i]->End();
    ASSERT_TRUE(ending) << "the door did not end";
    if (c.exitCode) {
      EXPECT_EQ(ending->Describe(), ExitedWith(*c.exitCode));
    } else {
      EXPECT_EQ(ending->signal, c.signal) << ending->Describe();
    }
    ExpectTheOldListAlone(*places[i], visits[i]);
  }
}

// A file-size limit smaller than the list (RLIMIT_FSIZE, as a BBS may set
// for its doors) makes the write of the new copy fail: the save reports a
// disk write error and keeps the old list, instead of the door dying of
// SIGXFSZ with the copy left behind.
TEST(FileSizeLimit, StopsTheSaveWithTheOldListKept) {
  DoorPlace place;
  Lay(place, Start::kOldList);
  // The door inherits the limit; the test itself writes nothing meanwhile.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited{kRecordSize / 2, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // No log of the calls: it would meet the limit too.
  FaultRun run(place, {"FAULT_FILES=" + place.ListFiles(), "FAULT_LOG="});
  setrlimit(RLIMIT_FSIZE, &saved);
  Visit visit(&run,
              AddBoardSteps(place.layout(), OldBoards(), NewBoard()));
  WalkTogether({&visit});

  std::optional<Ending> ending = run.End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), ExitedWith(kDiskWriteError));
  ExpectReport(run, RuntimeErrorReport(kDiskWriteError,
                                       "write to " + place.DosListName()) +
                        "\r\n");
  ExpectTheOldListAlone(place, visit);
}

// The bytes past the record that a save copies into the new list are as
// many as the list had when the save locked it, however long it grows
// meanwhile: a BBS.DAT that never stops growing (a device, a program that
// ignores the lock and appends) would otherwise be copied until the disk is
// full. The door stops itself as it starts on those bytes; this process
// appends to the list, as a program that takes no lock would, and lets the
// door go on.
TEST(GrowingList, TheSaveCopiesOnlyTheBytesTheListHadWhenLocked) {
  DoorPlace place;
  Lay(place, Start::kOldList);
  FaultRun run(place, {"FAULT_FILES=BBS.DAT$", "FAULT_CALLS=pread",
                       "FAULT_SIGNAL=" + std::to_string(SIGSTOP)});
  Visit visit(&run, AddBoardSteps(place.layout(), OldBoards(), NewBoard()));
  const Step save = visit.steps.back();
  visit.steps.pop_back();
  WalkTogether({&visit});
  ASSERT_EQ(visit.seen, visit.steps.size()) << visit.missing;

  run.Type(save.keys);
  auto stopped = [&] {
    std::vector<LoggedCall> calls = run.Log();
    return std::any_of(calls.begin(), calls.end(), [](const LoggedCall& c) {
      return c.kind == "pread" && c.result == "signalled";
    });
  };
  // The shim's log and the door's state: nothing to wait on but a look now
  // and then; a door that ended will neither log nor stop.
  testkit::PumpUntil([&] { return stopped() || run.Ended(); }, kPatience,
                     testkit::Pause(Millis{10}));
  ASSERT_TRUE(stopped()) << "the save never started on the bytes past the "
                            "record";
  // The shim logs the call before it stops the door: wait for the stop
  // itself, or SIGCONT could come first and the stop after it.
  testkit::PumpUntil([&] { return run.Stopped() || run.Ended(); }, kPatience,
                     testkit::Pause(Millis{10}));
  ASSERT_TRUE(run.Stopped()) << "the door never stopped on SIGSTOP";
  const std::string growth(100000, 'G');
  {
    std::ofstream append(place.List(), std::ios::binary | std::ios::app);
    append << growth;
  }
  run.Signal(SIGCONT);
  std::string differences;
  EXPECT_TRUE(run.WaitToSee(save.sight, &differences)) << differences;
  run.TypeAtConsole("\x03");
  std::optional<Ending> ending = run.End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 255");
  std::optional<std::string> list = FileBytes(place.List());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), OldList().size())
      << "the save copied bytes the list got after it was locked";
  EXPECT_TRUE(list == ReferenceFrom(Start::kOldList).listAfter)
      << "BBS.DAT is not the new list";
  EXPECT_EQ(place.NewCopies(), std::vector<std::string>{});
}

// A close of the list screen that fails (EIO, as a dying disk answers) is
// as untested as a read of it: the screen is typed, then the next write is
// the run-time error stop.
TEST(ScreenFaults, FailedCloseOfTheListScreenStopsTheNextWrite) {
  DoorPlace place;
  Lay(place, Start::kOldList);
  FaultRun run(place, {"FAULT_FILES=TAV!BBS.ANS", "FAULT_CALLS=close",
                       "FAULT_ERRNO=EIO"});
  std::optional<Ending> ending = run.End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), ExitedWith(kWriteFault));
  std::string list = place.DosListName();
  std::string screen = list.substr(0, list.size() - std::string_view("BBS.DAT").size()) +
                       "TAV!BBS.ANS";
  ExpectReport(run, RuntimeErrorReport(kWriteFault, "close of " + screen) +
                        "\r\n");
  EXPECT_TRUE(FileBytes(place.List()) == OldList());
}

}  // namespace
}  // namespace faults
