// Code page 437 and UTF-8 at the platform layer: the door's table against
// glibc's IBM437 converter, the decoder of what UTF-8 terminals send as a
// table of inputs, and both on the key decoder, the console and the line.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/linux/console.h"
#include "platform/linux/line.h"
#include "platform/utf8_in.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/platform/test_support.h"
#include "platform/cp437_text.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing_support::Eventually;
using testing_support::Pipe;
using testing_support::ReadAvailable;

constexpr std::int64_t kGrace = Utf8Decoder::kCharacterGraceMs;
constexpr std::int64_t kEscapeGrace = KeyDecoder::kEscapeGraceMs;
// A client that sends each byte in a packet of its own, with Nagle's delay
// on, sends the rest of a character once the lead byte is acknowledged: at
// Linux's shortest delayed acknowledgement, or at the longest (Linux's and
// Windows') after a round trip across an ocean.
constexpr std::int64_t kShortestDelayedAckMs = 41;
constexpr std::int64_t kLongestDelayedAckAndRoundTripMs = 200 + 250;

// What glibc's iconv makes of one byte of IBM437, in UTF-8. An independent
// reference: its tables come from IBM's code page definitions, not ours.
std::string IconvIbm437(std::uint8_t byte) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no IBM437 in iconv)";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* from = in;
  char* to = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  std::size_t done = iconv(converter, &from, &inLeft, &to, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return "(iconv refused it)";
  return std::string(out, sizeof out - outLeft);
}

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 15]} + "h";
}

// All 256 bytes. iconv's IBM437 treats 00h to 1Fh and 7Fh as the control
// codes (U+0000 to U+001F, U+007F), where a PC screen drew glyphs. The door
// agrees for 00h to 1Fh, which it sends as controls (Escape starts every
// sequence); for 7Fh it sends the PC's house, U+2302, since a UTF-8
// terminal would take 7Fh as DEL.
TEST(Cp437Table, EveryByteMatchesGlibcIbm437) {
  for (int value = 0; value < 256; ++value) {
    auto byte = static_cast<std::uint8_t>(value);
    SCOPED_TRACE("byte " + Hex(byte));
    std::string reference = IconvIbm437(byte);
    if (byte == 0x7F) {
      EXPECT_EQ(reference, "\x7f");
      EXPECT_EQ(Utf8FormOf(byte), "\u2302");
      EXPECT_EQ(cp437::CodePointOf(byte), 0x7Fu);  // the tools read ASCII
      continue;
    }
    EXPECT_EQ(Utf8FormOf(byte), reference);
    // The tools' text conversions use the same table.
    EXPECT_EQ(cp437::Utf8FromCp437(std::string(1, static_cast<char>(byte))),
              reference);
    if (byte >= 0x80) {
      // And a UTF-8 terminal's character comes back as the byte.
      Utf8Decoder decoder;
      std::vector<std::uint8_t> got;
      for (char c : reference)
        if (auto out = decoder.Feed(static_cast<std::uint8_t>(c), 0))
          got.push_back(*out);
      EXPECT_EQ(got, std::vector<std::uint8_t>{byte});
      EXPECT_EQ(cp437::ByteOf(cp437::CodePointOf(byte)), byte);
    }
  }
}

// One step: bytes fed at a moment, or time passing, or the end of input;
// and what comes out of the step.
struct Step {
  enum Kind { kFeed, kAdvance, kFinish } kind;
  std::string bytes;
  std::int64_t at;
  std::string out;
};
Step FeedAt(std::int64_t at, std::string bytes, std::string out) {
  return {Step::kFeed, std::move(bytes), at, std::move(out)};
}
Step AdvanceTo(std::int64_t at) { return {Step::kAdvance, "", at, ""}; }
Step Finish() { return {Step::kFinish, "", 0, ""}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
};
Case Whole(const char* name, std::string bytes, std::string out) {
  return {name, {FeedAt(0, std::move(bytes), std::move(out))}};
}

