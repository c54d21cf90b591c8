// A hostile caller at every screen of the built door ("listdoor 1", the
// caller's pseudo-terminal linked as COM1): floods of random bytes, half
// escape sequences, NULs, 255s and the forms of Enter, tens of KiB at a time
// as fast as the line takes them, then a hang-up.
//
// The door must never crash (no signal, no sanitizer report), never stall
// (after a flood a known key still gets its known answer, and after the
// hang-up it ends at once with the lost-carrier message and exit code 0),
// and save in BBS.DAT only what each field takes.
//
// Each screen's bytes keep the door there, so that the known key after the
// flood has a known answer:
// - menu: no CR at all, so no Enter (the only key that leaves the menu);
// - browse: no CR, and never two Escapes in a row. With the whole flood
//   waiting, an Escape with anything behind it is read as the start of a
//   sequence (or dropped), so two in a row are the one way an Escape key
//   comes out of it, and a flood never ends on an Escape (it ends with two
//   255s, which no screen acts on);
// - detail view: the browse's bytes with Enter (CR, CR LF, CR NUL) among
//   them, so the door goes back and forth between the browse and the view;
// - text and phone fields: no CR and no Escape key, so the field is never
//   left;
// - give-up question: Escape keys among the bytes and no CR, "y" or "Y", so
//   the door goes back and forth between the phone field and the question.
// The whole form gets each field's bytes and then an Enter; the roaming
// caller gets every byte and may quit through the menu, which must then be
// the orderly end.
//
// Each screen takes a few seconds; LISTDOOR_HOSTILE_SECONDS sets how many
// for a long run (tools/run-soak), LISTDOOR_HOSTILE_SEED repeats the bytes
// of a failed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/listdoor/e2e/hostile_caller.h"

