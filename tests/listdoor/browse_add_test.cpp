// Whole visits that browse the list, open entries and add boards, on the
// recording fake. Every visit runs from the door's start to the quit, or to
// the stop that ends it early, and is checked as a whole: the console bytes,
// the line bytes, the port's opens and closes, the retraces waited, BBS.DAT
// afterwards and the exit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listdoor/driver.h"
#include "tests/listdoor/door_fixture.h"
#include "testkit/wire_events.h"

namespace doortest {
namespace {

using testkit::Mode;
using platform::FakePlatform;
using platform::PortCall;
using Shape = platform::Console::CursorShape;

// A lone Escape from the caller costs one wait for the rest of a sequence.
constexpr std::uint64_t kEscapeWait = 25;
// The quit: the wipe and the two fades.
constexpr std::uint64_t kExitRetraces = kWipeRetraces + 2 * kFadeRetraces;
// Keys come this far apart, more than any wait between two keys (a wipe, the
// exit sequence, a lone Escape): no key arrives while the door still waits
// for the rest of an Escape sequence.
constexpr std::uint64_t kKeyGap = 1000;
constexpr std::size_t kRecordSize = 2820;

const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

// --- keys ---

using Key = CursorKey;

std::vector<std::string> Args(Mode mode) {
  return {mode == Mode::kLocal ? "!" : "1"};
}

// --- a visit written down key by key ---

// The keys of a visit, each with what the door sends in answer and the
// retraces it waits meanwhile, starting from the screen the door shows
// before its first key.
class Plan {
 public:
  Plan(Mode mode, std::string start) : mode_(mode), shown_(std::move(start)) {}

  void Key(std::string bytes, const std::string& answer,
           std::uint64_t retraces = 0) {
    keys_.push_back({at_ += kKeyGap, std::move(bytes)});
    shown_ += answer;
    retraces_ += retraces;
  }
  // A lone Escape: in a remote run the door waits for the rest of a
  // sequence before it takes it.
  void Escape(const std::string& answer, std::uint64_t retraces = 0) {
    Key(kEscape, answer,
        retraces + (mode_ == Mode::kRemote ? kEscapeWait : 0));
  }
  // A moment after the last key, when the door waits for the next one.
  std::uint64_t NextMoment() const { return at_ + kKeyGap; }

  // Sets the door's arguments and scripts the keys on the mode's side.
  void Script(DoorFixture& door) const {
    door.fake().SetArguments(Args(mode_));
    if (mode_ == Mode::kLocal)
      door.run().Script(keys_, {});
    else
      door.run().Script({}, keys_);
  }
  int Visit(DoorFixture& door) const {
    std::vector<Arrival> none;
    return mode_ == Mode::kLocal ? door.Visit(Args(mode_), keys_, none)
                                 : door.Visit(Args(mode_), none, keys_);
  }

  Mode mode() const { return mode_; }
  const std::string& shown() const { return shown_; }
  std::uint64_t retraces() const { return retraces_; }

