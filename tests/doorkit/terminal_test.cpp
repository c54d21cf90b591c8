// Terminal output: the exact bytes of every sequence, on the console and the
// caller's line, and the carrier test that comes before every Emit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/terminal.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using doorkit::Kit;
using platform::PortCall;
using Kind = platform::PortCall::Kind;

// One drawing call with all it may put out. A case that expects no bytes and 0 emits states that
// the call is refused before it reaches Emit; one with no bytes and 1 emit states that Emit ran
// with an empty text.
struct OutputCase {
  std::string name;
  std::function<void(Kit&)> draw;
  std::string bytes;  // what the console and, in a remote run, the line get
  int emits;          // Emit calls, one carrier test each
};

// Every case runs remote and local: the console bytes are the same, the line
// gets them only in a remote run.
void CheckOutput(const std::vector<OutputCase>& cases) {
  // Each pair of mode and case gets its own FakeDoorRun, because the byte and call counts below
  // are totals for the whole run.
  for (Mode mode : {Mode::kRemote, Mode::kLocal}) {
    for (const OutputCase& c : cases) {
      SCOPED_TRACE(c.name + ", " + ModeName(mode));
      FakeDoorRun run;
      int code = run.Run([&](Kit& kit) {
        // Enter itself must print nothing and make no carrier or send call, since the totals below
        // leave no room for any.
        Enter(kit, mode);
        c.draw(kit);
      });
      // A lost carrier also ends a run with 0, so this alone does not prove that the drawing call
      // finished; the bytes and counts below do.
      EXPECT_EQ(code, 0);
      EXPECT_WIRE_EQ(run.fake().console(), c.bytes);
      EXPECT_WIRE_EQ(run.fake().line(),
                     mode == Mode::kRemote ? c.bytes : "");
      // The same count holds in both modes, because a local run asks for the carrier status too.
      EXPECT_EQ(run.fake().CountPortCalls(Kind::kCarrier),
                static_cast<std::size_t>(c.emits));
      // The port takes one byte per send call, so the count equals the length: "\x1b[K" is three
      // sends. In a local run nothing is sent, whatever the console shows.
      EXPECT_EQ(run.fake().CountPortCalls(Kind::kSend),
                mode == Mode::kRemote ? c.bytes.size() : 0u);
    }
  }
}

TEST(GotoXY, SendsRowFirstWithinBoundsAndNothingBeyond) {
  // Only the upper limits are checked, column 79 and row 24, and passing either one drops the
  // whole move: -3/25 sends nothing although its column passes. Zero and negative values go out as
  // they are, down to the lowest 16-bit number. The arguments are column then row, but the
  // sequence has the row first, so 5/12 becomes "12;5".
  CheckOutput({
      {"79/24", [](Kit& k) { doorkit::GotoXY(k, 79, 24); }, "\x1b[24;79H", 1},
      {"5/12", [](Kit& k) { doorkit::GotoXY(k, 5, 12); }, "\x1b[12;5H", 1},
      {"1/1", [](Kit& k) { doorkit::GotoXY(k, 1, 1); }, "\x1b[1;1H", 1},
      {"80/1", [](Kit& k) { doorkit::GotoXY(k, 80, 1); }, "", 0},
      {"80/-3", [](Kit& k) { doorkit::GotoXY(k, 80, -3); }, "", 0},
      {"1/25", [](Kit& k) { doorkit::GotoXY(k, 1, 25); }, "", 0},
      {"-3/25", [](Kit& k) { doorkit::GotoXY(k, -3, 25); }, "", 0},
      {"32767/32767",
       [](Kit& k) { doorkit::GotoXY(k, 32767, 32767); }, "", 0},
      {"0/0", [](Kit& k) { doorkit::GotoXY(k, 0, 0); }, "\x1b[0;0H", 1},
      {"-5/-12", [](Kit& k) { doorkit::GotoXY(k, -5, -12); }, "\x1b[-12;-5H",
       1},
      {"-32768/24", [](Kit& k) { doorkit::GotoXY(k, -32768, 24); },
       "\x1b[24;-32768H", 1},
  });
}

