// Key input: both translation tables from every side, the bytes that stand
// for themselves, the escape read-ahead with its retrace waits, the 0 of an
// extended key, which side wins, and the two ways the local keyboard ends a
// run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using namespace std::string_literals;
using doorkit::Kit;
using Kind = platform::PortCall::Kind;

constexpr int kKeyUp = doorkit::kKeyUp, kKeyDown = doorkit::kKeyDown,
              kKeyRight = doorkit::kKeyRight, kKeyLeft = doorkit::kKeyLeft,
              kKeyHome = doorkit::kKeyHome, kKeyEnd = doorkit::kKeyEnd,
              kKeyPgUp = doorkit::kKeyPgUp, kKeyPgDn = doorkit::kKeyPgDn,
              kKeyDel = doorkit::kKeyDel, kKeyUnknown = doorkit::kKeyUnknown;

// Where a key's bytes come from.
enum class Side { kCallerInRemoteRun, kKeyboardInRemoteRun, kKeyboardInLocalRun };

const char* SideName(Side side) {
  switch (side) {
    case Side::kCallerInRemoteRun:
      return "from the caller";
    case Side::kKeyboardInRemoteRun:
      return "from the local keyboard in a remote run";
    case Side::kKeyboardInLocalRun:
      return "from the local keyboard in a local run";
  }
  return "";
}

// One key from the given bytes, all there at once. The key must take every
// byte (checked for the caller, whose receives are recorded) and no wait.
void ExpectKey(Side side, const std::string& bytes, int key) {
  SCOPED_TRACE(SideName(side));
  FakeDoorRun run;
  if (side == Side::kCallerInRemoteRun)
    run.Script({}, {{0, bytes}});
  else
    run.Script({{0, bytes}}, {});
  Mode mode = side == Side::kKeyboardInLocalRun ? Mode::kLocal : Mode::kRemote;
  EXPECT_EQ(ReadKeys(run, mode, 1), (std::vector<KeyAt>{{key, 0}}));
  if (side == Side::kCallerInRemoteRun) {
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kReceive), bytes.size());
  }
}

struct Translation {
  std::string bytes;
  int key;
};

TEST(ReadKey, CallersEscapeSequences) {
  const Translation cases[] = {
      {"A", kKeyUp},         {"B", kKeyDown},       {"C", kKeyRight},
      {"D", kKeyLeft},       {"H", kKeyHome},       {"K", kKeyEnd},
      // The scan-code letters mean nothing after ESC [.
      {"P", kKeyUnknown},    {"M", kKeyUnknown},    {"G", kKeyUnknown},
      {"Z", kKeyUnknown},    {"a", kKeyUnknown},    {"1", kKeyUnknown},
  };
  for (const Translation& c : cases) {
    SCOPED_TRACE("ESC [ " + c.bytes);
    ExpectKey(Side::kCallerInRemoteRun, kEsc + "[" + c.bytes, c.key);
  }
}

TEST(ReadKey, ScanCodesAfterAZeroFromEverySide) {
  const Translation cases[] = {
      {"\x48", kKeyUp},      {"\x50", kKeyDown},    {"\x4D", kKeyRight},
      {"\x4B", kKeyLeft},    {"\x47", kKeyHome},    {"\x4F", kKeyEnd},
      {"\x49", kKeyPgUp},    {"\x51", kKeyPgDn},    {"\x53", kKeyDel},
      // F1, the letter A, another 0, and the ESC [ letters that differ.
      {"\x3B", kKeyUnknown}, {"A", kKeyUnknown},    {"\0"s, kKeyUnknown},
      {"C", kKeyUnknown},    {"D", kKeyUnknown},
  };
  for (Side side : {Side::kCallerInRemoteRun, Side::kKeyboardInRemoteRun,
                    Side::kKeyboardInLocalRun}) {
    for (const Translation& c : cases) {
      SCOPED_TRACE("0 then " + std::to_string(std::uint8_t(c.bytes[0])));
      ExpectKey(side, "\0"s + c.bytes, c.key);
    }
  }
}

TEST(ReadKey, OtherBytesStandForThemselves) {
  // Ctrl-A to Ctrl-F, Ctrl-K, Ctrl-L, DEL and 255 are the key codes of the
  // same value; a caller's Ctrl-C is kKeyRight.
  const int bytes[] = {1, 2, 3, 4, 5, 6, 11, 12, 127, 255,
                       8, 13, 'a', 'H', '[', 0x80, 0xFE, 0x1F};
  for (Side side : {Side::kCallerInRemoteRun, Side::kKeyboardInLocalRun}) {
    for (int b : bytes) {
      SCOPED_TRACE(b);
      ExpectKey(side, std::string(1, static_cast<char>(b)), b);
    }
  }
}

// The read-ahead after an Escape, with what it costs in retraces and which
// port calls it makes (Peek is the read-ahead; the carrier tests and the
// local polls are not listed). Each further byte is asked for before the
// wait and again after it, whether or not the wait happened; a "[" is
// followed by one more read-ahead before the third byte is taken.
struct EscapeCase {
  const char* name;
  Mode mode;
  std::vector<Arrival> local, remote;
  std::vector<KeyAt> keys;  // each key with the retraces waited by then
  std::string polls;
};

