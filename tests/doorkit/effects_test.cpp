// Retrace waits, the four screen wipes and the choice among them, and the
// typing of ANSI screen files.
#include <gtest/gtest.h>

#include <optional>

#include <array>
#include <string>
#include <vector>

#include "doorkit/effects.h"
#include "doorkit/terminal.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using namespace std::string_literals;
using doorkit::Kit;
using platform::PortCall;
using Kind = platform::PortCall::Kind;

// The counts run down to -32768, the lowest 16-bit value; a negative count taken as unsigned would
// wait thousands of retraces instead of none.
TEST(WaitRetrace, WaitsTheCountAndNothingBelowOne) {
  const std::pair<std::int16_t, std::uint64_t> cases[] = {
      {0, 0}, {-1, 0}, {-32768, 0}, {1, 1}, {25, 25}};
  for (const auto& [countOfCase, waited] : cases) {
    std::int16_t count = countOfCase;  // a lambda may not capture a binding
    SCOPED_TRACE(count);
    FakeDoorRun run;
    run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::WaitRetrace(kit, count);
    });
    EXPECT_EQ(run.fake().retraces(), waited);
    EXPECT_WIRE_EQ(run.fake().console(), "");
    // Enter has put the run in remote mode, yet no port call of any kind is recorded: waiting does
    // not even test the carrier.
    EXPECT_TRUE(run.fake().portCalls().empty());
  }
}

// The rows each step of a pattern clears, in order.
using Steps = std::vector<std::vector<int>>;
// The inner lists matter as much as their order, since the pause falls after a whole step. Pattern
// 2 clears rows 13 and 11 together and then waits, 13 steps in all; pattern 3 covers the 24 rows
// in 12 pairs.
const std::array<Steps, 4> kPatternSteps = {{
    // 0: bottom to top
    {{24}, {23}, {22}, {21}, {20}, {19}, {18}, {17}, {16}, {15}, {14}, {13},
     {12}, {11}, {10}, {9},  {8},  {7},  {6},  {5},  {4},  {3},  {2},  {1}},
    // 1: top to bottom
    {{1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},  {10}, {11}, {12},
     {13}, {14}, {15}, {16}, {17}, {18}, {19}, {20}, {21}, {22}, {23}, {24}},
    // 2: from the middle outwards, row 12 twice first and row 0 last
    {{12, 12}, {13, 11}, {14, 10}, {15, 9}, {16, 8}, {17, 7}, {18, 6},
     {19, 5}, {20, 4}, {21, 3}, {22, 2}, {23, 1}, {24, 0}},
    // 3: from the edges inwards
    {{1, 24}, {2, 23}, {3, 22}, {4, 21}, {5, 20}, {6, 19}, {7, 18}, {8, 17},
     {9, 16}, {10, 15}, {11, 14}, {12, 13}},
}};

// The bytes of a wipe; with marks, a "|" for every retrace waited.
std::string ExpectedWipe(int pattern, bool marks) {
  // For pattern 3 with marks the text starts with the bytes for rows 1 and 24, then five "|", then
  // rows 2 and 23. The closing colour and clear-screen sequence has no pause after it.
  std::string out;
  for (const std::vector<int>& step : kPatternSteps[pattern]) {
    for (int row : step) out += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
    if (marks) out += "|||||";
  }
  return out + "\x1b[40m\x1b[2J";
}

TEST(Wipe, EachPatternsBytesAndPauses) {
  // Five retraces for each step: 24 steps give 120 for patterns 0 and 1, 13 give 65 and 12 give
  // 60.
  const std::uint64_t pauses[4] = {120, 120, 65, 60};
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(pattern);
    FakeDoorRun run;
    // The marks stand in for the fake's retrace so that waits and output end up in one transcript.
    // That fixes where the pauses fall, which a bare count could not. The count is still checked
    // on the fake, so the marks must pass each wait on to it.
    RetraceMarks marks(run.fake());
    platform::Platform os = WithRetrace(run.fake(), marks);
    run.RunOn(os, [&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::WipeScreenPattern(kit, pattern);
    });
    EXPECT_WIRE_EQ(marks.Transcript(), ExpectedWipe(pattern, true));
    EXPECT_EQ(run.fake().retraces(), pauses[pattern]);
    // The caller's line is compared without marks, as a wait sends nothing.
    EXPECT_WIRE_EQ(run.fake().line(), ExpectedWipe(pattern, false));
  }
}