TEST(Colours, EveryForegroundAndBackgroundAndNothingOutside) {
  // The index is the colour number, and the sequences do not count up with it: colour 1 is 34 and
  // colour 4 is 31. Colours 8 to 15 repeat the same eight codes with 1 in front for bright. The 0
  // in front of the first eight resets every attribute, so setting one of them also drops a
  // background set earlier.
  const std::string foreground[16] = {
      "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
      "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
      "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
      "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
  // Backgrounds follow the same colour order, but there are only eight and they carry no 0 or 1,
  // so setting one leaves the foreground as it was.
  const std::string background[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m",
                                     "\x1b[46m", "\x1b[41m", "\x1b[45m",
                                     "\x1b[43m", "\x1b[47m"};
  std::vector<OutputCase> cases;
  for (std::int16_t c = 0; c < 16; ++c) {
    // The lambda takes c by value because it runs later, inside CheckOutput, when the loop
    // variable is gone.
    cases.push_back({"foreground " + std::to_string(c),
                     [c](Kit& k) { doorkit::SetForeground(k, c); },
                     foreground[c], 1});
  }
  for (std::int16_t c = 0; c < 8; ++c) {
    cases.push_back({"background " + std::to_string(c),
                     [c](Kit& k) { doorkit::SetBackground(k, c); },
                     background[c], 1});
  }
  // Colours are checked at both ends, unlike the positions of GotoXY: a negative number sends
  // nothing at all. 16 is the first value past the table.
  for (std::int16_t c : {-1, 16, 255, -32768}) {
    cases.push_back({"foreground " + std::to_string(c),
                     [c](Kit& k) { doorkit::SetForeground(k, c); }, "", 0});
  }
  // 8 is a valid foreground but already out of range here.
  for (std::int16_t c : {-1, 8, 255}) {
    cases.push_back({"background " + std::to_string(c),
                     [c](Kit& k) { doorkit::SetBackground(k, c); }, "", 0});
  }
  CheckOutput(cases);
}

TEST(FixedSequences, ClearsAndEraseToEndOfLine) {
  CheckOutput({
      {"ClearScreen", [](Kit& k) { doorkit::ClearScreen(k); },
       "\x1b[0m\x1b[2J", 1},
      {"ClearScreenBlack", [](Kit& k) { doorkit::ClearScreenBlack(k); },
       "\x1b[40m\x1b[2J", 1},
      {"ClearToEol", [](Kit& k) { doorkit::ClearToEol(k); }, "\x1b[K", 1},
  });
}

TEST(NumberText, ShortestDecimalForm) {
  // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int. It
  // also has no positive counterpart, so a conversion that negates first and then takes the digits
  // would overflow on it.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"},          {-7, "-7"},
      {42, "42"},        {100, "100"},
      {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(doorkit::NumberText(value).str(), text) << value;
}

TEST(PlacedText, SetColorWriteAtAndWriteColoredAt) {
  // These calls are built from the single steps, and each step is accepted or refused on its own,
  // so the emits add up. WriteColoredAt at 80/5 loses its move but keeps two colours and the text,
  // 3 emits; at 10/2 with background 9 it keeps the move, one colour and the text, again 3. The
  // foreground must come before the background, since its leading 0 would reset a background sent
  // earlier. Column 200 must stay above the limit: as a signed byte it would be -56 and the move
  // would be sent.
  CheckOutput({
      {"SetColor 14 on 1", [](Kit& k) { doorkit::SetColor(k, 14, 1); },
       "\x1b[1;33m\x1b[44m", 2},
      {"SetColor 7 and 9: only the foreground",
       [](Kit& k) { doorkit::SetColor(k, 7, 9); }, "\x1b[0;37m", 1},
      {"SetColor 16 on 1: only the background",
       [](Kit& k) { doorkit::SetColor(k, 16, 1); }, "\x1b[44m", 1},
      // Bytes widen without sign: 255 is out of range, not -1.
      {"SetColor 255 on 0", [](Kit& k) { doorkit::SetColor(k, 255, 0); },
       "\x1b[40m", 1},
      {"SetColor 16 on 8", [](Kit& k) { doorkit::SetColor(k, 16, 8); }, "",
       0},
      {"WriteAt 3/4", [](Kit& k) { doorkit::WriteAt(k, 3, 4, "hi"); },
       "\x1b[4;3Hhi", 2},
      {"WriteAt 80/5: text where the cursor is",
       [](Kit& k) { doorkit::WriteAt(k, 80, 5, "hi"); }, "hi", 1},
      {"WriteAt 200/5", [](Kit& k) { doorkit::WriteAt(k, 200, 5, "hi"); },
       "hi", 1},
      {"WriteAt 0/0 of an empty text",
       [](Kit& k) { doorkit::WriteAt(k, 0, 0, ""); }, "\x1b[0;0H", 2},
      {"WriteColoredAt 80/5, 14 on 1",
       [](Kit& k) { doorkit::WriteColoredAt(k, 80, 5, 14, 1, "text"); },
       "\x1b[1;33m\x1b[44mtext", 3},
      {"WriteColoredAt 10/2, 7 and 9",
       [](Kit& k) { doorkit::WriteColoredAt(k, 10, 2, 7, 9, "t"); },
       "\x1b[2;10H\x1b[0;37mt", 3},
  });
}

TEST(CenterText, PlacesBetweenColumnsWithNoLowerBound) {
  // The column is left + (right - left) / 2 - length / 2, each half rounded down on its own. For
  // 11 characters between 1 and 80 that is 1 + 39 - 5 = 35. The 82 characters show that the halves
  // are separate: 40 - 41 is -1, while halving 1 + 80 - 82 in one go would give 0. Long texts are
  // neither cut nor moved to column 1, and a refused move still leaves the text to be written.
  const std::string eleven = "Hello World";
  const std::string s80(80, 'a'), s81(81, 'b'), s82(82, 'c'), s255(255, 'd');
  const std::string twenty(20, 'e');
  CheckOutput({
      {"11 characters", [&](Kit& k) { doorkit::CenterText(k, eleven, 1, 80, 23); },
       "\x1b[23;35H" + eleven, 2},
      {"empty", [](Kit& k) { doorkit::CenterText(k, "", 1, 80, 23); },
       "\x1b[23;40H", 2},
      {"80 characters", [&](Kit& k) { doorkit::CenterText(k, s80, 1, 80, 23); },
       "\x1b[23;0H" + s80, 2},
      {"81 characters", [&](Kit& k) { doorkit::CenterText(k, s81, 1, 80, 23); },
       "\x1b[23;0H" + s81, 2},
      {"82 characters", [&](Kit& k) { doorkit::CenterText(k, s82, 1, 80, 23); },
       "\x1b[23;-1H" + s82, 2},
      {"255 characters",
       [&](Kit& k) { doorkit::CenterText(k, s255, 1, 80, 23); },
       "\x1b[23;-87H" + s255, 2},
      {"row 25: text only",
       [&](Kit& k) { doorkit::CenterText(k, eleven, 1, 80, 25); }, eleven, 1},
      // 1 - 80 kept to 8 bits is 177: half 88, column 80 + 88 - 10.
      {"right column left of the left one",
       [&](Kit& k) { doorkit::CenterText(k, twenty, 80, 1, 5); }, twenty, 1},
      {"between 11 and 30",
       [&](Kit& k) { doorkit::CenterText(k, "abcd", 11, 30, 2); },
       "\x1b[2;18Habcd", 2},
  });
}

TEST(Emit, BytesUnchangedAndAnEmptyTextStillTestsTheCarrier) {
  // The length is given because the text begins with a zero byte; without it the string would end
  // there and be empty.
  const std::string bytes("\x00\xFF\r\n\x1b[2J\x80", 9);
  CheckOutput({
      {"every byte as it is", [&](Kit& k) { doorkit::Emit(k, bytes); }, bytes,
       1},
      {"empty text", [](Kit& k) { doorkit::Emit(k, ""); }, "", 1},
  });
}

TEST(Emit, TestsTheCarrierOnceBeforeEachText) {
  // The empty text in the middle must show up as a carrier test with no send after it.
  auto body = [](Kit& kit) {
    doorkit::Emit(kit, "ab");
    doorkit::Emit(kit, "");
    doorkit::Emit(kit, "c");
  };
  const std::uint16_t p = kCallerPort;
  {
    SCOPED_TRACE("remote run");
    FakeDoorRun run;
    run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      body(kit);
    });
    // The whole record is compared, order included. Two carrier tests stand side by side where the
    // empty text was, and "ab" has one test before its first byte, none between its bytes.
    const std::vector<PortCall> expected = {
        {Kind::kCarrier, p}, {Kind::kSend, p, 'a'}, {Kind::kSend, p, 'b'},
        {Kind::kCarrier, p}, {Kind::kCarrier, p},   {Kind::kSend, p, 'c'}};
    EXPECT_EQ(run.fake().portCalls(), expected);
  }
  {
    SCOPED_TRACE("local run: the status is still asked, nothing is sent");
    FakeDoorRun run;
    run.Run([&](Kit& kit) {
      Enter(kit, Mode::kLocal);
      body(kit);
    });
    const std::uint16_t l = kLocalPort;
    // The calls carry the local port number, so the mode chosen in Enter decides which port is
    // asked.
    const std::vector<PortCall> expected = {
        {Kind::kCarrier, l}, {Kind::kCarrier, l}, {Kind::kCarrier, l}};
    EXPECT_EQ(run.fake().portCalls(), expected);
    EXPECT_WIRE_EQ(run.fake().console(), "abc");
  }
}