namespace e2e::hostile {
namespace {

using namespace std::literals;

constexpr double kDefaultSecondsPerScreen = 3;
// The wipe at the end of the add form takes 24 steps of 5 retraces, the
// exit sequence that and two fades of 70 retraces.
constexpr Millis kWipePatience{15000};
// Bytes that the door may still be working through.
constexpr Millis kBacklogPatience{20000};
// How much of a flood's end a failure message shows.
constexpr std::size_t kTailShown = 160;

Millis TimePerScreen() {
  const char* text = std::getenv("LISTDOOR_HOSTILE_SECONDS");
  double seconds = text && *text ? std::strtod(text, nullptr) : 0;
  if (!(seconds > 0)) seconds = kDefaultSecondsPerScreen;
  return Millis(static_cast<Millis::rep>(seconds * 1000));
}

std::uint64_t BaseSeed() {
  static const std::uint64_t seed = [] {
    const char* text = std::getenv("LISTDOOR_HOSTILE_SEED");
    if (text && *text)
      return static_cast<std::uint64_t>(std::strtoull(text, nullptr, 10));
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) | device();
  }();
  return seed;
}

// Each case has bytes of its own, the same for the same base seed.
std::uint64_t SeedFor(std::string_view name) {
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return BaseSeed() ^ hash;
}

std::string SeedNote() {
  return "LISTDOOR_HOSTILE_SEED=" + std::to_string(BaseSeed()) +
         " sends these bytes again";
}

std::string TailOf(const Flood& flood) {
  std::string_view bytes = flood.bytes;
  if (bytes.size() > kTailShown) bytes.remove_prefix(bytes.size() - kTailShown);
  return "the flood of " + std::to_string(flood.bytes.size()) +
         " bytes ended \"" + Escaped(bytes) + "\"";
}

// --- what the caller sends where ---

const Alphabet kMenuBytes{
    .forbidden = "\r", .escapeKey = true, .escapes = 3, .phoneRuns = 2};
const Alphabet kBrowseBytes{.forbidden = "\r", .phoneRuns = 2};
const Alphabet kDetailBytes{.forbidden = "", .enters = 2, .phoneRuns = 2};
const Alphabet kTextBytes{.forbidden = "\r", .phoneRuns = 2};
const Alphabet kPhoneBytes{.forbidden = "\r", .phoneRuns = 12};
const Alphabet kQuestionBytes{
    .forbidden = "\ryY", .escapeKey = true, .escapes = 6, .phoneRuns = 8};
const Alphabet kAnyBytes{.forbidden = "",
                         .escapeKey = true,
                         .enters = 2,
                         .escapes = 2,
                         .phoneRuns = 3};

const std::vector<std::string_view> kEnterForms = {"\r", "\r\n", "\r\0"sv};

// --- known keys and their answers ---

State AtMenu(int item) { return {Where::kMenu, item}; }
State InBrowse(int entry) { return {Where::kBrowse, entry}; }
State InDetail(int entry) { return {Where::kDetail, entry}; }
State InField(int field) { return {Where::kField, field}; }
State AtQuestion() { return {Where::kPrompt, 0}; }

struct Probe {
  std::string keys;
  Sight answer;
};

// A key whose answer is known from where the door stands. questionField is
// the field the give-up question belongs to, or -1 for any field.
Probe ProbeFor(HostileVisit& visit, State state, int questionField) {
  const Layout& layout = visit.layout();
  const fs::path list = visit.ListFile();
  switch (state.where) {
    case Where::kMenu:
      return {"\x1b[C", StateIs(layout, list, AtMenu(state.index % 3 + 1))};
    case Where::kBrowse:
      return {"\x1b[B", StateIs(layout, list, InBrowse(state.index % 15 + 1))};
    case Where::kDetail:
      return {"x", StateIs(layout, list, InBrowse(state.index))};
    case Where::kField: {
      // Ctrl-Y empties the field whatever it held, then two characters.
      std::string text = IsPhoneField(state.index) ? "42" : "Qz";
      return {"\x19" + text, FieldBegins(layout, state.index, text)};
    }
    case Where::kPrompt:
      if (questionField >= 0)
        return {"n", FieldStarted(layout, questionField)};
      return {"n", [layout](const Screen& screen) -> std::string {
                for (int field = 0; field < 9; ++field)
                  if (FieldStarted(layout, field)(screen).empty()) return "";
                return "no field of the form started again\n";
              }};
    case Where::kGone:
    case Where::kUnknown:
      break;
  }
  return {"", nullptr};
}

// The caller hangs up: the door ends at once, with the lost-carrier message
// on the console, exit code 0, no report, and a list file within the rules.
void ExpectHangUpEnds(HostileVisit& visit) {
  std::optional<Ending> ending = visit.HangUp();
  ASSERT_TRUE(ending) << "the door did not end after the hang-up\n"
                      << visit.Pictures();
  ::testing::Test::RecordProperty("hang_up_to_end_ms",
                 static_cast<int>(visit.hangUpToEnd().count()));
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_EQ(CarrierLostMessage()(visit.console().screen()), "")
      << visit.console().screen().Picture();
  EXPECT_EQ(visit.Report(), "");
  EXPECT_EQ(RecordFaults(visit.ListRecord()), "");
}

// --- one screen at a time ---

struct Step {
  std::string keys;
  State then;
};

struct ScreenCase {
  const char* name;
  // From the menu as the door starts to the screen.
  std::vector<Step> path;
  Alphabet alphabet;
  // The largest flood; each round sends between a quarter of it and all.
  int most;
  // Where a flood may leave the door.
  std::vector<Where> stays;
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
  *out << screen.name;
}

const std::vector<Step> kToBrowse = {{"\x1b[C\r", InBrowse(1)}};
const std::vector<Step> kToDetail = {{"\x1b[C\r", InBrowse(1)},
                                     {"\r", InDetail(1)}};
const std::vector<Step> kToName = {{"\x1b[C\x1b[C\r", InField(0)}};
const std::vector<Step> kToNumber = {{"\x1b[C\x1b[C\r", InField(0)},
                                     {"Hostile Board\r", InField(1)}};
const std::vector<Step> kToQuestion = {{"\x1b[C\x1b[C\r", InField(0)},
                                       {"Hostile Board\r", InField(1)},
                                       {"\x1b", AtQuestion()}};

const ScreenCase kScreens[] = {
    {.name = "Menu",
     .path = {},
     .alphabet = kMenuBytes,
     .most = 64 << 10,
     .stays = {Where::kMenu}},
    {.name = "Browse",
     .path = kToBrowse,
     .alphabet = kBrowseBytes,
     .most = 64 << 10,
     .stays = {Where::kBrowse}},
    {.name = "DetailView",
     .path = kToDetail,
     .alphabet = kDetailBytes,
     .most = 24 << 10,
     .stays = {Where::kBrowse, Where::kDetail}},
    {.name = "TextField",
     .path = kToName,
     .alphabet = kTextBytes,
     .most = 48 << 10,
     .stays = {Where::kField}},
    {.name = "PhoneField",
     .path = kToNumber,
     .alphabet = kPhoneBytes,
     .most = 48 << 10,
     .stays = {Where::kField}},
    {.name = "GiveUpQuestion",
     .path = kToQuestion,
     .alphabet = kQuestionBytes,
     .most = 32 << 10,
     .stays = {Where::kField, Where::kPrompt}},
};

class HostileCaller : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(HostileCaller, StaysOnTheScreenAndStillAnswers) {
  const ScreenCase& screen = GetParam();
  SCOPED_TRACE(SeedNote());
  FloodMaker maker(SeedFor(screen.name));
  HostileVisit visit;
  const Layout& layout = visit.layout();
  const std::string seedRecord = visit.ListRecord();
  ASSERT_EQ(visit.WaitToSee(StateIs(layout, visit.ListFile(), AtMenu(1))), "");
  for (const Step& step : screen.path) {
    ASSERT_EQ(visit.Type(step.keys), Sent::kAll);
    ASSERT_EQ(visit.WaitToSee(StateIs(layout, visit.ListFile(), step.then)),
              "");
  }
  // The field of the form the path ends in (the one the give-up question
  // belongs to), if any.
  int field = -1;
  for (const Step& step : screen.path)
    if (step.then.where == Where::kField) field = step.then.index;

