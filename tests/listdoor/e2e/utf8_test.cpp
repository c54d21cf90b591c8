// The built door and UTF-8 terminals: with --utf8 a plain UTF-8 terminal
// (libvterm without the PC character mapping) shows the list screen's
// frame, logo and menu in the very cells the code page 437 run shows them;
// "Café" typed in UTF-8 or in code page 437 is stored as code page 437
// with or without the option, and a character typed slowly is whole; and
// a UTF-8 locale alone changes no byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/listdoor/e2e/door_visit.h"
#include "platform/cp437_text.h"

namespace e2e {
namespace {

using Mode = DoorVisit::Mode;

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kLocal ? "Local" : "Remote";
}

// How many cells of a screen hold a character from 80h up.
int HighCells(const Screen& screen) {
  int count = 0;
  for (int row = 0; row < pcscreen::kRows; ++row)
    for (char c : screen.Row(row)) count += static_cast<std::uint8_t>(c) >= 0x80;
  return count;
}

class Utf8Screens : public ::testing::TestWithParam<Mode> {};

TEST_P(Utf8Screens, ListScreenShowsTheSameCellsAsTheCodePage437Run) {
  const Mode mode = GetParam();
  DoorVisit reference(mode);
  ASSERT_EQ(reference.WaitToSee(
                MenuScreen(reference.layout, Placeholders(), kQuitItem)),
            "");
  DoorVisit utf8(mode, {mode == Mode::kLocal ? "--utf8" : "--utf8=line"});
  ASSERT_EQ(utf8.WaitToSee(MenuScreen(utf8.layout, Placeholders(), kQuitItem)),
            "");

  std::vector<Terminal*> expected = reference.screens();
  std::vector<Terminal*> shown = utf8.screens();
  ASSERT_EQ(expected.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->name);
    const Screen& want = expected[i]->screen;
    const Screen& got = shown[i]->screen;
    // The logo's blocks and the frame's lines are there to compare.
    EXPECT_GT(HighCells(want), 200) << want.Picture();
    for (int row = 0; row < pcscreen::kRows; ++row) {
      ASSERT_EQ(got.Row(row), want.Row(row))
          << "row " << row + 1 << "\n" << got.Picture();
      for (int column = 0; column < pcscreen::kColumns; ++column)
        ASSERT_EQ(got.Colours(row, column), want.Colours(row, column))
            << "row " << row + 1 << ", column " << column + 1;
    }
    EXPECT_EQ(got.Cursor(), want.Cursor());
  }

  // The UTF-8 side was sent UTF-8 throughout; in a remote run the console
  // kept its code page 437, byte for byte.
  Terminal& utf8Side = mode == Mode::kLocal ? *utf8.console : *utf8.caller;
  EXPECT_TRUE(cp437::DecodeUtf8(utf8Side.pty.output()).has_value());
  EXPECT_NE(utf8Side.pty.output().find("\u2550"), std::string::npos);  // ═
  EXPECT_NE(utf8Side.pty.output().find("\u2588"), std::string::npos);  // █
  if (mode == Mode::kRemote) {
    EXPECT_EQ(utf8.console->pty.output(), reference.console->pty.output());
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Utf8Screens,
                         ::testing::Values(Mode::kLocal, Mode::kRemote),
                         ModeName);

// "Café" in the add form's first field, typed by a UTF-8 terminal or by a
// code page 437 one, at the console or by a caller, with and without
// --utf8: BBS.DAT holds 43h 61h 66h 82h. (A BBS host that passed a UTF-8
// caller's input through once had the door store "Caf⌐".)
struct CafeCase {
  const char* name;
  Mode mode;
  std::vector<std::string> options;
  std::string typed;
};

const CafeCase kCafeCases[] = {
    {"LocalUtf8Keyboard", Mode::kLocal, {}, "Caf\xc3\xa9"},
    {"LocalCp437Keyboard", Mode::kLocal, {}, "Caf\x82"},
    {"RemoteUtf8Caller", Mode::kRemote, {}, "Caf\xc3\xa9"},
    {"RemoteCp437Caller", Mode::kRemote, {}, "Caf\x82"},
    {"LocalWithUtf8", Mode::kLocal, {"--utf8"}, "Caf\xc3\xa9"},
    {"RemoteWithUtf8Line", Mode::kRemote, {"--utf8=line"}, "Caf\xc3\xa9"},
};

class CafeTyped : public ::testing::TestWithParam<CafeCase> {};

TEST_P(CafeTyped, IsStoredAsCodePage437) {
  const CafeCase& c = GetParam();
  DoorVisit visit(c.mode, c.options);
  const Layout& layout = visit.layout;
  std::vector<Board> boards = Placeholders();
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, boards, kQuitItem)), "");

  visit.Type(std::string(kCursorRight) + std::string(kCursorRight) +
             std::string(kEnter));
  Board added{"Caf\x82",     "555-0100", "Ada",  "24h", "1 GB",
              "Files",       "Doors",    "Echo", "Net"};
  ASSERT_EQ(TypeIntoTheForm(visit, added, c.typed), "");
  boards.erase(boards.begin());
  boards.push_back(added);
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, boards, kQuitItem)), "");
  EXPECT_EQ(ReadBoard(visit.ListFile(), 15).name, "Caf\x82");
}