// The run-time error stop: the report on the console only, its code as the
// exit code, the port left as it is.
TEST(RuntimeErrorStop, ReportsOnTheConsoleAndEndsWithTheCode) {
  struct Case {
    const char* name;
    std::function<void(Kit&)> body;
    std::string console;
    std::string line;
    platform::ErrorCode code;
  };
  using platform::kAccessDenied;
  using platform::kDiskReadError;
  using platform::kReadFault;
  const Case cases[] = {
      {.name = "direct stop",
       .body =
           [](Kit& k) {
             // This text is out before the stop, so it stays on both sides, while the report that
             // follows must be missing from the line.
             doorkit::Emit(k, "ab");
             doorkit::RuntimeError(k, kAccessDenied, "open of \\DOOR\\BBS.DAT");
           },
       .console = "abRuntime error 5 at open of \\DOOR\\BBS.DAT\r\n",
       .line = "ab",
       .code = kAccessDenied},
      {.name = "a pending failure stops the next Emit before its first byte",
       .body =
           [](Kit& k) {
             // LeavePending only records the failure and returns; the run goes on until an Emit
             // has a byte to write.
             doorkit::LeavePending(k, kDiskReadError, "read of EXITINFO.BBS");
             doorkit::Emit(k, "ab");
           },
       .console = "Runtime error 100 at read of EXITINFO.BBS\r\n",
       .line = "",
       .code = kDiskReadError},
      {.name = "the first pending failure wins",
       .body =
           [](Kit& k) {
             doorkit::LeavePending(k, kDiskReadError, "read of A");
             // This later failure must not replace the recorded one, or the exit code would be 30
             // instead of 100.
             doorkit::LeavePending(k, kReadFault, "read of B");
             doorkit::Emit(k, "ab");
           },
       .console = "Runtime error 100 at read of A\r\n",
       .line = "",
       .code = kDiskReadError},
      {.name = "an empty Emit leaves a pending failure pending",
       .body =
           [](Kit& k) {
             doorkit::LeavePending(k, kReadFault, "read of A");
             // With no byte to write, this call returns normally and the failure stays recorded.
             // The stop comes in ClearToEol, whose sequence must not appear even in part.
             doorkit::Emit(k, "");
             doorkit::ClearToEol(k);
           },
       .console = "Runtime error 30 at read of A\r\n",
       .line = "",
       .code = kReadFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    // The stop leaves the body from inside the doorkit call, and Run hands its code back as the
    // result.
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      c.body(kit);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_WIRE_EQ(run.fake().console(), c.console);
    EXPECT_WIRE_EQ(run.fake().line(), c.line);
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kClose), 0u);
  }
}