  auto deadline = SteadyClock::now() + TimePerScreen();
  int rounds = 0;
  std::uint64_t sentBytes = 0;
  do {
    ++rounds;
    SCOPED_TRACE("round " + std::to_string(rounds));
    Flood flood = maker.Make(screen.alphabet,
                             static_cast<std::size_t>(
                                 maker.Between(screen.most / 4, screen.most)));
    sentBytes += flood.bytes.size();
    SCOPED_TRACE(TailOf(flood));
    ASSERT_EQ(visit.Send(flood), Sent::kAll)
        << visit.DescribeDoor() << "\n"
        << visit.Pictures();
    ASSERT_TRUE(visit.Settle()) << "the door never stopped writing";
    ASSERT_EQ(visit.Report(), "");

    State state = visit.Observe();
    ASSERT_NE(std::find(screen.stays.begin(), screen.stays.end(), state.where),
              screen.stays.end())
        << "the door stands " << Describe(state) << "\n"
        << visit.Pictures();
    if (state.where == Where::kField) {
      EXPECT_EQ(state.index, field);
      EXPECT_EQ(FieldCellFaults(visit.caller().screen(), layout, state.index),
                "");
    }
    EXPECT_EQ(visit.ListRecord(), seedRecord) << "the list file changed";

    Probe probe = ProbeFor(visit, state, field);
    visit.StartMarking();
    ASSERT_EQ(visit.Type(probe.keys), Sent::kAll);
    ASSERT_EQ(visit.WaitToSee(probe.answer), "")
        << "no answer to \"" << Escaped(probe.keys) << "\" "
        << Describe(state);
  } while (SteadyClock::now() < deadline);
  RecordProperty("rounds", rounds);
  RecordProperty("bytes_sent", std::to_string(sentBytes));