// Comes to 8,640,000; valid times of day run from 0 to one less.
constexpr std::uint32_t kHundredthsPerDay = 24u * 60 * 60 * 100;

// The first hundredth of the day that gives the pattern (the day's end when
// none does, which the wipe's bytes then show).
std::uint32_t SeedFor(int pattern) {
  std::uint32_t seed = 0;
  // The limit is tested first, so WipePatternFor is never asked about a time past the end of the
  // day.
  while (seed < kHundredthsPerDay && doorkit::WipePatternFor(seed) != pattern)
    ++seed;
  // An EXPECT does not leave the function, so the out-of-range seed is still returned and the
  // caller's comparison runs too.
  EXPECT_LT(seed, kHundredthsPerDay) << "no time of day gives " << pattern;
  return seed;
}

TEST(Wipe, PatternComesFromTheTimeOfDayAtEachWipe) {
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(pattern);
    FakeDoorRun run;
    // Sets the clock before the run, so the only wipe in it sees this time. WipeScreen takes no
    // pattern, and the bytes on the console tell which one it chose.
    run.fake().SetHundredthsOfDay(SeedFor(pattern));
    run.Run([](Kit& kit) {
      Enter(kit, Mode::kLocal);
      doorkit::WipeScreen(kit);
    });
    EXPECT_WIRE_EQ(run.fake().console(), ExpectedWipe(pattern, false));
  }
  SCOPED_TRACE("two wipes at two times in one run");
  FakeDoorRun run;
  run.Run([&](Kit& kit) {
    Enter(kit, Mode::kLocal);
    // The clock moves between two wipes of the same run. If the pattern were chosen once and kept,
    // the second wipe would repeat pattern 2 instead of showing pattern 3.
    run.fake().SetHundredthsOfDay(SeedFor(2));
    doorkit::WipeScreen(kit);
    run.fake().SetHundredthsOfDay(SeedFor(3));
    doorkit::WipeScreen(kit);
  });
  EXPECT_WIRE_EQ(run.fake().console(),
                 ExpectedWipe(2, false) + ExpectedWipe(3, false));
}

TEST(Wipe, PatternsEquallyLikelyOverTheDay) {
  std::array<std::uint32_t, 4> count{};
  for (std::uint32_t h = 0; h < kHundredthsPerDay; ++h) {
    int pattern = doorkit::WipePatternFor(h);
    // Stops the test before a bad pattern could index outside the four counters.
    ASSERT_TRUE(pattern >= 0 && pattern < 4) << h;
    ++count[pattern];
  }
  // An even share is 2,160,000 hundredths, and each count may be off by 21,600, one percent of
  // that.
  for (int pattern = 0; pattern < 4; ++pattern)
    EXPECT_NEAR(count[pattern], kHundredthsPerDay / 4.0,
                kHundredthsPerDay / 400.0)
        << pattern;
}

// A screen file's bytes, none of them 1Ah, for as long as asked.
std::string ScreenBytes(std::size_t size) {
  std::string bytes;
  // Since 7 is odd, i * 7 passes through all 256 byte values before it repeats, starting 00h, 07h,
  // 0Eh. With 1Ah left out the cycle is 255 bytes. 4096 is not a multiple of that, so a block
  // typed twice or dropped would show. The loop runs on the size reached, not on i, because a
  // skipped value adds nothing.
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    char c = static_cast<char>((i * 7) % 256);
    if (c != '\x1a') bytes += c;
  }
  return bytes;
}