 private:
  Mode mode_;
  std::string shown_;
  std::uint64_t retraces_ = 0;
  std::uint64_t at_ = 0;
  std::vector<Arrival> keys_;
};

std::string PortOf(Mode mode) {
  return std::to_string(mode == Mode::kLocal ? testkit::kLocalPort
                                             : testkit::kCallerPort);
}

// How a visit ends: what the console gets after the shown bytes, the port's
// opens and closes, the exit code.
struct Ending {
  std::string consoleOnly;
  std::string portCalls;
  int exitCode;
};
Ending Quit(Mode mode) {
  return {"", "Open(" + PortOf(mode) + ") Close(" + PortOf(mode) + ")", 0};
}
Ending CarrierLost() { return {testkit::kCarrierLost, "Open(1)", 0}; }
Ending RuntimeStop(int code, const std::string& location) {
  return {"Runtime error " + std::to_string(code) + " at " + location + "\r\n",
          "Open(1)", code};
}

// In a remote run the line gets what the console shows except the stop
// messages; in a local run nothing is even handed to the port.
void ExpectVisit(DoorFixture& door, int code, const Plan& plan,
                 const Ending& ending) {
  const FakePlatform& fake = door.fake();
  EXPECT_EQ(code, ending.exitCode);
  EXPECT_WIRE_EQ(fake.console(), plan.shown() + ending.consoleOnly);
  if (plan.mode() == Mode::kRemote) {
    EXPECT_WIRE_EQ(fake.line(), plan.shown());
  } else {
    EXPECT_WIRE_EQ(fake.line(), "");
    EXPECT_EQ(fake.CountPortCalls(PortCall::Kind::kSend), 0u);
  }
  EXPECT_EQ(OpenClose(fake), ending.portCalls);
  EXPECT_EQ(fake.retraces(), plan.retraces());
}

// A list as readable text, so that a difference shows board by board.
std::string ListText(const Boards& boards) {
  std::string out;
  for (const Board& b : boards)
    out += b.name + "|" + b.number + "|" + b.sysop + "|" + b.hours + "|" +
           b.size + "|" + b.info1 + "|" + b.info2 + "|" + b.info3 + "|" +
           b.info4 + "\n";
  return out;
}

void ExpectListFileHolds(DoorFixture& door, const Boards& boards) {
  std::string file = door.ListFile();
  EXPECT_EQ(file.size(), kRecordSize);
  EXPECT_EQ(ListText(BoardsIn(file)), ListText(boards));
}

// The list after an add: the oldest board gone, the new one last.
Boards Added(const Boards& old, const Board& board) {
  Boards out;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i] = old[i + 1];
  out.back() = board;
  return out;
}

// --- what the screens send ---

// The interactive screen with the menu, before the first key.
std::string MenuScreen(DoorFixture& d, const Boards& boards) {
  return d.StartUp() + d.InteractiveScreen(boards) + d.MenuStart();
}

// The menu's highlight moved: the new item highlighted first.
std::string MenuMove(DoorFixture& d, int to, int from) {
  return d.MenuItem(to, true) + d.MenuItem(from, false) + Park();
}

// The browse's bar moved from one row to another.
std::string BarMove(DoorFixture& d, const Boards& boards, int from, int to) {
  return d.PaintRow(boards, from, false) + d.PaintRow(boards, to, true) +
         Park();
}

// Leaving the browse: its item normal, the row normal, the park; then the
// menu starts again.
std::string BrowseLeft(DoorFixture& d, const Boards& boards, int entry) {
  return d.MenuItem(2, false) + d.PaintRow(boards, entry, false) + Park() +
         d.MenuStart();
}

// The detail view of one board, up to its key wait: the nine fields each at
// its place, in the view's order, in the field colours.
std::string Details(DoorFixture& d, const Board& b) {
  const ControlValues& c = d.control();
  auto at = [&](const char* place, const std::string& text) {
    return Cup(c.Number(std::string(place) + "X"),
               c.Number(std::string(place) + "Y")) +
           text;
  };
  return kClear + kEntryScreen +
         ColoredAt(c.Number("viewHeaderX"), c.Number("viewHeaderY"),
                   c.Number("viewHeaderFg"), c.Number("viewHeaderBg"),
                   c.Text("viewHeader")) +
         Color(c.Number("fieldFg"), c.Number("fieldBg")) +
         at("name", b.name) + at("sysop", b.sysop) + at("number", b.number) +
         at("hours", b.hours) + at("size", b.size) + at("info3", b.info3) +
         at("info4", b.info4) + at("info1", b.info1) + at("info2", b.info2) +
         Park();
}

// Back from the detail view: the list screen rebuilt, the browse item
// highlighted, the same entry under the bar.
std::string DetailsLeft(DoorFixture& d, const Boards& boards, int entry) {
  return kClear + kBoardScreen + d.PaintList(boards) + d.MenuItem(1, false) +
         d.MenuItem(2, true) + d.MenuItem(3, false) +
         d.PaintRow(boards, entry, true) + Park();
}

// One field of the add form.
struct FormField {
  const char* place;  // the name its position settings start with
  int maxLength;
  bool phone;  // takes only ( ) * + , - . / and digits; else codes 32-175
  std::string Board::*value;
};
// In the order the caller fills them.
const FormField kForm[] = {
    {"name", 20, false, &Board::name},    {"number", 18, true, &Board::number},
    {"sysop", 20, false, &Board::sysop},  {"hours", 11, false, &Board::hours},
    {"size", 10, false, &Board::size},    {"info3", 25, false, &Board::info3},
    {"info4", 25, false, &Board::info4},  {"info1", 25, false, &Board::info1},
    {"info2", 25, false, &Board::info2},
};
constexpr int kFormFields = 9;

int FieldX(DoorFixture& d, const FormField& f) {
  return d.control().Number(std::string(f.place) + "X");
}
int FieldY(DoorFixture& d, const FormField& f) {
  return d.control().Number(std::string(f.place) + "Y");
}

// The add form's screen and heading.
std::string FormOpening(DoorFixture& d) {
  const ControlValues& c = d.control();
  return kClear + kEntryScreen +
         ColoredAt(c.Number("addHeaderX"), c.Number("addHeaderY"),
                   c.Number("addHeaderFg"), c.Number("addHeaderBg"),
                   c.Text("addHeader"));
}

// One attempt at a field, up to its first key: the question's area blanked
// cell by cell (the prompt's length and one more), the field colours, the
// empty field drawn and the cursor on its first cell.
std::string Attempt(DoorFixture& d, const FormField& f) {
  const ControlValues& c = d.control();
  std::string out;
  std::size_t cells = c.Text("abortPrompt").size() + 1;
  for (std::size_t i = 0; i < cells; ++i)
    out += ColoredAt(c.Number("abortX") + static_cast<int>(i),
                     c.Number("abortY"), c.Number("abortFg"),
                     c.Number("abortBg"), " ");
  int x = FieldX(d, f);
  int y = FieldY(d, f);
  return out + Color(c.Number("fieldFg"), c.Number("fieldBg")) + Cup(x, y) +
         std::string(static_cast<std::size_t>(f.maxLength), ' ') + Cup(x, y);
}

bool Takes(const FormField& f, unsigned char c) {
  return f.phone ? (c >= 40 && c <= 57) : (c >= 32 && c <= 175);
}

// What typing plain keys into an empty field in insert mode sends. A key the
// field takes goes to the cursor's cell and the cursor moves on, staying on
// the last cell once the field is full; with the field full such a key is
// refused but the cursor is set again. A key the field does not take sends
// nothing. *held gets the text the field then holds.
std::string Typing(DoorFixture& d, const FormField& f, std::string_view keys,
                   std::string* held) {
  int x = FieldX(d, f);
  int y = FieldY(d, f);
  std::string out;
  held->clear();
  int p = 0;
  for (char key : keys) {
    if (!Takes(f, static_cast<unsigned char>(key))) continue;
    if (static_cast<int>(held->size()) < f.maxLength) {
      out += Cup(x + p, y) + key;
      *held += key;
      ++p;
    }
    if (p > f.maxLength - 1) p = f.maxLength - 1;
    out += Cup(x + p, y);
  }
  return out;
}

std::string Prompt(DoorFixture& d) {
  const ControlValues& c = d.control();
  return ColoredAt(c.Number("abortX"), c.Number("abortY"), c.Number("abortFg"),
                   c.Number("abortBg"), c.Text("abortPrompt"));
}

// The end of the form, stored or abandoned: the wipe, the list screen from
// the file, the add item highlighted; then the menu starts again.
std::string FormEnding(DoorFixture& d, const Boards& boards) {
  return Wipe() + kBoardScreen + d.PaintList(boards) + d.MenuItem(1, false) +
         d.MenuItem(2, false) + d.MenuItem(3, true) + d.MenuStart();
}

// From the menu's start to the first field of the add form.
void OpenAddForm(Plan& plan, DoorFixture& d) {
  plan.Key(Press(Key::kRight, plan.mode()), MenuMove(d, 2, 1));
  plan.Key(Press(Key::kRight, plan.mode()), MenuMove(d, 3, 2));
  plan.Key(kEnter, FormOpening(d) + Attempt(d, kForm[0]));
}

// From the menu's start to the browse's first key.
void OpenBrowse(Plan& plan, DoorFixture& d, const Boards& boards) {
  plan.Key(Press(Key::kRight, plan.mode()), MenuMove(d, 2, 1));
  plan.Key(kEnter, d.PaintRow(boards, 1, true));
}

// Fills the nine fields, each typed and closed with Enter, all in one go.
// The last Enter's answer is left to the caller: after it the door saves.
// Returns the number of keys the field editor read.
std::size_t FillForm(Plan& plan, DoorFixture& d,
                     const std::vector<std::string>& keys,
                     const std::string& afterSave,
                     std::uint64_t retracesAfterSave, Board* typed) {
  std::size_t editorKeys = 0;
  for (int i = 0; i < kFormFields; ++i) {
    const FormField& f = kForm[i];
    const std::string& k = keys[static_cast<std::size_t>(i)];
    std::string answer = Typing(d, f, k, &((*typed).*f.value));
    bool last = i + 1 == kFormFields;
    answer += last ? afterSave : Attempt(d, kForm[i + 1]);
    plan.Key(k + kEnter, answer, last ? retracesAfterSave : 0);
    editorKeys += k.size() + 1;
  }
  return editorKeys;
}

// --- completed adds ---

struct AddCase {
  const char* name;
  Mode mode;
  bool listThere;  // else there is no BBS.DAT and the door makes one
  std::vector<std::string> keys;  // typed into the nine fields, form order
  Board stored;                   // what the new board then holds
};

void ExpectCompletedAdd(const AddCase& c) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(c.keys.size(), static_cast<std::size_t>(kFormFields));
  DoorFixture door;
  Boards old = c.listThere ? NumberedBoards() : PlaceholderBoards();
  if (c.listThere) door.WriteList(old);
  Boards added = Added(old, c.stored);