  ExpectHangUpEnds(visit);
}

INSTANTIATE_TEST_SUITE_P(AtEveryScreen, HostileCaller,
                         ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return info.param.name; });

// --- the whole form ---

// Each field of the add form gets a flood of its own bytes, one character
// the field takes and an Enter in one of its forms; the board saved is what
// the fields showed, within their rules, and the other fourteen moved up.
TEST(HostileForm, SavesOnlyWhatEachFieldTakes) {
  SCOPED_TRACE(SeedNote());
  FloodMaker maker(SeedFor("WholeForm"));
  HostileVisit visit;
  const Layout& layout = visit.layout();
  ASSERT_EQ(visit.WaitToSee(StateIs(layout, visit.ListFile(), AtMenu(1))), "");

  auto deadline = SteadyClock::now() + TimePerScreen();
  int forms = 0;
  do {
    ++forms;
    SCOPED_TRACE("form " + std::to_string(forms));
    const std::vector<Board> before = visit.Boards();
    // Right twice or left once: the add item, from the quit item.
    ASSERT_EQ(visit.Type(forms % 2 ? "\x1b[C\x1b[C\r" : "\x1b[D\r"),
              Sent::kAll);
    ASSERT_EQ(visit.WaitToSee(FieldStarted(layout, 0)), "");

    std::vector<std::string> shown(9);
    for (int field = 0; field < 9; ++field) {
      SCOPED_TRACE(std::string("the ") + FieldAt(layout, field).name +
                   " field");
      bool phone = IsPhoneField(field);
      Flood flood = maker.Make(phone ? kPhoneBytes : kTextBytes,
                               static_cast<std::size_t>(maker.Between(64, 6000)));
      // After the flood's 255s this character is typed whatever half
      // sequence came before, so the field is not empty.
      flood.Add(phone ? "7" : "Q");
      SCOPED_TRACE(TailOf(flood));
      ASSERT_EQ(visit.Send(flood), Sent::kAll)
          << visit.DescribeDoor() << "\n"
          << visit.Pictures();
      if (field == 8) {
        // The form ends with the Enter and wipes the screen: look first.
        ASSERT_TRUE(visit.Settle());
        ASSERT_EQ(Describe(visit.Observe()), Describe(InField(8)));
        shown[8] = FieldCells(visit.caller().screen(), layout, 8);
      }
      std::string_view enter = maker.OneOf(kEnterForms);
      ASSERT_EQ(visit.Type(enter), Sent::kAll);
      if (field < 8) {
        // The next field starts only once the door has taken every byte.
        ASSERT_EQ(visit.WaitToSee(FieldStarted(layout, field + 1),
                                  kBacklogPatience),
                  "")
            << "no next field after \"" << Escaped(enter) << "\"";
        shown[static_cast<std::size_t>(field)] =
            FieldCells(visit.caller().screen(), layout, field);
      }
      EXPECT_EQ(FieldCellFaults(visit.caller().screen(), layout, field), "");
    }
    ASSERT_EQ(visit.WaitToSee(StateIs(layout, visit.ListFile(), AtMenu(1)),
                              kWipePatience),
              "");

    std::string record = visit.ListRecord();
    ASSERT_EQ(RecordFaults(record), "");
    std::vector<Board> after = BoardsOf(record);
    for (std::size_t entry = 0; entry + 1 < after.size(); ++entry) {
      SCOPED_TRACE("entry " + std::to_string(entry + 1));
      EXPECT_EQ(after[entry], before[entry + 1]);
    }
    for (int field = 0; field < 9; ++field) {
      SCOPED_TRACE(std::string("the saved ") + FieldAt(layout, field).name);
      const std::string& saved = FormText(after.back(), field);
      EXPECT_FALSE(saved.empty());
      // A DEL shows nothing on the caller's terminal, so the cells after it
      // do not line up with the text; only fields without one compare.
      if (saved.find('\x7f') != std::string::npos) continue;
      std::string padded = saved;
      padded.resize(static_cast<std::size_t>(FieldAt(layout, field).capacity),
                    ' ');
      EXPECT_EQ(Escaped(shown[static_cast<std::size_t>(field)]),
                Escaped(padded))
          << "the field showed one text and the door saved another";
    }
  } while (SteadyClock::now() < deadline);
  RecordProperty("forms", forms);

  ExpectHangUpEnds(visit);
}