const Case kCases[] = {
    Whole("AsciiPasses", "Caf\x1b[A\r\n\x7f\x00"s, "Caf\x1b[A\r\n\x7f\x00"s),
    Whole("TwoByteCharacter", "Caf\xc3\xa9", "Caf\x82"),
    Whole("ThreeByteBoxCharacter", "\xe2\x95\x94\xe2\x96\x88", "\xc9\xdb"),
    Whole("NoBreakSpace", "\xc2\xa0", "\xff"),
    // Characters that code page 437 lacks go.
    Whole("EuroSignGoes", "a\xe2\x82\xac" "b", "ab"),
    Whole("LatinExtendedGoes", "\xc4\x81", ""),
    Whole("FourByteCharacterGoes", "\xf0\x9f\x98\x80!", "!"),
    Whole("C1ControlGoes", "\xc2\x80\xc2\x9b", ""),
    // A typed house must not become DEL, which the door takes as Backspace.
    Whole("HouseGoes", "\xe2\x8c\x82", ""),
    // Overlong forms go whole, not as the ASCII or letter they spell.
    Whole("OverlongSlash", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf/", "/"),
    Whole("OverlongEscape", "\xc1\x9b[A", "[A"),
    Whole("OverlongLetter", "\xe0\x83\xa9", ""),
    Whole("Surrogate", "\xed\xa0\x80", ""),
    Whole("BeyondUnicode", "\xf4\x90\x80\x80", ""),
    // A lead byte broken off goes; the byte that broke it counts afresh.
    Whole("LeadBeforeLetter", "\xc3" "a", "a"),
    Whole("LeadBeforeEscapeSequence", "\xc3\x1b[A", "\x1b[A"),
    Whole("LeadBeforeLead", "\xc3\xc3\xa9", "\x82"),
    Whole("ThreeByteCutShort", "\xe2\x95x", "x"),
    // Bytes from a code page 437 terminal that continue nothing pass.
    Whole("LoneContinuationBytes", "Caf\x82\x80\xa9\xbf", "Caf\x82\x80\xa9\xbf"),
    Whole("BytesThatStartNoCharacter", "\xf5\xfe\xff", "\xf5\xfe\xff"),
    // A character split across reads is held until it is whole, the grace
    // counting from its last byte.
    {"SplitWithinTheGrace",
     {FeedAt(0, "Caf\xc3", "Caf"), FeedAt(kGrace - 1, "\xa9", "\x82")}},
    {"ThreeReadsEachWithinTheGrace",
     {FeedAt(0, "\xe2", ""), AdvanceTo(kGrace - 1),
      FeedAt(kGrace - 1, "\x95", ""), AdvanceTo(2 * kGrace - 2),
      FeedAt(2 * kGrace - 2, "\x94", "\xc9")}},
    {"RestAfterTheShortestDelayedAcknowledgement",
     {FeedAt(0, "\xe2", ""), AdvanceTo(kShortestDelayedAckMs),
      FeedAt(kShortestDelayedAckMs, "\x96\x88", "\xdb")}},
    {"RestAfterTheLongestDelayedAcknowledgement",
     {FeedAt(0, "Caf\xc3", "Caf"),
      AdvanceTo(kLongestDelayedAckAndRoundTripMs),
      FeedAt(kLongestDelayedAckAndRoundTripMs, "\xa9", "\x82")}},
    // A byte fed continues the character however late it is fed: the
    // layer may find bytes that have waited while the door was busy.
    {"LateFeedWithoutTimePassing",
     {FeedAt(0, "\xc3", ""), FeedAt(10 * kGrace, "\xa9", "\x82")}},
    // Once the grace has passed the lead byte is gone: what follows is a
    // code page 437 letter of its own.
    {"GracePassed",
     {FeedAt(0, "\xc3", ""), AdvanceTo(kGrace), FeedAt(kGrace, "\xa9", "\xa9")}},
    {"EndOfInputDropsTheLead", {FeedAt(0, "x\xe2\x95", "x"), Finish()}},
};

class Utf8DecoderTable : public testing::TestWithParam<Case> {};

TEST_P(Utf8DecoderTable, DecodesAsTheTableSays) {
  Utf8Decoder decoder;
  for (const Step& step : GetParam().steps) {
    std::string out;
    switch (step.kind) {
      case Step::kFeed:
        for (char c : step.bytes)
          if (auto byte = decoder.Feed(static_cast<std::uint8_t>(c), step.at))
            out += static_cast<char>(*byte);
        break;
      case Step::kAdvance:
        decoder.Advance(step.at);
        break;
      case Step::kFinish:
        decoder.Finish();
        EXPECT_FALSE(decoder.Deadline());
        break;
    }
    EXPECT_EQ(out, step.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8DecoderTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(Utf8Decoder, DeadlineIsTheGraceAfterTheLastByteHeld) {
  Utf8Decoder decoder;
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed(0xE2, 100);
  EXPECT_EQ(decoder.Deadline(), 100 + kGrace);
  decoder.Feed(0x95, 130);
  EXPECT_EQ(decoder.Deadline(), 130 + kGrace);
  decoder.Advance(130 + kGrace - 1);
  EXPECT_TRUE(decoder.Holding());
  decoder.Advance(130 + kGrace);
  EXPECT_FALSE(decoder.Deadline());

  std::uint8_t block[] = {'C', 0xC3, 0xA9, 0xC3, 'x', 0xE2};
  EXPECT_EQ(decoder.FeedInPlace(block, sizeof block, 0), 3u);
  EXPECT_EQ(std::string(block, block + 3), "C\x82x");
  EXPECT_EQ(decoder.Deadline(), kGrace);
}

// The tools' strict decoder of a sysop's text: the same forms that the
// door's decoder drops make the whole text no UTF-8.
TEST(StrictUtf8, RefusesEveryMalformedFormAndTakesTheEdgesOfEachLength) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::vector<char32_t>> characters;
  } rows[] = {
      {"empty", "", std::vector<char32_t>{}},
      {"ascii and controls", "a\x1b\x7f\x00"s,
       std::vector<char32_t>{'a', 0x1B, 0x7F, 0}},
      {"least of two bytes", "\xc2\x80", std::vector<char32_t>{0x80}},
      {"most of two bytes", "\xdf\xbf", std::vector<char32_t>{0x7FF}},
      {"least of three bytes", "\xe0\xa0\x80", std::vector<char32_t>{0x800}},
      {"below the surrogates", "\xed\x9f\xbf", std::vector<char32_t>{0xD7FF}},
      {"above the surrogates", "\xee\x80\x80", std::vector<char32_t>{0xE000}},
      {"least of four bytes", "\xf0\x90\x80\x80",
       std::vector<char32_t>{0x10000}},
      {"the last character", "\xf4\x8f\xbf\xbf",
       std::vector<char32_t>{0x10FFFF}},
      {"overlong slash of two", "\xc0\xaf", std::nullopt},
      {"overlong escape", "\xc1\x9b", std::nullopt},
      {"overlong of three", "\xe0\x80\xaf", std::nullopt},
      {"overlong of four", "\xf0\x80\x80\xaf", std::nullopt},
      {"surrogate", "\xed\xa0\x80", std::nullopt},
      {"beyond unicode", "\xf4\x90\x80\x80", std::nullopt},
      {"F5h leads nothing", "\xf5\x80\x80\x80", std::nullopt},
      {"FEh and FFh", "\xfe\xff", std::nullopt},
      {"lone continuation", "Caf\x82", std::nullopt},
      {"cut short by the end", "x\xe2\x95", std::nullopt},
      {"cut short by a letter", "\xc3" "a", std::nullopt},
      {"cut short by a lead", "\xc3\xc3\xa9", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cp437::DecodeUtf8(row.text), row.characters);
  }
}

// The two decoders take a character alike: every lead byte with each
// spread of continuation bytes is one character to both or to neither, and
// where it is one the door's decoder gives its code page 437 byte.
TEST(StrictUtf8, AgreesWithTheDoorsDecoderOnEveryLeadByte) {
  const std::uint8_t continuations[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
  int characters = 0;
  for (int lead = 0xC0; lead <= 0xF4; ++lead) {
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    int spreads = 1;
    for (int k = 1; k < length; ++k) spreads *= 6;
    for (int spread = 0; spread < spreads; ++spread) {
      std::string text(1, static_cast<char>(lead));
      for (int k = 1, rest = spread; k < length; ++k, rest /= 6)
        text += static_cast<char>(continuations[rest % 6]);
      SCOPED_TRACE(testing::PrintToString(text));
      std::optional<std::vector<char32_t>> strict = cp437::DecodeUtf8(text);
      Utf8Decoder door;
      std::string out;
      for (char c : text)
        if (auto byte = door.Feed(static_cast<std::uint8_t>(c), 0))
          out += static_cast<char>(*byte);
      EXPECT_FALSE(door.Holding());
      std::string expected;
      if (strict) {
        ASSERT_EQ(strict->size(), 1u);
        ++characters;
        if (std::optional<std::uint8_t> byte = Cp437HighByteOf(strict->front()))
          expected += static_cast<char>(*byte);
      }
      EXPECT_EQ(out, expected);
    }
  }
  EXPECT_GT(characters, 0);
}

// The keyboard: UTF-8 comes to the key decoder's sequences as code page
// 437, and the two graces keep out of each other's way.
std::string TakeAll(KeyDecoder& keys) {
  std::string out;
  while (keys.ByteWaiting()) out += static_cast<char>(keys.Take());
  return out;
}

TEST(KeyDecoderUtf8, UnicodeKeysAmongEscapeSequences) {
  struct Row {
    const char* name;
    std::string typed, keys;
  } rows[] = {
      {"utf-8 terminal", "Caf\xc3\xa9\r", "Caf\x82\r"},
      {"cp437 terminal", "Caf\x82\r", "Caf\x82\r"},
      {"after a cursor key", "\x1b[C\xc3\xa9", "\0\x4d\x82"s},
      {"Alt and a letter", "\x1b\xc3\xa9", "\x1b\x82"},
      {"lead before a cursor key", "\xc3\x1b[A", "\0\x48"s},
      {"box character", "\xe2\x95\x90", "\xcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KeyDecoder keys;
    keys.Feed(row.typed, 0);
    keys.Advance(KeyDecoder::kEscapeGraceMs);
    EXPECT_EQ(TakeAll(keys), row.keys);
  }
}

TEST(KeyDecoderUtf8, ALeadByteOutwaitsTheEscapeGrace) {
  KeyDecoder keys;
  keys.Feed("\xc3", 0);
  EXPECT_EQ(keys.Deadline(), kGrace);
  EXPECT_TRUE(keys.HoldsPartOfCharacter());
  // Where a lone Escape would have come out, the lead byte still waits.
  keys.Advance(kEscapeGrace);
  keys.Advance(kGrace - 1);
  EXPECT_TRUE(keys.HoldsPartOfCharacter());
  keys.Feed("\xa9", kGrace - 1);
  EXPECT_EQ(TakeAll(keys), "\x82");
  EXPECT_FALSE(keys.Deadline());

  // An Escape keeps its own grace with a lead byte behind it: it comes out
  // alone then, and the character once it is whole.
  keys.Feed("\x1b", 1000);
  keys.Feed("\xe2", 1010);
  EXPECT_EQ(keys.Deadline(), 1010 + kEscapeGrace);
  keys.Advance(1010 + kEscapeGrace);
  EXPECT_EQ(TakeAll(keys), "\x1b");
  EXPECT_EQ(keys.Deadline(), 1010 + kGrace);
  keys.Feed("\x96\x88", 1010 + kShortestDelayedAckMs);
  EXPECT_EQ(TakeAll(keys), "\xdb");
  EXPECT_FALSE(keys.Deadline());

  // A lead byte whose rest never comes goes at its grace.
  keys.Feed("\xe2", 2000);
  keys.Advance(2000 + kGrace);
  EXPECT_EQ(TakeAll(keys), "");
  EXPECT_FALSE(keys.Deadline());
}

// The console: UTF-8 only when told, whole characters per write.
std::string ExpectedUtf8(const std::string& cp437Bytes) {
  std::string out;
  for (char c : cp437Bytes) out += Utf8FormOf(static_cast<std::uint8_t>(c));
  return out;
}

std::string EveryByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(ConsoleUtf8, EveryByteLeavesAsItsCharacterOnlyWhenTold) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "--utf8" : "no option");
    Pipe out;
    LinuxConsole console(out.write);
    console.SendUtf8(utf8);
    const std::string bytes = EveryByteValue();
    ASSERT_EQ(console.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size()),
              kOk);
    console.Flush();
    EXPECT_EQ(ReadAvailable(out.read), utf8 ? ExpectedUtf8(bytes) : bytes);
    EXPECT_EQ(console.writeCalls(), 1u);
  }
}

