// The carrier watch: a caller who hangs up is noticed at the next output or
// the next poll of any kind, the local screen says so, the run ends with 0
// and the port stays open; a local run never ends for want of a carrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using namespace std::string_literals;
using doorkit::Kit;
using Kind = platform::PortCall::Kind;

// Each case first writes "ab" (carrier test 1), then either writes "cd" or
// reads a key and echoes it. The carrier goes either at a numbered test or
// at a moment of the fake's clock.
struct LossCase {
  const char* name;
  bool readsKey;
  int cutAtTest;  // 0: not cut by test number
  std::optional<std::uint64_t> dropAt;
  std::vector<Arrival> local, remote;
  // The read-aheads and receives made: the byte waiting at the moment of the
  // loss is never received.
  std::string polls;
  std::uint64_t retraces = 0;
};

TEST(CarrierLoss, AtOutputAndAtEveryKindOfPoll) {
  const std::string E = kEsc, N = "\0"s;
  const LossCase cases[] = {
      {"at output", false, 2, {}, {}, {}, ""},
      {"key wait, local poll, with a local key waiting", true, 2, {},
       {{0, "k"}}, {}, ""},
      {"key wait, caller poll, with a caller's byte waiting", true, 3, {}, {},
       {{0, "r"}}, "Peek(1)"},
      // ESC [ A all waiting: carrier tests 5 to 9 are the five read-aheads.
      {"escape read-ahead before the wait for the second byte", true, 5, {},
       {}, {{0, E + "[A"}}, "Peek(1) Receive(1,1Bh) Peek(1)"},
      {"escape read-ahead after the wait for the second byte", true, 6, {},
       {}, {{0, E + "[A"}}, "Peek(1) Receive(1,1Bh) Peek(1) Peek(1)"},
      {"escape read-ahead before the wait for the third byte", true, 7, {},
       {}, {{0, E + "[A"}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1)"},
      {"escape read-ahead after the wait for the third byte", true, 8, {},
       {}, {{0, E + "[A"}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) "
       "Peek(1)"},
      {"escape read-ahead asked again after [", true, 9, {}, {},
       {{0, E + "[A"}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) "
       "Peek(1) Peek(1)"},
      {"0 follow-up, local poll", true, 5, {}, {}, {{0, N + "H"}},
       "Peek(1) Receive(1,00h)"},
      {"0 follow-up, caller poll", true, 6, {}, {}, {{0, N + "H"}},
       "Peek(1) Receive(1,00h) Peek(1)"},
      {"hang-up while the door waits for a key", true, 0, 7, {}, {},
       "Peek(1)"},
      // The wait itself tests nothing: the read-ahead after it finds the loss.
      {"hang-up during the escape wait", true, 0, 10, {}, {{0, E}, {5, "["}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1)", 25},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.Script(c.local, c.remote);
    if (c.dropAt) run.fake().DropCarrierAt(*c.dropAt);
    CarrierCut cut(run.fake().platform().serial, c.cutAtTest);
    platform::Platform os = WithSerial(run.fake(), cut);
    int code = run.RunOn(os, [&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::Emit(kit, "ab");
      if (c.readsKey)
        doorkit::Emit(kit, std::string(1, char(doorkit::ReadKey(kit))));
      else
        doorkit::Emit(kit, "cd");
      doorkit::Emit(kit, "never");
    });
    EXPECT_EQ(code, 0);
    EXPECT_WIRE_EQ(run.fake().console(), "ab" + kCarrierLost);
    EXPECT_WIRE_EQ(run.fake().line(), "ab");
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kSend), 2u);
    EXPECT_EQ(run.fake().PortCallSummary(), c.polls);
    EXPECT_EQ(run.fake().retraces(), c.retraces);
    if (c.dropAt) {
      EXPECT_EQ(run.fake().now(), std::max(*c.dropAt, c.retraces));
    }
  }
}

TEST(CarrierLoss, TextOnceBegunIsWrittenWhole) {
  FakeDoorRun run;
  run.fake().DropCarrierAfterSent(1);
  int code = run.Run([](Kit& kit) {
    Enter(kit, Mode::kRemote);
    doorkit::Emit(kit, "abc");
    doorkit::Emit(kit, "d");
  });
  EXPECT_EQ(code, 0);
  EXPECT_WIRE_EQ(run.fake().console(), "abc" + kCarrierLost);
  EXPECT_EQ(run.fake().CountPortCalls(Kind::kSend), 3u);
  // The line went after the first byte.
  EXPECT_WIRE_EQ(run.fake().line(), "a");
}

// Retrace waits test nothing; the loss shows at the next output.
TEST(CarrierLoss, DuringRetraceWaitsNoticedAtTheNextOutput) {
  {
    SCOPED_TRACE("WaitRetrace");
    FakeDoorRun run;
    run.fake().DropCarrierAt(10);
    int code = run.Run([](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::Emit(kit, "a");
      doorkit::WaitRetrace(kit, 30);
      doorkit::Emit(kit, "b");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.fake().retraces(), 30u);
    EXPECT_WIRE_EQ(run.fake().console(), "a" + kCarrierLost);
    EXPECT_WIRE_EQ(run.fake().line(), "a");
  }
  {
    SCOPED_TRACE("a wipe, top to bottom: two steps out, then the third's "
                 "positioning finds the loss");
    FakeDoorRun run;
    run.fake().DropCarrierAt(7);
    int code = run.Run([](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::WipeScreenPattern(kit, 1);
    });
    const std::string twoSteps = "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.fake().retraces(), 10u);
    EXPECT_WIRE_EQ(run.fake().console(), twoSteps + kCarrierLost);
    EXPECT_WIRE_EQ(run.fake().line(), twoSteps);
  }
}

TEST(CarrierLoss, LocalRunNeverEndsForWantOfACarrier) {
  for (bool portPresent : {false, true}) {
    SCOPED_TRACE(portPresent ? "carrier dropped" : "no port at all");
    FakeDoorRun run;
    run.fake().SetPortPresent(portPresent);
    if (portPresent) run.fake().DropCarrierAt(0);
    run.fake().LocalKeys(0, "\0H\0"s);
    bool finished = false;
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kLocal);
      doorkit::Emit(kit, "ab");
      std::uint8_t first = doorkit::ReadKey(kit);   // kKeyUp
      std::uint8_t second = doorkit::ReadKey(kit);  // a lone 0
      doorkit::Emit(kit, std::string(1, char(first)));
      doorkit::Emit(kit, std::string(1, char(second)));
      doorkit::WaitRetrace(kit, 1);
      doorkit::Emit(kit, "end");
      finished = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(finished);
    EXPECT_WIRE_EQ(run.fake().console(), "ab\x01\0end"s);
    EXPECT_WIRE_EQ(run.fake().line(), "");
    // Every output and every poll still asked for the carrier.
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kCarrier), 10u);
  }
}

}  // namespace
}  // namespace testkit