TEST(RuntimeErrorStop, ConsoleWriteFailureInEmitStopsWithItsCode) {
  struct Case {
    // How many bytes the console accepts before it fails: with 3, "hel" is written and the fourth
    // byte of "hello" fails.
    std::size_t failAfter;
    // The two cases use different codes, so a fixed exit code could not pass both.
    platform::ErrorCode code;
    std::string written;  // on the console, and on the line before it
  };
  const Case cases[] = {{0, platform::kWriteFault, ""},
                        {3, platform::kDiskWriteError, "hel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAfter);
    FakeDoorRun run;
    // Set before the run starts; as Enter prints nothing, the count begins with the first byte of
    // "hello".
    run.fake().FailConsoleAfter(c.failAfter, c.code);
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::Emit(kit, "hello");
      // The stop happens inside the first Emit, so this call is not reached.
      doorkit::Emit(kit, "never");
    });
    EXPECT_EQ(code, c.code);
    // The accepted bytes are all there is: no error report is expected after them, unlike in the
    // stops above, because the console is what failed.
    EXPECT_WIRE_EQ(run.fake().console(), c.written);
    // Each byte reaches the console before the line: the failed one is not
    // sent.
    EXPECT_WIRE_EQ(run.fake().line(), c.written);
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kClose), 0u);
  }
}

}  // namespace
}  // namespace testkit
