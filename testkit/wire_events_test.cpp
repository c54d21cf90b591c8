// The failure printer of the byte-exact tests: what a stream reads as, and
// what a mismatch reports.
#include "testkit/wire_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testkit {
namespace {

using namespace std::string_literals;

// Compares whole event lists, so an extra or missing event fails as well as a wrong one.
TEST(WireEvents, ReadsEachStreamAsTheTerminalDoes) {
  struct Case {
    const char* name;
    // A string built from a plain literal stops at its first NUL; the case with a NUL inside
    // therefore uses the s suffix, which keeps the full length.
    std::string bytes;
    std::vector<std::string> events;
  };
  // In ESC [ 3 SP q the parameter comes before the space, which gives DECSCUSR 3. In ESC [ SP 5 q
  // the 5 comes too late: the sequence is cut before it and "5q" reads as text. A colon counts as
  // a parameter byte but not as one a named sequence may hold, so that case stays raw. The literal
  // before "7" is split because \x would otherwise take the 7 as another hex digit.
  const Case cases[] = {
      {"placed coloured text", "\x1b[12;5H\x1b[1;33m\x1b[44mhello",
       {"CUP 12,5", "SGR 1;33", "SGR 44", "\"hello\""}},
      {"clear, wipe and erase to the end of the line",
       "\x1b[0m\x1b[2J\x1b[40m\x1b[2J\x1b[K",
       {"SGR 0", "ED 2", "SGR 40", "ED 2", "EL"}},
      {"positions sent as they are", "\x1b[-12;-5H\x1b[0;0H\x1b[H",
       {"CUP -12,-5", "CUP 0,0", "CUP"}},
      {"cursor shapes", "\x1b[3 qab\x1b[0 q",
       {"DECSCUSR 3", "\"ab\"", "DECSCUSR 0"}},
      {"code page 437 high bytes and named controls",
       "\xFE CARRIER LOST!\a\r\n",
       {"\"\\xFE CARRIER LOST!\"", "BEL", "CR", "LF"}},
      {"NUL, BS, DEL and a high byte", "a\0\b\x7F\xB3"s,
       {"\"a\"", "NUL", "BS", "\"\\x7F\\xB3\""}},
      {"quotes and backslashes in text", "say \"hi\" \\",
       {"\"say \\\"hi\\\" \\\\\""}},
      {"unknown sequences byte by byte", "\x1b[?25h\x1b(B\x1b" "7",
       {"ESC [ ? 2 5 h", "ESC ( B", "ESC 7"}},
      {"a parameter after an intermediate byte", "\x1b[ 5q",
       {"ESC [ SP (cut)", "\"5q\""}},
      {"a parameter of another kind keeps a known final raw", "\x1b[1:2m",
       {"ESC [ 1 : 2 m"}},
      {"a sequence cut by the stream's end", "ab\x1b[12",
       {"\"ab\"", "ESC [ 1 2 (cut)"}},
      {"a lone ESC at the end", "x\x1b", {"\"x\"", "ESC (cut)"}},
      {"a sequence broken off by a control", "\x1b[1\r\n",
       {"ESC [ 1 (cut)", "CR", "LF"}},
      {"an ESC before a byte no sequence starts with", "\x1b\xC4",
       {"ESC", "\"\\xC4\""}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WireEvents(c.bytes), c.events) << c.name;
}

TEST(WireEq, AMismatchNamesItsFirstDifferingEvent) {
  EXPECT_TRUE(WireEq("a", "b", "\x1b[K", "\x1b[K"));

  // A run of text is one event, so a single wrong letter reports the whole word. The two sequences
  // before it take 7 bytes each, which puts the word at byte 14.
  const ::testing::AssertionResult changed =
      WireEq("console", "want", "\x1b[12;5H\x1b[1;33mhellp\r\n",
             "\x1b[12;5H\x1b[1;33mhello\r\n");
  ASSERT_FALSE(changed);
  EXPECT_EQ(std::string(changed.message()),
            "the bytes of console (-) differ from want (+)\n"
            "first difference at event 3 (actual: byte 14; expected: byte "
            "14)\n"
            "events: 5 actual (-), 5 expected (+)\n"
            "    1  CUP 12,5\n"
            "    2  SGR 1;33\n"
            "> - 3  \"hellp\"\n"
            "  + 3  \"hello\"\n"
            "    4  CR\n"
            "    5  LF\n");

  // A long alike start is cut to a few events; a stream that stops short
  // shows where it ends and what the other still has.
  std::string start;
  // Rows 1 to 9 take 6 bytes each and row 10 takes 7, so start is 61 bytes long, the offset
  // expected below.
  for (int row = 1; row <= 10; ++row)
    start += "\x1b[" + std::to_string(row) + ";1H";
  const ::testing::AssertionResult shorter =
      WireEq("line", "want", start, start + "\x1b[K\a");
  ASSERT_FALSE(shorter);
  // All ten actual events match, so the first difference is event 11, past the end of the actual
  // stream. Three alike events are kept as context and the other 7 counted. Numbers are padded to
  // two places because the longer stream has 12 events.
  EXPECT_EQ(std::string(shorter.message()),
            "the bytes of line (-) differ from want (+)\n"
            "first difference at event 11 (actual: its end, byte 61; "
            "expected: byte 61)\n"
            "events: 10 actual (-), 12 expected (+)\n"
            "    ... 7 alike\n"
            "     8  CUP 8,1\n"
            "     9  CUP 9,1\n"
            "    10  CUP 10,1\n"
            "> + 11  EL\n"
            "  + 12  BEL\n");

  // A change at two places shows each where it is, not all in between.
  std::string want, got;
  for (int row = 1; row <= 12; ++row) {
    const std::string cup = "\x1b[" + std::to_string(row) + ";";
    want += cup + "1H";
    // Only the column differs, in rows 2 and 11, so offsets agree in both streams. Rows 1 and 12
    // are matched as the common start and end; the ten between go through the table of the
    // shortest change list, which keeps rows 3 to 10 as alike.
    got += cup + (row == 2 || row == 11 ? "2H" : "1H");
  }
  const ::testing::AssertionResult twice = WireEq("console", "want", got, want);
  ASSERT_FALSE(twice);
  // Rows 3 to 5 follow the first change and 8 to 10 lead to the second, leaving rows 6 and 7 as
  // the "2 alike". Only the very first changed line carries ">", and an actual line comes before
  // the expected one that replaces it.
  EXPECT_EQ(std::string(twice.message()),
            "the bytes of console (-) differ from want (+)\n"
            "first difference at event 2 (actual: byte 6; expected: byte 6)\n"
            "events: 12 actual (-), 12 expected (+)\n"
            "     1  CUP 1,1\n"
            "> -  2  CUP 2,2\n"
            "  +  2  CUP 2,1\n"
            "     3  CUP 3,1\n"
            "     4  CUP 4,1\n"
            "     5  CUP 5,1\n"
            "    ... 2 alike\n"
            "     8  CUP 8,1\n"
            "     9  CUP 9,1\n"
            "    10  CUP 10,1\n"
            "  - 11  CUP 11,2\n"
            "  + 11  CUP 11,1\n"
            "    12  CUP 12,1\n");
}

}  // namespace
}  // namespace testkit