  Plan plan(c.mode, MenuScreen(door, old));
  OpenAddForm(plan, door);
  Board typed;
  std::size_t editorKeys = FillForm(plan, door, c.keys,
                                    FormEnding(door, added), kWipeRetraces,
                                    &typed);
  plan.Key(kEnter, door.ExitSequence(), kExitRetraces);
  // The cases spell out what the fields keep; the typing model agrees.
  ASSERT_EQ(ListText({typed}), ListText({c.stored}));

  int code = plan.Visit(door);

  ExpectVisit(door, code, plan, Quit(c.mode));
  ExpectListFileHolds(door, added);
  // One insert cursor set before every key the field editor read.
  EXPECT_EQ(door.fake().cursorShapes(),
            std::vector<Shape>(editorKeys, Shape::kInsert));
}

// The typical visit: the caller moves to the add item with two cursor-right
// sequences, fills the nine fields and quits; the new board goes last, the
// oldest drops off the file.
TEST(AddVisit, CompletedFormSavesTheBoardLastAndDropsTheOldest) {
  const Board typical = {"Night Owl BBS", "555-010-2030", "Sam Sysop",
                         "22:00-06:00",   "1200 MB",      "Files and doors",
                         "Since 1994",    "FidoNet 2:250/1", "ANSI only"};
  const std::vector<std::string> typicalKeys = {
      "Night Owl BBS",   "555-010-2030", "Sam Sysop",
      "22:00-06:00",     "1200 MB",      "FidoNet 2:250/1",
      "ANSI only",       "Files and doors", "Since 1994"};
  const AddCase cases[] = {
      {"remote, the door makes BBS.DAT at the start", Mode::kRemote, false,
       typicalKeys, typical},
      {"remote, a list of real boards", Mode::kRemote, true, typicalKeys,
       typical},
      {"local, a list of real boards", Mode::kLocal, true, typicalKeys,
       typical},
      // Fields typed to their full length and beyond, one character long, a
      // code page 437 character at the top of the allowed range and the
      // first one above it.
      {"remote, fields at their limits", Mode::kRemote, true,
       {"A twenty char name!!?", "+49 (30) 1234-5678/9 0", "x", "24h",
        "\xAF\xB0", "Twenty-five characters ok!", "~", "Info one", "Info two"},
       {"A twenty char name!!", "+49(30)1234-5678/9", "x", "24h", "\xAF",
        "Info one", "Info two", "Twenty-five characters ok", "~"}},
      {"local, fields at their limits", Mode::kLocal, true,
       {"A twenty char name!!?", "+49 (30) 1234-5678/9 0", "x", "24h",
        "\xAF\xB0", "Twenty-five characters ok!", "~", "Info one", "Info two"},
       {"A twenty char name!!", "+49(30)1234-5678/9", "x", "24h", "\xAF",
        "Info one", "Info two", "Twenty-five characters ok", "~"}},
  };
  for (const AddCase& c : cases) ExpectCompletedAdd(c);
}