TEST(ConsoleUtf8, AScreenOfBoxCharactersLeavesInFullWrites) {
  Pipe out;
  LinuxConsole console(out.write);
  console.SendUtf8(true);
  // 4000 double lines, each three bytes in UTF-8: 12000 bytes.
  const std::string screen(4000, '\xcd');
  for (char c : screen) {
    auto byte = static_cast<std::uint8_t>(c);
    console.Write(&byte, 1);
  }
  // 1365 characters fill 4095 bytes; the next would not fit.
  EXPECT_EQ(console.writeCalls(), 2u);
  console.Flush();
  EXPECT_EQ(console.writeCalls(), 3u);
  EXPECT_EQ(ReadAvailable(out.read), ExpectedUtf8(screen));
}

// The caller's line over a pseudo-terminal.
class LineUtf8 : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(pty_.slavePath(), dir_ / "COM1");
    ASSERT_EQ(line_.Open(0), SerialPort::kOpenedAnswer);
  }
  std::string ReceiveUntil(std::size_t count) {
    std::string got;
    Eventually([&] {
      while (line_.CharWaiting(0)) got += static_cast<char>(line_.Receive(0));
      return got.size() >= count;
    });
    return got;
  }
  testkit::ScratchDir dir_;
  testkit::Pty pty_;
  LinuxLine line_{dir_.path()};
};

