// What the built door costs in system calls, counted under strace
// (testkit/call_trace.h): one cursor key at the menu, from a caller on a
// pseudo-terminal line, from a caller on a socket and at the local
// keyboard; and its start, from the execve to the first write of the
// screen, in a door directory that has had visits (BBS.DAT there).
//
// Each case prints what it counted and records it as properties of the
// test: the count, and for a key the calls of a typical one, a line each,
// so that the one who works on the key path sees what a key costs.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "testkit/call_trace.h"
#include "testkit/sanitizer.h"
#include "tests/listdoor/e2e/socket_visit.h"

namespace e2e {
namespace {

using testkit::TracedCall;

// The limit of a key at the menu: one wait, one read, the writes of the
// answer (and one to spare), on every kind of line.
constexpr std::size_t kMostCallsPerKey = 5;
// The target of the start, which the door misses on a line: the dynamic
// loader's calls (libc, libtelnet and zlib) come to about 50 by
// themselves, glibc's change of a terminal's settings to six for each
// terminal, and the crash signals' handlers and the four a BBS sends must
// be in before the console goes raw. It is checked only when
// LISTDOOR_COUNT_TARGETS=1 is set; what each start costs now (LineCase) is
// checked always, so that a change that adds a call to the start fails
// here.
constexpr std::size_t kMostCallsBeforeFirstScreen = 100;

// An odd number, so that the median is one key's count.
constexpr int kKeys = 9;
// Tracing every call slows the door down many times over.
constexpr Millis kTracedPatience{20000};

bool TargetsChecked() {
  const char* asked = std::getenv("LISTDOOR_COUNT_TARGETS");
  return asked != nullptr && std::string_view(asked) == "1";
}

enum class Line { kPtyLine, kSocket, kLocalKeyboard };

struct LineCase {
  const char* name;
  Line line;
  // The calls of the start on this kind of line as the door makes them now.
  std::size_t startCalls;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

const LineCase kLines[] = {
    {"PtyLine", Line::kPtyLine, 133},
    {"Socket", Line::kSocket, 123},
    {"LocalKeyboard", Line::kLocalKeyboard, 109},
};

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

// The built door under strace on one kind of line, in a door directory
// whose BBS.DAT holds the placeholder boards.
class TracedDoor {
 public:
  TracedDoor(Line line, const std::string& strace) {
    std::vector<std::string> wrapper = testkit::TraceCommand(strace, log_);
    std::string record = ListRecord(Placeholders());
    if (line == Line::kSocket) {
      socket_ = std::make_unique<SocketHost>();
      socket_->run.folders.WriteFile(socket_->ListFile(), record);
      socket_->ConnectScriptedCaller();
      socket_->Accept();
      socket_->run.folders.WriteFile(socket_->run.folders.node() / "door32.sys",
                                     Door32Text(2, kDoorSocket));
      socket_->StartDoor("door32.sys", {}, wrapper);
    } else {
      visit_ = std::make_unique<DoorVisit>(
          line == Line::kPtyLine ? DoorVisit::Mode::kRemote
                                 : DoorVisit::Mode::kLocal,
          std::vector<std::string>{}, wrapper, record);
    }
  }

  BuiltDoorRun& run() { return socket_ ? socket_->run : visit_->run; }
  const Layout& layout() { return socket_ ? socket_->layout : visit_->layout; }
  pid_t tracer() { return run().door->pid(); }

  // Empty once every screen of the door shows the menu with this item
  // highlighted; otherwise what differs.
  std::string WaitForMenu(MenuItem highlighted) {
    Sight menu = MenuScreen(layout(), Placeholders(), highlighted);
    return socket_ ? socket_->WaitToSee(menu, kTracedPatience)
                   : visit_->WaitToSee(menu, kTracedPatience);
  }
  // strace's complaint when it may not trace here (no ptrace in a
  // container), on the console; empty otherwise.
  std::string TracerRefused() {
    run().console.ReadSome(0);
    const std::string& console = run().console.output();
    return console.find("ptrace") != std::string::npos ? console : "";
  }
  void Type(std::string_view keys) {
    if (socket_) socket_->caller->Type(keys);
    else visit_->Type(keys);
  }

  // Ends the door with SIGTERM (a hang-up would add the door's calls for
  // it to the log's end, which no count here reads, but SIGTERM needs no
  // screen to be read) and reads the log once strace has written all of it.
  std::vector<TracedCall> End(pid_t program) {
    kill(program, SIGTERM);
    std::optional<Ending> ending =
        socket_ ? socket_->End(kTracedPatience) : visit_->End(kTracedPatience);
    if (!ending) throw std::runtime_error("the traced door did not end");
    return testkit::ReadTrace(log_);
  }