TEST(ShowAnsiFile, TypesEveryByteUpToTheFirst1Ah) {
  // The s suffix keeps the leading zero byte; as a plain literal that part would end at once and
  // be empty.
  const std::string art = "AB\r\n" + kEsc + "[1;31mC\r" + "\0\xFE\xFF\xB0"s +
                          kEsc + "[0m\n";
  const std::string block = ScreenBytes(4096), longer = ScreenBytes(5000);
  struct Case {
    const char* name;
    std::string file;
    std::string typed;
  };
  // In the last row the 1Ah is the first byte after a full block, so the end mark must be honoured
  // in a later read as well. The literals are split after \x1a because the letters A, C and E
  // would count as hex digits.
  const Case cases[] = {
      {"every byte as it is", art, art},
      {"up to the first 1Ah", "AB\x1a" "CD\x1a" "EF", "AB"},
      {"empty", "", ""},
      {"starting with 1Ah", "\x1a" "ABC", ""},
      {"one read block exactly", block, block},
      {"longer than a read block", longer, longer},
      {"1Ah right after a full block", block + "\x1a" "tail", block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!BBS.ANS", c.file);
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::ShowAnsiFile(kit, run.dir().DosName("TAV!BBS.ANS"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_WIRE_EQ(run.fake().console(), c.typed);
    EXPECT_WIRE_EQ(run.fake().line(), c.typed);
    // Every byte is its own Emit: a carrier test before each one.
    std::vector<PortCall> expected;
    for (char b : c.typed) {
      expected.push_back({Kind::kCarrier, kCallerPort});
      expected.push_back(
          {Kind::kSend, kCallerPort, static_cast<std::uint8_t>(b)});
    }
    // Compares the whole list of port calls, so entering the run, opening the file and reaching
    // its end must add none. For an empty file the list is empty.
    EXPECT_TRUE(run.fake().portCalls() == expected);
  }
}

TEST(ShowAnsiFile, FileThatCannotBeOpenedIsSkippedSilently) {
  // One name does not exist and the other is a directory, so both ways of failing to open are
  // tried.
  for (const char* name : {"MISSING.ANS", "FOLDER.ANS"}) {
    SCOPED_TRACE(name);
    FakeDoorRun run;
    run.dir().MakeDirectory("FOLDER.ANS");
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::ShowAnsiFile(kit, run.dir().DosName(name));
      doorkit::Emit(kit, "x");  // nothing was left pending
    });
    EXPECT_EQ(code, 0);
    EXPECT_WIRE_EQ(run.fake().console(), "x");
    // The single carrier test belongs to the "x"; the skipped file caused none.
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kCarrier), 1u);
  }
}

