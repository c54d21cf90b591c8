// The key decoder as a table: what a terminal sends, what the door reads.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// Replays scripts of timed input through a KeyDecoder and compares the bytes it hands out with
// those each step expects. A Case is one script; the table test builds a new decoder for it,
// applies the steps in order and empties the decoder after each. Time is only a number passed in
// by the script, so the grace period is tested to the millisecond without sleeping. The tests
// after the table cover what its output strings can't show: the deadline and the break check.
constexpr std::int64_t kGrace = KeyDecoder::kEscapeGraceMs;

// One step of a script and the key bytes that are ready right after it.
struct Step {
  enum Kind { kFeed, kAdvance, kFinish } kind;
  std::string bytes;  // kFeed
  std::int64_t at;    // kFeed, kAdvance
  // An empty string is a check too: it demands that the decoder still holds the bytes back at this
  // step.
  std::string out;
};

// The time is absolute, on the same millisecond scale as kGrace, and steps of one script share it.
Step FeedAt(std::int64_t at, std::string bytes, std::string out) {
  return Step{Step::kFeed, std::move(bytes), at, std::move(out)};
}
// Takes the moment to move to, not the length of a pause: AdvanceTo(100 + kGrace, ...) is one
// grace after a byte fed at 100.
Step AdvanceTo(std::int64_t at, std::string out) {
  return Step{Step::kAdvance, "", at, std::move(out)};
}
// The 0 only fills the time field, which the test doesn't read for this kind.
Step Finish(std::string out) {
  return Step{Step::kFinish, "", 0, std::move(out)};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  // Handed to the decoder's constructor. With 0x17 set, that byte reads as 0x08, while 0x7f still
  // does so as well; a carriage return set here stays Enter.
  std::optional<std::uint8_t> erase = std::nullopt;
};

// The s suffix keeps the zero byte, which a plain literal would lose as its terminator. Pc(0x48)
// is thus two bytes, 0 and 0x48.
std::string Pc(std::uint8_t scanCode) { return "\0"s + char(scanCode); }
// Must stay above kCases, which copies it: objects in one file that are initialised at run time
// are set up in order of definition.
const std::string kUnknown = Pc(0xFF);

// A whole sequence fed at once, the key at once.
Case Whole(const char* name, std::string bytes, std::string out) {
  // No step advances the time, so the expected bytes must follow from the input alone. A sequence
  // that is left incomplete gives nothing here and needs its steps written out.
  return Case{name, {FeedAt(0, std::move(bytes), std::move(out))}};
}