// Letters, blanks and the codes next to the phone characters send nothing
// in the number field and are not kept; ( ) * + , - . / and digits are.
TEST(AddVisit, NumberFieldTakesOnlyDigitsAndPhonePunctuation) {
  auto board = [](std::string number) {
    return Board{"Board", std::move(number), "Sysop", "24h", "1 GB",
                 "i1",    "i2",              "i3",    "i4"};
  };
  auto keys = [](std::string number) {
    return std::vector<std::string>{"Board", std::move(number), "Sysop",
                                    "24h",   "1 GB", "i3", "i4", "i1", "i2"};
  };
  const AddCase cases[] = {
      {"letters and blanks between digits", Mode::kRemote, true,
       keys("Tel: (0)30-12 34 ext. 5"), board("(0)30-1234.5")},
      {"every phone character, letters around them", Mode::kRemote, true,
       keys("ABC()*+,-./0123456789xyz"), board("()*+,-./0123456789")},
      {"the codes just outside the range", Mode::kRemote, true,
       keys("'0:;9&"), board("09")},
      {"local: letters between digits", Mode::kLocal, true,
       keys("555 CALL NOW 0100"), board("5550100")},
  };
  for (const AddCase& c : cases) ExpectCompletedAdd(c);
}

// --- abandoned adds ---