// Each case: the keys ReadKey returns, with the retraces waited by then,
// and the port calls it made on the way.
template <std::size_t N>
void CheckKeys(const EscapeCase (&cases)[N]) {
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.Script(c.local, c.remote);
    EXPECT_EQ(ReadKeys(run, c.mode, static_cast<int>(c.keys.size())), c.keys);
    EXPECT_EQ(run.fake().PortCallSummary(), c.polls);
  }
}

TEST(ReadKey, EscapeReadAheadAndItsWaits) {
  const std::string E = kEsc, N = "\0"s;
  const EscapeCase cases[] = {
      {"lone Escape: 27 after one wait",
       Mode::kRemote, {}, {{0, E}}, {{27, 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1)"},
      {"ESC x together: x after one wait",
       Mode::kRemote, {}, {{0, E + "x"}}, {{'x', 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'x') Peek(1) Peek(1)"},
      {"ESC [ together: [ after one wait",
       Mode::kRemote, {}, {{0, E + "["}}, {{'[', 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) Peek(1)"},
      {"ESC x y waiting: x at once, y next",
       Mode::kRemote, {}, {{0, E + "xy"}}, {{'x', 0}, {'y', 0}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'x') Peek(1) Peek(1) "
       "Peek(1) Receive(1,'y')"},
      {"ESC [ A: kKeyUp with no wait",
       Mode::kRemote, {}, {{0, E + "[A"}}, {{kKeyUp, 0}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) Peek(1) "
       "Peek(1) Receive(1,'A')"},
      {"ESC [ 1 ~: kKeyUnknown, then ~",
       Mode::kRemote, {}, {{0, E + "[1~"}}, {{kKeyUnknown, 0}, {'~', 0}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) Peek(1) "
       "Peek(1) Receive(1,'1') Peek(1) Receive(1,'~')"},
      {"ESC [ A B: nothing read past the sequence",
       Mode::kRemote, {}, {{0, E + "[AB"}}, {{kKeyUp, 0}, {'B', 0}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) Peek(1) "
       "Peek(1) Receive(1,'A') Peek(1) Receive(1,'B')"},
      {"local Escape takes the caller's waiting sequence",
       Mode::kRemote, {{0, E}}, {{0, "[A"}}, {{kKeyUp, 0}},
       "Peek(1) Peek(1) Receive(1,'[') Peek(1) Peek(1) Peek(1) Receive(1,'A')"},
      {"local Escape alone waits as the caller's does",
       Mode::kRemote, {{0, E}}, {}, {{27, 25}}, "Peek(1) Peek(1)"},
      {"local Escape, the caller's byte comes during the wait",
       Mode::kRemote, {{0, E}}, {{10, "x"}}, {{'x', 50}},
       "Peek(1) Peek(1) Receive(1,'x') Peek(1) Peek(1)"},
      {"the second byte arrives during the wait: a second wait",
       Mode::kRemote, {}, {{0, E}, {10, "x"}}, {{'x', 50}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'x') Peek(1) "
       "Peek(1)"},
      {"[ A arrive together during the first wait: one wait",
       Mode::kRemote, {}, {{0, E}, {10, "[A"}}, {{kKeyUp, 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) "
       "Peek(1) Peek(1) Receive(1,'A')"},
      {"A arrives during the wait after [",
       Mode::kRemote, {}, {{0, E + "["}, {10, "A"}}, {{kKeyUp, 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) "
       "Peek(1) Peek(1) Receive(1,'A')"},
      {"[ and A each arrive during a wait: two waits",
       Mode::kRemote, {}, {{0, E}, {10, "["}, {40, "A"}}, {{kKeyUp, 50}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,'[') Peek(1) "
       "Peek(1) Peek(1) Receive(1,'A')"},
      {"a byte after the wait is the next key",
       Mode::kRemote, {}, {{0, E}, {30, "x"}}, {{27, 25}, {'x', 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Peek(1) Peek(1) "
       "Receive(1,'x')"},
      {"ESC 0 H: the 0 behind the Escape takes its scan code",
       Mode::kRemote, {}, {{0, E + N + "H"}}, {{kKeyUp, 0}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,00h) Peek(1) "
       "Peek(1) Peek(1) Receive(1,'H')"},
      {"ESC 0 alone: 0 after one wait",
       Mode::kRemote, {}, {{0, E + N}}, {{0, 25}},
       "Peek(1) Receive(1,1Bh) Peek(1) Peek(1) Receive(1,00h) Peek(1) "
       "Peek(1) Peek(1)"},
      {"local run: Escape at once, nothing decoded",
       Mode::kLocal, {{0, E + "[A"}}, {}, {{27, 0}, {'[', 0}, {'A', 0}}, ""},
      {"local run: the caller's line is not read",
       Mode::kLocal, {{5, "y"}}, {{0, "x"}}, {{'y', 0}}, ""},
  };
  CheckKeys(cases);
}

TEST(ReadKey, ZeroOfAnExtendedKey) {
  const std::string N = "\0"s;
  const EscapeCase cases[] = {
      {"caller's 0 and H together: kKeyUp", Mode::kRemote, {}, {{0, N + "H"}},
       {{kKeyUp, 0}}, "Peek(1) Receive(1,00h) Peek(1) Receive(1,'H')"},
      {"caller's 0 with nothing behind: 0, then H untranslated",
       Mode::kRemote, {}, {{0, N}, {10, "H"}}, {{0, 0}, {'H', 0}},
       "Peek(1) Receive(1,00h) Peek(1) Peek(1) Peek(1) Receive(1,'H')"},
      {"local cursor key in a local run: no read-ahead", Mode::kLocal,
       {{0, N + "\x50"}}, {}, {{kKeyDown, 0}}, ""},
      // The follow-up of a 0 asks the line in a local run too.
      {"local run: a lone 0 takes the line's waiting byte", Mode::kLocal,
       {{0, N}}, {{0, "H"}}, {{kKeyUp, 0}}, "Peek(3) Receive(3,'H')"},
      {"local run: a lone 0 with nothing anywhere is 0", Mode::kLocal,
       {{0, N}}, {}, {{0, 0}}, "Peek(3)"},
  };
  CheckKeys(cases);
}

TEST(ReadKey, LocalKeyboardWinsOverTheCaller) {
  const EscapeCase cases[] = {
      {"both waiting", Mode::kRemote, {{0, "L"}}, {{0, "R"}},
       {{'L', 0}, {'R', 0}}, "Peek(1) Receive(1,'R')"},
      {"a local cursor key and a caller's byte", Mode::kRemote,
       {{0, "\0\x4B"s}}, {{0, "x"}}, {{kKeyLeft, 0}, {'x', 0}},
       "Peek(1) Receive(1,'x')"},
      {"the caller's byte first in time", Mode::kRemote, {{5, "L"}},
       {{0, "R"}}, {{'R', 0}, {'L', 0}}, "Peek(1) Receive(1,'R') Peek(1)"},
  };
  CheckKeys(cases);
}

// Ctrl-C at the local keyboard ends the run with 255, without a word and
// without releasing the port; the end of local input ends it with 0. The
// body echoes every key, so a key read after the end would show.
TEST(ReadKey, LocalBreakAndEndOfLocalInput) {
  struct Case {
    const char* name;
    Mode mode;
    std::function<void(platform::FakePlatform&)> script;
    int exitCode;
    std::string echoed;  // the console up to the end
    std::uint64_t endedAt;
  };
  const Case cases[] = {
      {"Ctrl-C with the caller's byte waiting", Mode::kRemote,
       [](platform::FakePlatform& f) {
         f.RemoteBytes(0, "x");
         f.LocalBreak(0);
       },
       255, "", 0},
      {"Ctrl-C while waiting for a key", Mode::kRemote,
       [](platform::FakePlatform& f) {
         f.LocalKeys(0, "a");
         f.LocalBreak(12);
       },
       255, "a", 12},
      {"Ctrl-C in a local run", Mode::kLocal,
       [](platform::FakePlatform& f) { f.LocalBreak(3); }, 255, "", 3},
      {"end of local input in a local run", Mode::kLocal,
       [](platform::FakePlatform& f) {
         f.LocalKeys(0, "ab");
         f.LocalEnd(0);
       },
       0, "ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    c.script(run.fake());
    int code = run.Run([&](Kit& kit) {
      Enter(kit, c.mode);
      for (;;) doorkit::Emit(kit, std::string(1, char(doorkit::ReadKey(kit))));
    });
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(run.fake().now(), c.endedAt);
    if (c.exitCode == 255) {
      EXPECT_WIRE_EQ(run.fake().console(), c.echoed);  // no message
    } else {
      EXPECT_WIRE_EQ(run.fake().console().substr(0, c.echoed.size()),
                     c.echoed);
    }
    EXPECT_WIRE_EQ(run.fake().line(),
                   c.mode == Mode::kRemote ? c.echoed : "");
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kClose), 0u);
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kReceive), 0u);
  }
}

// A remote run whose local input has ended (a BBS that starts the door with
// standard input on /dev/null) goes on serving the caller until the carrier
// goes.
TEST(ReadKey, EndOfLocalInputInARemoteRunKeepsTheCaller) {
  FakeDoorRun run;
  run.fake().LocalEnd(7);
  run.fake().RemoteBytes(9, "z");
  run.fake().DropCarrierAt(12);
  int code = run.Run([&](Kit& kit) {
    Enter(kit, Mode::kRemote);
    for (;;) doorkit::Emit(kit, std::string(1, char(doorkit::ReadKey(kit))));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.fake().now(), 12u);
  EXPECT_WIRE_EQ(run.fake().line(), "z");
  EXPECT_WIRE_EQ(run.fake().console(),
                 "z\x1b[0m\x1b[2J\xFE CARRIER LOST!\a\r\n");
  EXPECT_EQ(run.fake().CountPortCalls(Kind::kClose), 0u);
}

}  // namespace
}  // namespace testkit