// Names become test names. A hex escape swallows every hex digit after it, so a sequence whose
// next character is one needs a split literal; a zero byte needs the s suffix or a separate char.
// In GraceCountsFromLastByte the second byte arrives at kGrace - 1, which moves the deadline to 2
// * kGrace - 1; the advance to 2 * kGrace - 2 is one millisecond short, so the sequence is still
// open for its D.
const Case kCases[] = {
    // ANSI cursor keys.
    Whole("AnsiUp", "\x1b[A", Pc(0x48)),
    Whole("AnsiDown", "\x1b[B", Pc(0x50)),
    Whole("AnsiRight", "\x1b[C", Pc(0x4D)),
    Whole("AnsiLeft", "\x1b[D", Pc(0x4B)),
    Whole("AnsiHome", "\x1b[H", Pc(0x47)),
    Whole("AnsiEnd", "\x1b[F", Pc(0x4F)),
    // Application cursor mode.
    Whole("Ss3Up", "\x1bOA", Pc(0x48)),
    Whole("Ss3Down", "\x1bOB", Pc(0x50)),
    Whole("Ss3Right", "\x1bOC", Pc(0x4D)),
    Whole("Ss3Left", "\x1bOD", Pc(0x4B)),
    Whole("Ss3Home", "\x1bOH", Pc(0x47)),
    Whole("Ss3End", "\x1bOF", Pc(0x4F)),
    // VT220 editing keys.
    Whole("Vt220Home1", "\x1b[1~", Pc(0x47)),
    Whole("Vt220Home7", "\x1b[7~", Pc(0x47)),
    Whole("Vt220Insert", "\x1b[2~", Pc(0x52)),
    Whole("Vt220Delete", "\x1b[3~", Pc(0x53)),
    Whole("Vt220End4", "\x1b[4~", Pc(0x4F)),
    Whole("Vt220End8", "\x1b[8~", Pc(0x4F)),
    Whole("Vt220PageUp", "\x1b[5~", Pc(0x49)),
    Whole("Vt220PageDown", "\x1b[6~", Pc(0x51)),
    // Function keys in every family.
    Whole("XtermF1", "\x1bOP", Pc(0x3B)),
    Whole("XtermF2", "\x1bOQ", Pc(0x3C)),
    Whole("XtermF3", "\x1bOR", Pc(0x3D)),
    Whole("XtermF4", "\x1bOS", Pc(0x3E)),
    Whole("Vt220F1", "\x1b[11~", Pc(0x3B)),
    Whole("Vt220F4", "\x1b[14~", Pc(0x3E)),
    Whole("Vt220F5", "\x1b[15~", Pc(0x3F)),
    Whole("Vt220F6", "\x1b[17~", Pc(0x40)),
    Whole("Vt220F7", "\x1b[18~", Pc(0x41)),
    Whole("Vt220F8", "\x1b[19~", Pc(0x42)),
    Whole("Vt220F9", "\x1b[20~", Pc(0x43)),
    Whole("Vt220F10", "\x1b[21~", Pc(0x44)),
    Whole("Vt220F11", "\x1b[23~", Pc(0x85)),
    Whole("Vt220F12", "\x1b[24~", Pc(0x86)),
    Whole("LinuxF1", "\x1b[[A", Pc(0x3B)),
    Whole("LinuxF3", "\x1b[[C", Pc(0x3D)),
    Whole("LinuxF5", "\x1b[[E", Pc(0x3F)),
    // Modified keys give the plain key.
    Whole("CtrlRight", "\x1b[1;5C", Pc(0x4D)),
    Whole("ShiftUp", "\x1b[1;2A", Pc(0x48)),
    Whole("ShiftDelete", "\x1b[3;2~", Pc(0x53)),
    Whole("CtrlPageDown", "\x1b[6;5~", Pc(0x51)),
    Whole("ShiftF1Csi", "\x1b[1;2P", Pc(0x3B)),
    Whole("CtrlF12", "\x1b[24;5~", Pc(0x86)),
    Whole("OldXtermCtrlLeft", "\x1bO5D", Pc(0x4B)),
    // Complete sequences that are no known key: one unknown key, whole.
    Whole("KeypadFive", "\x1b[E", kUnknown),
    Whole("F13", "\x1b[25~", kUnknown),
    Whole("PasteStart", "\x1b[200~", kUnknown),
    Whole("KeypadEnter", "\x1bOM", kUnknown),
    Whole("LinuxUnknown", "\x1b[[Z", kUnknown),
    Whole("ModifiedUnknownKey", "\x1b[2;5A", kUnknown),
    Whole("WithIntermediate", "\x1b[1 q", kUnknown),
    Whole("UnknownThenByte", "\x1b[Ex", kUnknown + "x"),
    Whole("TwoKeysInOneRead", "\x1b[A\x1b[B", Pc(0x48) + Pc(0x50)),
    // Escape followed by what starts no sequence: 27, then that byte.
    Whole("AltX", "\x1bx", "\x1bx"),
    Whole("EscapeEscapeUp", "\x1b\x1b[A", "\x1b" + Pc(0x48)),
    Whole("EscapeCr", "\x1b\r", "\x1b\r"),
    Whole("EscapeDel", "\x1b\x7f", "\x1b\x08"),
    // A sequence broken off comes out as typed.
    Whole("BrokenCsi", "\x1b[1\r", "\x1b[1\r"),
    Whole("BrokenSs3", "\x1bO\x1b[A", "\x1bO" + Pc(0x48)),
    Whole("BrokenLinux", "\x1b[[1", "\x1b[[1"),
    // Split across reads.
    {"SplitAfterEscape",
     {FeedAt(0, "\x1b", ""), FeedAt(1, "[A", Pc(0x48))}},
    {"SplitByteByByte",
     {FeedAt(0, "\x1b", ""), FeedAt(1, "[", ""), FeedAt(2, "2", ""),
      FeedAt(3, "4", ""), FeedAt(4, "~", Pc(0x86))}},
    {"SplitLinux",
     {FeedAt(0, "\x1b[", ""), FeedAt(1, "[", ""), FeedAt(2, "B", Pc(0x3C))}},
    // A byte fed late still continues the sequence: time passes only
    // through Advance.
    {"LateFeedContinues",
     {FeedAt(0, "\x1b", ""), FeedAt(5000, "[C", Pc(0x4D))}},
    // The lone Escape and its grace.
    {"LoneEscapeJustBeforeGrace",
     {FeedAt(100, "\x1b", ""), AdvanceTo(100 + kGrace - 1, "")}},
    {"LoneEscapeAtGrace",
     {FeedAt(100, "\x1b", ""), AdvanceTo(100 + kGrace - 1, ""),
      AdvanceTo(100 + kGrace, "\x1b")}},
    {"ByteJustBeforeGrace",
     {FeedAt(100, "\x1b", ""), AdvanceTo(100 + kGrace - 1, ""),
      FeedAt(100 + kGrace - 1, "[A", Pc(0x48))}},
    {"ByteJustAfterGrace",
     {FeedAt(100, "\x1b", ""), AdvanceTo(100 + kGrace, "\x1b"),
      FeedAt(100 + kGrace, "[A", "[A")}},
    {"GraceCountsFromLastByte",
     {FeedAt(0, "\x1b", ""), FeedAt(kGrace - 1, "[", ""),
      AdvanceTo(2 * kGrace - 2, ""), FeedAt(2 * kGrace - 2, "D", Pc(0x4B))}},
    {"IncompleteSequenceTimesOut",
     {FeedAt(0, "\x1b[1;", ""), AdvanceTo(kGrace, "\x1b[1;")}},
    {"EndOfInputEndsEscape", {FeedAt(0, "\x1b", ""), Finish("\x1b")}},
    {"EndOfInputEndsSequence", {FeedAt(0, "\x1bO", ""), Finish("\x1bO")}},
    // Enter from telnet bridges and terminals.
    Whole("CrLf", "\r\n", "\r"),
    Whole("CrNul", "\r"s + '\0', "\r"),
    Whole("CrOnlyOneSwallowed", "\r\n\n", "\r\n"),
    Whole("CrCr", "\r\r", "\r\r"),
    Whole("CrThenText", "\rab", "\rab"),
    Whole("LfAlone", "a\n", "a\n"),
    {"CrAtOnce", {FeedAt(0, "\r", "\r"), FeedAt(1, "\n", "")}},
    {"CrThenEscapeKey", {FeedAt(0, "\r\x1b[B", "\r" + Pc(0x50))}},
    // Backspace.
    Whole("DelIsBackspace", "\x7f", "\x08"),
    Whole("BackspaceStays", "\x08", "\x08"),
    {"EraseCharIsBackspace", {FeedAt(0, "a\x17", "a\x08")}, 0x17},
    {"DelWithOtherEraseChar", {FeedAt(0, "\x7f", "\x08")}, 0x17},
    {"EnterWithCrAsEraseChar", {FeedAt(0, "\r\n", "\r")}, '\r'},
    // Other bytes.
    Whole("PlainText", "Hello", "Hello"),
    // Code page 437 letters pass; a UTF-8 terminal's are made code page
    // 437 (tests/platform/utf8_test.cpp has the whole table).
    Whole("HighBytes", "\x82\xa9\xff", "\x82\xa9\xff"),
    Whole("Utf8Letter", "\xc3\xa9\xff", "\x82\xff"),
    Whole("CtrlC", "\x03", "\x03"),
    Whole("LoneNulIsCtrlAt", "a"s + '\0' + "b", "a" + Pc(0x03) + "b"),
};