// One attempt at a field: the keys typed, then Escape or Enter; when the
// question follows (Escape, or Enter on an empty field), the answer.
struct AttemptStep {
  int field;  // index into kForm
  std::string typed;
  bool escape;
  std::string answer;  // "" when no question follows
};

struct AbandonCase {
  const char* name;
  Mode mode;
  std::optional<std::string> abortPrompt;  // else the fixture's
  std::vector<AttemptStep> steps;          // the last one gives up
};

bool GivesUp(const std::string& answer) {
  return answer == "y" || answer == "Y";
}

// Giving up writes nothing; a new attempt starts from an empty field.
TEST(AddVisit, AbandonedFormWritesNothingAndShowsTheListAsBefore) {
  const std::string up = Press(Key::kUp, Mode::kRemote);
  const AbandonCase cases[] = {
      {"Escape in the first field, y", Mode::kRemote, std::nullopt,
       {{0, "", true, "y"}}},
      {"Escape in the first field, Y", Mode::kRemote, std::nullopt,
       {{0, "", true, "Y"}}},
      {"local: Escape in the first field, y", Mode::kLocal, std::nullopt,
       {{0, "", true, "y"}}},
      {"typed, Escape, N: the field again from empty; then Escape, Y",
       Mode::kRemote, std::nullopt,
       {{0, "Night", true, "N"}, {0, "", true, "Y"}}},
      {"Enter on an empty field asks too; Enter answers, then y",
       Mode::kRemote, std::nullopt,
       {{0, "", false, "\r"}, {0, "", true, "y"}}},
      {"answers other than y: n, a blank, Escape, a cursor key",
       Mode::kRemote, std::nullopt,
       {{0, "", true, "n"},
        {0, "ab", true, " "},
        {0, "", false, kEscape},
        {0, "", true, up},
        {0, "", true, "Y"}}},
      {"local: typed, Escape, N, then Enter on empty, Y", Mode::kLocal,
       std::nullopt, {{0, "Night", true, "N"}, {0, "", false, "Y"}}},
      {"given up at the third field after two were filled", Mode::kRemote,
       std::nullopt,
       {{0, "Night Owl", false, ""},
        {1, "5550100", false, ""},
        {2, "Sam", true, "n"},
        {2, "", true, "y"}}},
      {"given up at the last field", Mode::kRemote, std::nullopt,
       {{0, "a", false, ""},
        {1, "1", false, ""},
        {2, "c", false, ""},
        {3, "d", false, ""},
        {4, "e", false, ""},
        {5, "f", false, ""},
        {6, "g", false, ""},
        {7, "h", false, ""},
        {8, "i", true, "y"}}},
      // An empty question still has its one cell blanked.
      {"an empty question text", Mode::kRemote, std::string(),
       {{0, "", true, "n"}, {0, "", true, "y"}}},
  };
  for (const AbandonCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    if (c.abortPrompt) {
      door.control().Set("abortPrompt", *c.abortPrompt);
      door.WriteDoorFiles();
    }
    const Boards boards = NumberedBoards();
    door.WriteList(boards);
    const std::string before = door.ListFile();

    Plan plan(c.mode, MenuScreen(door, boards));
    OpenAddForm(plan, door);
    std::size_t editorKeys = 0;
    for (const AttemptStep& step : c.steps) {
      const FormField& f = kForm[step.field];
      std::string held;
      std::string typing = Typing(door, f, step.typed, &held);
      editorKeys += step.typed.size() + 1;
      bool asked = step.escape || held.empty();
      ASSERT_EQ(asked, !step.answer.empty());
      std::string after =
          asked ? Prompt(door) : Attempt(door, kForm[step.field + 1]);
      if (step.escape) {
        if (!step.typed.empty()) plan.Key(step.typed, typing);
        plan.Escape(after);
      } else {
        plan.Key(step.typed + kEnter, typing + after);
      }
      if (!asked) continue;
      if (GivesUp(step.answer)) {
        plan.Key(step.answer, FormEnding(door, boards), kWipeRetraces);
      } else if (step.answer == kEscape) {
        plan.Escape(Attempt(door, f));
      } else {
        plan.Key(step.answer, Attempt(door, f));
      }
    }
    ASSERT_TRUE(GivesUp(c.steps.back().answer));
    plan.Key(kEnter, door.ExitSequence(), kExitRetraces);

    int code = plan.Visit(door);

    ExpectVisit(door, code, plan, Quit(c.mode));
    EXPECT_EQ(door.ListFile(), before);
    EXPECT_EQ(door.fake().cursorShapes(),
              std::vector<Shape>(editorKeys, Shape::kInsert));
  }
}