TEST(ShowAnsiFile, ReadFailureEndsTypingAndStopsTheNextEmit) {
  struct Case {
    const char* name;
    std::string file;
    platform::ErrorCode code;
    int readsThatSucceed;
  };
  // The last file is 20,000 bytes so that one read cannot take it whole: the first read succeeds
  // and a later one fails with part of the screen already typed.
  const Case cases[] = {
      {"the first read fails", "ABCDEF", platform::kReadFault, 0},
      {"the first read fails, another code", "ABCDEF",
       platform::kDiskReadError, 0},
      {"a later read fails", ScreenBytes(20000), platform::kDiskReadError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!BBS.ANS", c.file);
    run.fake().FailFileCall(platform::FakePlatform::FileCall::kRead,
                            "TAV!BBS.ANS", c.code, c.readsThatSucceed);
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::ShowAnsiFile(kit, run.dir().DosName("TAV!BBS.ANS"));
      doorkit::Emit(kit, "x");
    });
    EXPECT_EQ(code, c.code);
    // What was typed is the file's first bytes, and it is all
    // the line got: the stop comes before the next Emit's first byte.
    const std::string& typed = run.fake().line();
    // Checks only that the typed bytes are a prefix of the file. How many get out before the
    // failure depends on the read size, which the test leaves open.
    EXPECT_EQ(c.file.compare(0, typed.size(), typed), 0);
    if (c.readsThatSucceed == 0) {
      EXPECT_WIRE_EQ(typed, "");
    } else {
      EXPECT_LT(typed.size(), c.file.size());
    }
    // The console holds the same typed bytes as the line and then the report, so skipping that
    // many leaves the report alone.
    std::string report = run.fake().console().substr(typed.size());
    EXPECT_EQ(report.rfind("Runtime error " + std::to_string(c.code) + " at ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("TAV!BBS.ANS"), std::string::npos) << report;
    EXPECT_WIRE_EQ(report.substr(report.size() - 2), "\r\n");
    // A stop with a runtime error leaves the port open, like the other endings.
    EXPECT_EQ(run.fake().CountPortCalls(Kind::kClose), 0u);
  }
}

// The close of a screen is as untested as its reads: the whole screen is
// typed, then the next write stops with the close's failure; a read that
// failed first keeps its report.
TEST(ShowAnsiFile, FailedCloseStopsTheNextEmit) {
  // An empty readFails lets the read succeed. The text in where is the part of the report just
  // before the file name, and it tells which of the two operations was kept as the failure.
  struct Case {
    const char* name;
    std::optional<platform::ErrorCode> readFails;
    platform::ErrorCode expected;
    std::string_view where;
  };
  const Case cases[] = {
      {"the close fails", std::nullopt, platform::kWriteFault, "close of "},
      {"a read and then the close fail", platform::kDiskReadError,
       platform::kDiskReadError, "read of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!BBS.ANS", "ABCDEF");
    run.fake().FailFileCall(platform::FakePlatform::FileCall::kClose,
                            "TAV!BBS.ANS", platform::kWriteFault);
    // The close failure is planted in both rows; only the second adds a read failure. That row
    // then shows that the later failure does not replace the earlier one.
    if (c.readFails)
      run.fake().FailFileCall(platform::FakePlatform::FileCall::kRead,
                              "TAV!BBS.ANS", *c.readFails);
    int code = run.Run([&](Kit& kit) {
      Enter(kit, Mode::kRemote);
      doorkit::ShowAnsiFile(kit, run.dir().DosName("TAV!BBS.ANS"));
      doorkit::Emit(kit, "x");
    });
    EXPECT_EQ(code, c.expected);
    // The read failure hits the first read, so nothing has been typed by then; a failing close
    // comes after the whole screen is out.
    std::string typed = c.readFails ? "" : "ABCDEF";
    EXPECT_EQ(run.fake().line(), typed);
    EXPECT_EQ(run.fake().console(),
              typed + "Runtime error " + std::to_string(c.expected) + " at " +
                  std::string(c.where) + run.dir().DosName("TAV!BBS.ANS") +
                  "\r\n");
  }
}

TEST(ShowAnsiFile, CarrierLostWhileTypingEndsAtTheNextByte) {
  FakeDoorRun run;
  run.dir().Write("TAV!BBS.ANS", "ABCDEF");
  // A, B and C go out, then the carrier test before D finds the loss. A single Emit of the whole
  // text would have been finished, but here each byte is an Emit of its own.
  run.fake().DropCarrierAfterSent(3);
  int code = run.Run([&](Kit& kit) {
    Enter(kit, Mode::kRemote);
    doorkit::ShowAnsiFile(kit, run.dir().DosName("TAV!BBS.ANS"));
  });
  EXPECT_EQ(code, 0);
  EXPECT_WIRE_EQ(run.fake().console(), "ABC" + kCarrierLost);
  // The notice about the lost carrier appears on the console only; the line keeps just the three
  // bytes sent.
  EXPECT_WIRE_EQ(run.fake().line(), "ABC");
}

}  // namespace
}  // namespace testkit