// --- anywhere ---

// Every byte, from the menu on: the door goes wherever the bytes take it
// and may quit through the menu. A quit is the orderly end (exit code 0,
// both screens emptied by the exit sequence); otherwise the door still
// answers where it stands, and ends at once at the hang-up.
TEST(HostileRoam, GoesAnywhereAndEndsInOrder) {
  SCOPED_TRACE(SeedNote());
  FloodMaker maker(SeedFor("Anywhere"));
  auto deadline = SteadyClock::now() + TimePerScreen();
  int visits = 0;
  int quits = 0;
  do {
    ++visits;
    SCOPED_TRACE("visit " + std::to_string(visits));
    HostileVisit visit;
    const Layout& layout = visit.layout();
    ASSERT_EQ(visit.WaitToSee(StateIs(layout, visit.ListFile(), AtMenu(1))),
              "");
    // From 64 bytes to 16 KiB: a long flood nearly always ends in a quit.
    Flood flood = maker.Make(kAnyBytes, std::size_t{64}
                                            << maker.Between(0, 8));
    SCOPED_TRACE(TailOf(flood));
    Sent sent = visit.Send(flood);
    ASSERT_NE(sent, Sent::kStalled) << visit.Pictures();
    if (visits % 3 == 0 && sent == Sent::kAll) {
      // The caller hangs up while the door still works through the bytes.
      ExpectHangUpEnds(visit);
      continue;
    }
    ASSERT_TRUE(visit.Settle()) << "the door never stopped writing";
    State state = visit.Observe();
    // Quiet on no screen the test knows: the exit sequence, on a machine
    // slow enough to make one of its pauses last the settling time.
    if (state.where == Where::kUnknown && visit.WaitForEnd(kWipePatience))
      state = {Where::kGone, 0};

    if (state.where == Where::kGone) {
      ++quits;
      std::optional<Ending> ending = visit.WaitForEnd(kWipePatience);
      ASSERT_TRUE(ending);
      EXPECT_EQ(ending->Describe(), "exit code 0");
      EXPECT_EQ(visit.Report(), "");
      EXPECT_EQ(EmptyScreen()(visit.caller().screen()), "")
          << visit.caller().screen().Picture();
      EXPECT_EQ(EmptyScreen()(visit.console().screen()), "")
          << visit.console().screen().Picture();
      EXPECT_EQ(RecordFaults(visit.ListRecord()), "");
      continue;
    }
    ASSERT_NE(state.where, Where::kUnknown)
        << "the door stands on no known screen\n"
        << visit.Pictures();
    if (state.where == Where::kField) {
      EXPECT_EQ(FieldCellFaults(visit.caller().screen(), layout, state.index),
                "");
    }
    EXPECT_EQ(RecordFaults(visit.ListRecord()), "");
    Probe probe = ProbeFor(visit, state, -1);
    visit.StartMarking();
    ASSERT_EQ(visit.Type(probe.keys), Sent::kAll);
    ASSERT_EQ(visit.WaitToSee(probe.answer), "")
        << "no answer to \"" << Escaped(probe.keys) << "\" "
        << Describe(state);
    ExpectHangUpEnds(visit);
  } while (SteadyClock::now() < deadline);
  RecordProperty("visits", visits);
  RecordProperty("quits", quits);
}

}  // namespace
}  // namespace e2e::hostile