// --- the browse and the detail view ---

// A key of the browse and what it draws.
struct BrowseStep {
  std::string key;
  std::string draws;
  bool loneEscape = false;  // waits for the rest of a sequence when remote
};

struct BrowseCase {
  const char* name;
  Mode mode;
  std::vector<BrowseStep> steps;  // after the bar stands on entry 1
  int leftOn;                     // the entry under the bar at the Escape
};

TEST(BrowseVisit, BarWrapsDetailsOpenAndEscapeLeaves) {
  DoorFixture d;  // for the expected bytes
  const Boards b = NumberedBoards();
  auto details = [&](int entry) {
    return Details(d, b[static_cast<std::size_t>(entry - 1)]);
  };
  auto back = [&](int entry) { return DetailsLeft(d, b, entry); };
  const Mode R = Mode::kRemote;
  const Mode L = Mode::kLocal;
  // Up wraps to entry 15, which is opened twice, then down wraps to 1.
  auto openTwice = [&](Mode m) {
    return std::vector<BrowseStep>{
        {Press(Key::kUp, m), BarMove(d, b, 1, 15)},
        {kEnter, details(15)},
        {" ", back(15)},
        {kEnter, details(15)},
        {"x", back(15)},
        {Press(Key::kDown, m), BarMove(d, b, 15, 1)}};
  };
  const BrowseCase cases[] = {
      {"Escape at once", R, {}, 1},
      {"local: Escape at once", L, {}, 1},
      {"up on entry 1 wraps to 15, down on 15 to 1", R,
       {{Press(Key::kUp, R), BarMove(d, b, 1, 15)},
        {Press(Key::kDown, R), BarMove(d, b, 15, 1)}},
       1},
      {"down, down, up", R,
       {{Press(Key::kDown, R), BarMove(d, b, 1, 2)},
        {Press(Key::kDown, R), BarMove(d, b, 2, 3)},
        {Press(Key::kUp, R), BarMove(d, b, 3, 2)}},
       2},
      {"entry 15 opened twice, then down wraps to 1", R, openTwice(R), 1},
      {"local: entry 15 opened twice, then down wraps to 1", L, openTwice(L),
       1},
      // Any key ends the detail view, Escape and a cursor key included;
      // neither leaves the browse nor moves the bar.
      {"Escape and a cursor key as the detail view's key", R,
       {{Press(Key::kDown, R), BarMove(d, b, 1, 2)},
        {kEnter, details(2)},
        {kEscape, back(2), true},
        {kEnter, details(2)},
        {Press(Key::kDown, R), back(2)}},
       2},
      {"keys the browse does not use draw nothing", R,
       {{Press(Key::kLeft, R), ""},
        {Press(Key::kRight, R), ""},
        {Press(Key::kHome, R), ""},
        {Press(Key::kUnknown, R), ""},
        {"a", ""},
        {" ", ""},
        {Press(Key::kDown, R), BarMove(d, b, 1, 2)}},
       2},
  };
  for (const BrowseCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    door.WriteList(b);

    Plan plan(c.mode, MenuScreen(door, b));
    OpenBrowse(plan, door, b);
    for (const BrowseStep& step : c.steps) {
      if (step.loneEscape)
        plan.Escape(step.draws);
      else
        plan.Key(step.key, step.draws);
    }
    plan.Escape(BrowseLeft(door, b, c.leftOn));
    plan.Key(kEnter, door.ExitSequence(), kExitRetraces);

    int code = plan.Visit(door);

    ExpectVisit(door, code, plan, Quit(c.mode));
    EXPECT_EQ(door.ListFile(), Record(b));
    EXPECT_TRUE(door.fake().cursorShapes().empty());
  }
}