TEST_F(LineUtf8, CallerUtf8IsCodePage437WithoutAnyOption) {
  pty_.Type("Caf\xc3\xa9\r\n");
  EXPECT_EQ(ReceiveUntil(5), "Caf\x82\r");
  pty_.Type("Caf\x82\r");
  EXPECT_EQ(ReceiveUntil(5), "Caf\x82\r");
  // Split across two reads, the second well within the grace.
  pty_.Type("x\xe2\x95");
  EXPECT_EQ(ReceiveUntil(1), "x");
  EXPECT_TRUE(line_.Deadline().has_value());
  pty_.Type("\x94");
  EXPECT_EQ(ReceiveUntil(1), "\xc9");
  EXPECT_FALSE(line_.Deadline().has_value());
}

TEST_F(LineUtf8, LeadByteLeftAloneGoesAfterTheGrace) {
  pty_.Type("\xc3");
  ASSERT_TRUE(Eventually([&] {
    line_.CharWaiting(0);
    return line_.Deadline().has_value();
  }));
  // The line looks again after the grace (as the idle wait makes it) and
  // finds nothing: the lead goes, and a late A9h is a letter of its own.
  ASSERT_TRUE(Eventually([&] {
    line_.CharWaiting(0);
    return !line_.Deadline().has_value();
  }));
  pty_.Type("\xa9");
  EXPECT_EQ(ReceiveUntil(1), "\xa9");
}

TEST_F(LineUtf8, SendsUtf8OnlyWhenTold) {
  const std::string bytes = EveryByteValue();
  for (char c : bytes) line_.Send(0, static_cast<std::uint8_t>(c));
  line_.WriteOut();
  EXPECT_EQ(pty_.ReadCount(bytes.size()), bytes);

  line_.SendUtf8(true);
  const std::string screen = bytes + std::string(3000, '\xdb');
  for (char c : screen) line_.Send(0, static_cast<std::uint8_t>(c));
  line_.WriteOut();
  const std::string expected = ExpectedUtf8(screen);
  EXPECT_EQ(pty_.ReadCount(expected.size()), expected);
  // 1 write for the code page 437 run, then 9500 bytes in 4 KiB pieces.
  EXPECT_LE(line_.writeCalls(), 1u + 4u);
}

}  // namespace
}  // namespace platform