INSTANTIATE_TEST_SUITE_P(Cases, CafeTyped, ::testing::ValuesIn(kCafeCases),
                         [](const auto& info) { return info.param.name; });

// A character whose rest comes a tenth of a second after its lead byte (a
// terminal behind a slow link, a client that sends each byte on its own)
// is one character still, at the console and on the caller's line: "█"
// (which the field does not take) and "é" (82h). A lead byte given up too
// soon made them "ûê" and "⌐".
class SlowCharacter : public ::testing::TestWithParam<Mode> {};

TEST_P(SlowCharacter, ItsRestATenthOfASecondLaterCompletesIt) {
  DoorVisit visit(GetParam());
  const Layout& layout = visit.layout;
  ASSERT_EQ(visit.WaitToSee(MenuScreen(layout, Placeholders(), kQuitItem)), "");
  visit.Type(std::string(kCursorRight) + std::string(kCursorRight) +
             std::string(kEnter));
  FormField name = FormFields(layout, Board{})[0];
  ASSERT_EQ(visit.WaitToSee(AddForm(layout, {}, name)), "");

  const struct {
    std::string lead, rest, shownBefore, shownAfter;
  } steps[] = {{"abc\xE2", "\x96\x88", "abc", "abc"},
               {"d\xC3", "\xA9", "abcd", "abcd\x82"}};
  for (const auto& step : steps) {
    // The letters before the lead byte are shown: the door has read it.
    visit.Type(step.lead);
    name.text = step.shownBefore;
    ASSERT_EQ(visit.WaitToSee(AddForm(layout, {}, name)), "");
    std::this_thread::sleep_for(Millis{100});
    visit.Type(step.rest);
  }
  visit.Type("!");
  name.text = "abcd\x82!";
  EXPECT_EQ(visit.WaitToSee(AddForm(layout, {}, name)), "");
}

INSTANTIATE_TEST_SUITE_P(BothModes, SlowCharacter,
                         ::testing::Values(Mode::kLocal, Mode::kRemote),
                         ModeName);

// A host that bridges the door through a pseudo-terminal often runs with
// a UTF-8 locale and converts the door's code page 437 itself: without
// --utf8 the locale changes nothing the door sends, on either side.
class Locale {
 public:
  explicit Locale(const char* name) {
    setenv("LC_ALL", name, 1);
    setenv("LANG", name, 1);
  }
  ~Locale() {
    unsetenv("LC_ALL");
    unsetenv("LANG");
  }
};

TEST(Utf8Locale, WithoutTheOptionSendsTheCodePage437RunByteForByte) {
  std::unique_ptr<DoorVisit> plain;
  std::unique_ptr<DoorVisit> utf8;
  {
    Locale c("C");
    plain = std::make_unique<DoorVisit>(Mode::kRemote);
  }
  {
    Locale utf("C.UTF-8");
    utf8 = std::make_unique<DoorVisit>(Mode::kRemote);
  }
  for (DoorVisit* visit : {plain.get(), utf8.get()})
    ASSERT_EQ(visit->WaitToSee(
                  MenuScreen(visit->layout, Placeholders(), kQuitItem)),
              "");
  EXPECT_EQ(utf8->console->pty.output(), plain->console->pty.output());
  EXPECT_EQ(utf8->caller->pty.output(), plain->caller->pty.output());
  EXPECT_FALSE(cp437::DecodeUtf8(plain->caller->pty.output()).has_value());
}

}  // namespace
}  // namespace e2e