// The caller's line of the fake, with one addition: when the caller's
// Enter number `enters` is taken, another node's save lands in BBS.DAT.
class AnotherNodeSaves : public platform::SerialPortOver {
 public:
  AnotherNodeSaves(platform::SerialPort& inner, int enters,
                   std::function<void()> save)
      : SerialPortOver(inner), enters_(enters), save_(std::move(save)) {}
  std::uint8_t Receive(std::uint16_t port) override {
    std::uint8_t byte = inner_.Receive(port);
    if (byte == '\r' && --enters_ == 0) save_();
    return byte;
  }

 private:
  int enters_;
  std::function<void()> save_;
};

// The bar repaints rows from the list as last painted; the detail view reads
// the file afresh, and so does the list screen rebuilt after it.
TEST(BrowseVisit, DetailViewReadsTheFileAfresh) {
  DoorFixture door;
  const Boards painted = NumberedBoards();
  door.WriteList(painted);
  Boards saved = painted;
  saved[0].name = "Renamed 1";
  saved[1] = {"Other 2",  "555-0202", "Other sysop", "01:00-02:00", "2 GB",
              "Other i1", "Other i2", "Other i3",    "Other i4"};

  // The save lands when the menu's Enter, which chooses the browse, is taken.
  Plan plan(Mode::kRemote, MenuScreen(door, painted));
  OpenBrowse(plan, door, painted);
  plan.Key(Press(Key::kDown, Mode::kRemote), BarMove(door, painted, 1, 2));
  plan.Key(kEnter, Details(door, saved[1]));
  plan.Key(" ", DetailsLeft(door, saved, 2));
  plan.Key(Press(Key::kUp, Mode::kRemote), BarMove(door, saved, 2, 1));
  plan.Escape(BrowseLeft(door, saved, 1));
  plan.Key(kEnter, door.ExitSequence(), kExitRetraces);

  plan.Script(door);
  AnotherNodeSaves line(door.fake().platform().serial, 1,
                        [&] { door.WriteList(saved); });
  platform::Platform os = testkit::WithSerial(door.fake(), line);
  int code =
      door.run().RunOn(os, [](doorkit::Kit& kit) { listdoor::RunDoor(kit); });

  ExpectVisit(door, code, plan, Quit(Mode::kRemote));
  EXPECT_EQ(door.ListFile(), Record(saved));
}

// --- visits that end early ---