 private:
  testkit::ScratchDir scratch_{"listdoor-calls"};
  fs::path log_ = scratch_ / "door.trace";
  std::unique_ptr<DoorVisit> visit_;
  std::unique_ptr<SocketHost> socket_;
};

bool Holds(const std::vector<TracedCall>& calls,
           std::initializer_list<std::string_view> names,
           std::string_view fragment) {
  for (const TracedCall& call : calls)
    for (std::string_view name : names)
      if (call.name == name && call.text.find(fragment) != std::string::npos)
        return true;
  return false;
}

class CallCount : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    strace_ = testkit::FindOnPath("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    door_ = std::make_unique<TracedDoor>(GetParam().line, strace_);
    std::string menu = door_->WaitForMenu(kQuitItem);
    if (!menu.empty() && !door_->TracerRefused().empty())
      GTEST_SKIP() << "strace may not trace here: " << door_->TracerRefused();
    ASSERT_EQ(menu, "");
  }

  // Prints and records what was counted; skips unless the targets are
  // checked.
  void Report(const std::string& what, std::size_t count,
              const std::string& details) {
    std::cout << GetParam().name << ": " << what << ": " << count << "\n"
              << details << std::flush;
    RecordProperty("count", static_cast<int>(count));
    RecordProperty("calls", details);
  }

  std::string strace_;
  std::unique_ptr<TracedDoor> door_;
};

// Each key moves the highlight one item to the right; once the door has
// answered and gone back to its wait, the next key goes.
TEST_P(CallCount, OneCursorKeyAtTheMenu) {
  testkit::KeyMarks marks(door_->tracer(), kTracedPatience);
  MenuItem item = kQuitItem;
  marks.Mark();
  for (int key = 0; key < kKeys; ++key) {
    item = static_cast<MenuItem>(item % 3 + 1);
    door_->Type(kCursorRight);
    ASSERT_EQ(door_->WaitForMenu(item), "") << "key " << key + 1;
    marks.Mark();
  }
  testkit::KeyCosts costs = testkit::CostOfKeys(
      door_->End(marks.program()), marks.program(), marks.marks());

  const std::vector<TracedCall>& typical = costs.Typical();
  Report("system calls per cursor key (median of " + std::to_string(kKeys) +
             ")",
         costs.MedianCount(),
         "each key: " + costs.Counts() + "\n" + testkit::Sequence(typical));
  // A count that holds no read of the key and no write of the redraw came
  // from a broken trace, not from the door.
  ASSERT_TRUE(Holds(typical, {"read", "recvfrom", "recvmsg", "readv"},
                    "\"\\33[C\""))
      << testkit::Sequence(typical);
  ASSERT_TRUE(Holds(typical, {"write", "writev", "sendto", "sendmsg"},
                    "\"\\33["))
      << testkit::Sequence(typical);

  EXPECT_LE(costs.MedianCount(), kMostCallsPerKey)
      << testkit::Sequence(typical);
}

TEST_P(CallCount, CallsBeforeTheFirstScreen) {
  pid_t program = testkit::TracedProgram(door_->tracer(), kTracedPatience);
  std::vector<TracedCall> start =
      testkit::CallsBeforeFirstScreen(door_->End(program));
  ASSERT_FALSE(start.empty());
  ASSERT_EQ(start.front().pid, program);
  Report("system calls from the execve to the first write of the screen",
         start.size(), testkit::CountsByName(start) + "\n");

  if (testkit::kAddressSanitizer)
    GTEST_SKIP() << start.size()
                 << " calls, the sanitizer's start among them; the limit is "
                    "for the door as it ships";
  EXPECT_LE(start.size(), GetParam().startCalls)
      << "the start makes more calls than it did: "
      << testkit::CountsByName(start);
  if (!TargetsChecked())
    GTEST_SKIP() << start.size() << " calls before the first screen; the "
                 << "limit of " << kMostCallsBeforeFirstScreen
                 << " is checked with LISTDOOR_COUNT_TARGETS=1";
  EXPECT_LE(start.size(), kMostCallsBeforeFirstScreen)
      << testkit::CountsByName(start);
}

INSTANTIATE_TEST_SUITE_P(EachLine, CallCount, ::testing::ValuesIn(kLines),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