class KeyDecoderTable : public testing::TestWithParam<Case> {};

// Each kind of step uses only its own fields, and the output is compared after every step, so a
// key that comes too early fails at the step that let it out.
TEST_P(KeyDecoderTable, DeliversPcBytes) {
  const Case& c = GetParam();
  KeyDecoder decoder(c.erase);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    switch (step.kind) {
      case Step::kFeed:
        decoder.Feed(step.bytes, step.at);
        break;
      case Step::kAdvance:
        decoder.Advance(step.at);
        break;
      case Step::kFinish:
        decoder.Finish();
        break;
    }
    // Starts empty for each step and drains all that is ready, so one step's bytes can't be
    // counted towards the next.
    std::string out;
    while (decoder.ByteWaiting()) out += static_cast<char>(decoder.Take());
    EXPECT_EQ(out, step.out) << "after step " << i;
  }
}

// GoogleTest requires these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Each byte of an open sequence moves the deadline: fed at 100 and then 110, it goes from 100 +
// kGrace to 110 + kGrace. The final A completes the key and clears it, though the key hasn't been
// taken yet.
TEST(KeyDecoder, DeadlineIsTheGraceOfTheLastByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("\x1b", 100);
  EXPECT_EQ(decoder.Deadline(), 100 + kGrace);
  decoder.Feed("[", 110);
  EXPECT_EQ(decoder.Deadline(), 110 + kGrace);
  decoder.Feed("A", 120);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

// The 3 is already queued behind the a, but counts as a break only once the a has been taken.
TEST(KeyDecoder, BreakIsSeenWhenItIsTheNextKey) {
  KeyDecoder decoder;
  decoder.Feed("a\x03", 0);
  EXPECT_FALSE(decoder.BreakWaiting());
  EXPECT_EQ(decoder.Take(), 'a');
  EXPECT_TRUE(decoder.BreakWaiting());
}

// The second byte of this key has the same value as Ctrl-C, so the value alone can't decide. The
// check comes between the two Takes, when the 3 is next in line and its leading 0 is already gone.
TEST(KeyDecoder, ScanCodeThreeIsNoBreak) {
  KeyDecoder decoder;
  decoder.Feed("\0"s, 0);  // Ctrl-@: 0, then scan code 3
  EXPECT_EQ(decoder.Take(), 0);
  EXPECT_FALSE(decoder.BreakWaiting());
  EXPECT_EQ(decoder.Take(), 3);
}

}  // namespace
}  // namespace platform
