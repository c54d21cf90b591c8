// The caller hangs up ("listdoor 1", the caller's terminal closed) while
// the door waits for a key somewhere: the door ends at once with the
// lost-carrier message on the sysop's console, exit code 0, and the list
// file as it was.
#include <gtest/gtest.h>

#include "tests/listdoor/e2e/door_visit.h"

namespace e2e {
namespace {

// Generous for a loaded machine; a healthy door needs a few milliseconds.
constexpr Millis kMostFromHangUpToEnd{500};

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}

// What the caller types, then what the caller's screen shows once the door
// waits for the next key.
struct Step {
  std::string_view keys;
  Sight (*shows)(const Layout&);
};

Sight AtTheMenu(const Layout& layout) {
  return MenuScreen(layout, Placeholders(), kQuitItem);
}
Sight InTheBrowse(const Layout& layout) {
  return BrowseBar(layout, Placeholders(), 1);
}
Sight InTheDetailView(const Layout& layout) {
  return DetailView(layout, PlaceholderBoard());
}
// The form's fields with the texts typed into them.
FormField NameField(const Layout& layout, std::string text) {
  return {"name", layout.name, std::move(text), 20};
}
FormField NumberField(const Layout& layout, std::string text) {
  return {"number", layout.number, std::move(text), 18};
}
Sight AtTheNameField(const Layout& layout) {
  return AddForm(layout, {}, NameField(layout, ""));
}
// The name accepted, the number half typed.
constexpr std::string_view kName = "Night Owl BBS";
constexpr std::string_view kPartOfNumber = "555";
Sight InTheNumberField(const Layout& layout) {
  return AddForm(layout, {NameField(layout, std::string(kName))},
                 NumberField(layout, std::string(kPartOfNumber)));
}
Sight AtTheGiveUpQuestion(const Layout& layout) {
  return GiveUpQuestion(layout);
}

const std::string kToTheForm = "\x1b[C\x1b[C\r";
const std::string kNameThenNumber =
    std::string(kName) + "\r" + std::string(kPartOfNumber);

struct HangUpCase {
  const char* name;
  std::vector<Step> steps;
};

const HangUpCase kHangUps[] = {
    {"AtTheMenu", {{"", AtTheMenu}}},
    {"InTheBrowse", {{"", AtTheMenu}, {"\x1b[C\r", InTheBrowse}}},
    {"InTheDetailView",
     {{"", AtTheMenu}, {"\x1b[C\r", InTheBrowse}, {"\r", InTheDetailView}}},
    {"InTheFieldEditor",
     {{"", AtTheMenu},
      {kToTheForm, AtTheNameField},
      {kNameThenNumber, InTheNumberField}}},
    {"AtTheGiveUpQuestion",
     {{"", AtTheMenu},
      {kToTheForm, AtTheNameField},
      {kEscape, AtTheGiveUpQuestion}}},
};

void PrintTo(const HangUpCase& row, std::ostream* out) { *out << row.name; }

class CallerHangsUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(CallerHangsUp, EndsTheRunAtOnce) {
  DoorVisit visit(DoorVisit::Mode::kRemote);
  for (const Step& step : GetParam().steps) {
    visit.Type(step.keys);
    ASSERT_EQ(visit.WaitToSee(*visit.caller, step.shows(visit.layout)), "");
  }
  const std::string listBefore = testkit::ReadFile(visit.ListFile());
  ASSERT_EQ(listBefore.size(), 2820u);

  visit.caller->pty.HangUp();
  auto hungUp = SteadyClock::now();
  std::optional<Ending> ending = visit.End();
  ASSERT_TRUE(ending) << "the door did not notice the hang-up";
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      visit.endedAt - hungUp);
  RecordProperty("hang_up_to_end_us", static_cast<int>(took.count()));

  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_LT(took, kMostFromHangUpToEnd);
  EXPECT_EQ(CarrierLostMessage()(visit.console->screen), "")
      << visit.console->screen.Picture();
  EXPECT_EQ(testkit::ReadFile(visit.ListFile()), listBefore)
      << "the list file changed";
  EXPECT_TRUE(SameBytes(visit.consoleBefore, visit.consoleAfter))
      << DescribeDifference(visit.consoleBefore, visit.consoleAfter);
}

INSTANTIATE_TEST_SUITE_P(WhereverTheDoorWaits, CallerHangsUp,
                         ::testing::ValuesIn(kHangUps),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