// The caller hangs up while the door waits for a key: the next poll ends the
// run with the message on the console alone, the port left open and BBS.DAT
// as it was, whatever the add form held in memory.
TEST(BrowseAddVisit, CarrierDropWhileTheDoorWaits) {
  struct Case {
    const char* name;
    std::function<void(Plan&, DoorFixture&, const Boards&)> keys;
  };
  const Mode R = Mode::kRemote;
  const Case cases[] = {
      {"in the browse",
       [](Plan& p, DoorFixture& d, const Boards& b) { OpenBrowse(p, d, b); }},
      {"in the browse after a move",
       [](Plan& p, DoorFixture& d, const Boards& b) {
         OpenBrowse(p, d, b);
         p.Key(Press(Key::kUp, Mode::kRemote), BarMove(d, b, 1, 15));
       }},
      {"in the detail view",
       [](Plan& p, DoorFixture& d, const Boards& b) {
         OpenBrowse(p, d, b);
         p.Key(kEnter, Details(d, b[0]));
       }},
      {"in the field editor, first field",
       [](Plan& p, DoorFixture& d, const Boards&) {
         OpenAddForm(p, d);
         std::string held;
         p.Key("Nig", Typing(d, kForm[0], "Nig", &held));
       }},
      {"in the field editor after two fields were filled",
       [](Plan& p, DoorFixture& d, const Boards&) {
         OpenAddForm(p, d);
         std::string held;
         p.Key("Night Owl\r",
               Typing(d, kForm[0], "Night Owl", &held) + Attempt(d, kForm[1]));
         p.Key("5550100\r",
               Typing(d, kForm[1], "5550100", &held) + Attempt(d, kForm[2]));
       }},
      {"at the question after Escape",
       [](Plan& p, DoorFixture& d, const Boards&) {
         OpenAddForm(p, d);
         p.Escape(Prompt(d));
       }},
      {"at the question after Enter on an empty field",
       [](Plan& p, DoorFixture& d, const Boards&) {
         OpenAddForm(p, d);
         p.Key(kEnter, Prompt(d));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    const Boards boards = NumberedBoards();
    door.WriteList(boards);
    const std::string before = door.ListFile();
    Plan plan(R, MenuScreen(door, boards));
    c.keys(plan, door, boards);
    door.fake().DropCarrierAt(plan.NextMoment());

    int code = plan.Visit(door);

    ExpectVisit(door, code, plan, CarrierLost());
    EXPECT_EQ(door.ListFile(), before);
  }
}

// The save of a completed form fails: the run-time error stop on the
// console alone, its code as the exit code, the port left open.
TEST(AddVisit, FailingSaveIsTheRuntimeErrorStop) {
  using Call = FakePlatform::FileCall;
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> fail;
    platform::ErrorCode code;
    const char* operation;  // how the report names what failed
    bool written;           // whether the new list reached the file
  };
  using platform::kAccessDenied;
  using platform::kDiskWriteError;
  const Case cases[] = {
      {.name = "the write fails",
       .fail =
           [](FakePlatform& f) {
             f.FailFileCall(Call::kReplace, "BBS.DAT", kDiskWriteError);
           },
       .code = kDiskWriteError, .operation = "write to", .written = false},
      {.name = "the disk is full",
       .fail = [](FakePlatform& f) { f.ShortWrite("BBS.DAT", 100); },
       .code = kDiskWriteError, .operation = "write to", .written = false},
      // The door's start opened the file twice (the check that it exists,
      // the list's load); the save's open is the third.
      {.name = "the file cannot be opened any more",
       .fail =
           [](FakePlatform& f) {
             f.FailFileCall(Call::kOpen, "BBS.DAT", kAccessDenied, 2);
           },
       .code = kAccessDenied, .operation = "open of", .written = false},
      {.name = "the close after the write fails",
       .fail =
           [](FakePlatform& f) {
             f.FailFileCall(Call::kClose, "BBS.DAT", kAccessDenied, 2);
           },
       .code = kAccessDenied, .operation = "close of", .written = true},
  };
  const Board board = {"Night Owl BBS", "5550100", "Sam", "24h", "1 GB",
                       "i1",            "i2",      "i3",  "i4"};
  const std::vector<std::string> keys = {"Night Owl BBS", "5550100", "Sam",
                                         "24h",           "1 GB",    "i3",
                                         "i4",            "i1",      "i2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    const Boards boards = NumberedBoards();
    door.WriteList(boards);
    const std::string before = door.ListFile();
    c.fail(door.fake());

    Plan plan(Mode::kRemote, MenuScreen(door, boards));
    OpenAddForm(plan, door);
    Board typed;
    FillForm(plan, door, keys, "", 0, &typed);

    int code = plan.Visit(door);

    std::string file = door.run().dir().DosName("") + "BBS.DAT";
    ExpectVisit(door, code, plan,
                RuntimeStop(c.code, std::string(c.operation) + " " + file));
    if (c.written)
      ExpectListFileHolds(door, Added(boards, board));
    else
      EXPECT_EQ(door.ListFile(), before);
  }
}

}  // namespace
}  // namespace doortest
