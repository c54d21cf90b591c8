// Whole visits of the door on the recording fake: the choice of mode, the
// bulletin, the menu, the quit path and the ways a visit ends early.
//
// Every visit is checked as a whole: the console bytes, the line bytes, the
// port's opens and closes, the retraces waited, BBS.DAT afterwards and the
// exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/listdoor/door_fixture.h"
#include "testkit/wire_events.h"

namespace doortest {
namespace {

using testkit::Mode;
using platform::FakePlatform;
using platform::PortCall;

constexpr std::size_t kTextCapacity = 255;
// The bulletin's footer is centred on this row between columns 1 and 80.
constexpr int kFooterRow = 23;

// --- small helpers of these visits ---

std::string Opened(Mode mode) {
  return mode == Mode::kLocal ? "Open(3)" : "Open(1)";
}
std::string OpenedAndClosed(Mode mode) {
  return mode == Mode::kLocal ? "Open(3) Close(3)" : "Open(1) Close(1)";
}

// A text of the given length made of the seed over and over, so that where
// a cut falls shows in the bytes.
std::string Repeat(std::string_view seed, std::size_t length) {
  std::string out;
  while (out.size() < length) out += seed;
  out.resize(length);
  return out;
}

std::string CutToCapacity(std::string text) {
  if (text.size() > kTextCapacity) text.resize(kTextCapacity);
  return text;
}

// Keys at moments 100, 200, ... on the side of the mode: far enough apart
// that the caller's lone Escape (25 retraces of waiting for the rest of a
// sequence) has passed before the next key comes.
std::vector<Arrival> KeysAt(const std::vector<std::string>& keys) {
  std::vector<Arrival> out;
  std::uint64_t at = 0;
  for (const std::string& key : keys) out.push_back({at += 100, key});
  return out;
}

int VisitWithKeys(DoorFixture& door, const std::vector<std::string>& args,
                  Mode mode, const std::vector<std::string>& keys) {
  std::vector<Arrival> scripted = KeysAt(keys);
  if (mode == Mode::kLocal) return door.Visit(args, scripted, {});
  return door.Visit(args, {}, scripted);
}

// What a visit is expected to leave behind. In a remote run the line gets
// exactly what both sides were shown; in a local run the line gets nothing
// and nothing is even handed to the port.
struct Expected {
  Mode mode;
  std::string shown;          // on the console and, remote, on the line
  std::string consoleOnly;    // the stop message after it, console only
  std::string portCalls;      // the opens and closes
  std::uint64_t retraces;
  int exitCode;
};

void ExpectVisit(DoorFixture& door, int code, const Expected& want) {
  const FakePlatform& fake = door.fake();
  EXPECT_EQ(code, want.exitCode);
  EXPECT_WIRE_EQ(fake.console(), want.shown + want.consoleOnly);
  if (want.mode == Mode::kRemote) {
    EXPECT_WIRE_EQ(fake.line(), want.shown);
  } else {
    EXPECT_WIRE_EQ(fake.line(), "");
    EXPECT_EQ(fake.CountPortCalls(PortCall::Kind::kSend), 0u);
  }
  EXPECT_EQ(OpenClose(fake), want.portCalls);
  EXPECT_EQ(fake.retraces(), want.retraces);
}

// --- the bulletin, written down from its layout ---

// The bulletin's painter: per row one colour, then the four fields, each
// over its own run of blanks (19, 19, 16, 11) at +0, +21, +42 and +61 from
// bulletinX; the row counts as a byte. Then the footer, centred.
std::string BulletinPaint(DoorFixture& door, const Boards& boards) {
  const ControlValues& c = door.control();
  int x = c.Number("bulletinX");
  std::uint8_t row = static_cast<std::uint8_t>(c.Number("bulletinY"));
  auto blanked = [&](int column, std::size_t blanks, const std::string& text) {
    return Cup(column, row) + std::string(blanks, ' ') + Cup(column, row) +
           text;
  };
  std::string out;
  for (const Board& b : boards) {
    out += Color(c.Number("bulletinFg"), c.Number("bulletinBg"));
    out += blanked(x, 19, b.name);
    out += blanked(x + 21, 19, b.sysop);
    out += blanked(x + 42, 16, b.number);
    out += blanked(x + 61, 11, b.hours);
    ++row;
  }
  const std::string& footer = c.Text("bulletinFooter");
  int footerColumn = 40 - static_cast<int>(footer.size()) / 2;
  out += Color(c.Number("bulletinFooterFg"), c.Number("bulletinFooterBg"));
  return out + Cup(footerColumn, kFooterRow) + footer;
}

// The bulletin screen as it stands during the key wait.
std::string BulletinScreen(DoorFixture& door, const Boards& boards) {
  return door.StartUp() + kClear + kListScreen + BulletinPaint(door, boards);
}

// A whole bulletin visit: after the key the wipe and the first exit credit
// alone, faded on row 1, then white on black.
std::string BulletinVisit(DoorFixture& door, const Boards& boards) {
  const Credits& credits = door.credits();
  return BulletinScreen(door, boards) + Wipe() +
         Fade(1, 1, credits.prefix + credits.first) + Color(15, 0);
}

// The interactive screen with the menu, before the first key.
std::string MenuScreen(const DoorFixture& door, const Boards& boards) {
  return door.StartUp() + door.InteractiveScreen(boards) + door.MenuStart();
}

// A list whose fields run past their blank runs, and some empty ones.
Boards LongBoards() {
  Boards boards = NumberedBoards();
  boards[2].name = "A twenty char name!!";
  boards[2].sysop = "Sysop of twenty chr.";
  boards[2].number = "+1 555 0100 203040";
  boards[6].sysop = "";
  boards[6].hours = "";
  boards[14].name = "";
  return boards;
}

TEST(BulletinVisit, PaintsTheListWaitsAndFadesTheFirstCredit) {
  ASSERT_EQ(LongBoards()[2].name.size(), 20u);
  ASSERT_EQ(LongBoards()[2].sysop.size(), 20u);
  ASSERT_EQ(LongBoards()[2].number.size(), 18u);
  struct Case {
    const char* name;
    Mode mode;
    bool listExists;  // else BBS.DAT is missing and made with placeholders
    int bulletinX;
    int bulletinY;
    const char* footer;  // nullptr: the fixture's
  };
  const Case cases[] = {
      {"remote, no BBS.DAT yet", Mode::kRemote, false, 2, 4, nullptr},
      {"local, no BBS.DAT yet", Mode::kLocal, false, 2, 4, nullptr},
      {"remote, boards with long and empty fields", Mode::kRemote, true, 2, 4,
       nullptr},
      {"local, boards with long and empty fields", Mode::kLocal, true, 1, 5,
       nullptr},
      // 19 + 61 is column 80, to which the cursor does not go: the hours
      // follow the number where the cursor stands.
      {"hours column beyond 79, odd footer", Mode::kRemote, true, 19, 10,
       "Hit any key"},
      // 240 + 21 is 261, not 5: no column of a row is ever reached.
      {"column sums are not cut to a byte", Mode::kRemote, true, 240, 4,
       nullptr},
      // Rows 250 to 255 are refused, then the byte wraps to rows 0 to 8.
      {"row counter wraps as a byte", Mode::kRemote, true, 1, 250, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    door.control().Set("bulletinX", c.bulletinX);
    door.control().Set("bulletinY", c.bulletinY);
    if (c.footer != nullptr) door.control().Set("bulletinFooter", c.footer);
    door.WriteDoorFiles();
    Boards boards = c.listExists ? LongBoards() : PlaceholderBoards();
    if (c.listExists) door.WriteList(boards);

    std::vector<std::string> args = {c.mode == Mode::kLocal ? "!" : "1",
                                     "/list"};
    int code = VisitWithKeys(door, args, c.mode, {"x"});

    ExpectVisit(door, code,
                {c.mode, BulletinVisit(door, boards), "",
                 OpenedAndClosed(c.mode), kWipeRetraces + kFadeRetraces, 0});
    EXPECT_EQ(door.ListFile(), Record(boards));
  }
}

// The second argument alone, byte for byte, picks the bulletin.
TEST(DoorVisit, SecondArgumentChoosesTheMode) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    bool bulletin;
  };
  const Case cases[] = {
      {{"1", "/list"}, Mode::kRemote, true},
      {{"!", "/list"}, Mode::kLocal, true},
      {{"1", "/list", "more"}, Mode::kRemote, true},
      {{"1", "/LIST"}, Mode::kRemote, false},
      {{"1", "/List"}, Mode::kRemote, false},
      {{"1", "/listx"}, Mode::kRemote, false},
      {{"1", "/lis"}, Mode::kRemote, false},
      {{"1", "list"}, Mode::kRemote, false},
      {{"1"}, Mode::kRemote, false},
      {{"!"}, Mode::kLocal, false},
      {{"1", "more", "/list"}, Mode::kRemote, false},
      // The first argument is the node, never the mode: "/list" is no
      // number, so this is a local interactive run.
      {{"/list"}, Mode::kLocal, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    DoorFixture door;
    // Enter is the bulletin's key, and in the menu it chooses quit.
    int code = VisitWithKeys(door, c.args, c.mode, {"\r"});

    Boards boards = PlaceholderBoards();
    std::string shown =
        c.bulletin ? BulletinVisit(door, boards)
                   : MenuScreen(door, boards) + door.ExitSequence();
    std::uint64_t retraces =
        kWipeRetraces + kFadeRetraces * (c.bulletin ? 1 : 2);
    ExpectVisit(door, code,
                {c.mode, shown, "", OpenedAndClosed(c.mode), retraces, 0});
  }
}

// The ends on the way to the first screen when BBS.DAT is there but cannot
// be read. A list that exists is never made anew.
TEST(DoorVisit, ListFileThatCannotBeRead) {
  enum class List { kBoards, kMissing, kShort };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    List list;
    // The opens of BBS.DAT that succeed before one fails with access
    // denied (the first is EnsureListFile's, the second the load's); -1:
    // none fails.
    int opensBeforeFailure;
    bool bulletin;
    const char* message;  // console only; a run-time error: its start
    bool exact;
    bool portClosed;
    platform::ErrorCode exitCode;  // 0, or the run-time error's code
  };
  using enum List;
  using platform::kAccessDenied;
  using platform::kDiskReadError;
  const Case cases[] = {
      {.name = "bulletin: the load cannot open it",
       .args = {"1", "/list"}, .mode = Mode::kRemote, .list = kBoards,
       .opensBeforeFailure = 1, .bulletin = true,
       .message = "\xFE Can't Locate BBS DataFile\r\n", .exact = true,
       .portClosed = true, .exitCode = 0},
      {.name = "bulletin, local: the load cannot open it",
       .args = {"!", "/list"}, .mode = Mode::kLocal, .list = kBoards,
       .opensBeforeFailure = 1, .bulletin = true,
       .message = "\xFE Can't Locate BBS DataFile\r\n", .exact = true,
       .portClosed = true, .exitCode = 0},
      {.name = "bulletin: made anew, then the load cannot open it",
       .args = {"1", "/list"}, .mode = Mode::kRemote, .list = kMissing,
       .opensBeforeFailure = 1, .bulletin = true,
       .message = "\xFE Can't Locate BBS DataFile\r\n", .exact = true,
       .portClosed = true, .exitCode = 0},
      {.name = "interactive: the list painter cannot open it",
       .args = {"1"}, .mode = Mode::kRemote, .list = kBoards,
       .opensBeforeFailure = 1, .bulletin = false,
       .message = "\xFE BBS Data File Not Found!\r\n", .exact = true,
       .portClosed = true, .exitCode = 0},
      {.name = "interactive, local: the list painter cannot open it",
       .args = {"!"}, .mode = Mode::kLocal, .list = kBoards,
       .opensBeforeFailure = 1, .bulletin = false,
       .message = "\xFE BBS Data File Not Found!\r\n", .exact = true,
       .portClosed = true, .exitCode = 0},
      // An existing list that cannot be opened at all is not truncated:
      // the run-time error stop, the port left as it is.
      {.name = "bulletin: an existing list that cannot be opened",
       .args = {"1", "/list"}, .mode = Mode::kRemote, .list = kBoards,
       .opensBeforeFailure = 0, .bulletin = true,
       .message = "Runtime error 5 at ", .exact = false,
       .portClosed = false, .exitCode = kAccessDenied},
      {.name = "interactive: an existing list that cannot be opened",
       .args = {"1"}, .mode = Mode::kRemote, .list = kBoards,
       .opensBeforeFailure = 0, .bulletin = false,
       .message = "Runtime error 5 at ", .exact = false,
       .portClosed = false, .exitCode = kAccessDenied},
      {.name = "bulletin: a list shorter than one record",
       .args = {"1", "/list"}, .mode = Mode::kRemote, .list = kShort,
       .opensBeforeFailure = -1, .bulletin = true,
       .message = "Runtime error 100 at ", .exact = false,
       .portClosed = false, .exitCode = kDiskReadError},
      {.name = "interactive: a list shorter than one record",
       .args = {"1"}, .mode = Mode::kRemote, .list = kShort,
       .opensBeforeFailure = -1, .bulletin = false,
       .message = "Runtime error 100 at ", .exact = false,
       .portClosed = false, .exitCode = kDiskReadError},
  };
  const std::string shortList = Record(NumberedBoards()).substr(0, 2819);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    if (c.list == List::kBoards) door.WriteList(NumberedBoards());
    if (c.list == List::kShort) door.run().dir().Write("BBS.DAT", shortList);
    if (c.opensBeforeFailure >= 0)
      door.fake().FailFileCall(FakePlatform::FileCall::kOpen, "BBS.DAT",
                               kAccessDenied, c.opensBeforeFailure);

    int code = door.Visit(c.args, {}, {});

    // The bulletin has typed its screen; the interactive start has drawn
    // its screen and the menu items and, once the list painter runs, the
    // title line.
    std::string shown = door.StartUp();
    if (c.bulletin) {
      shown += kClear + kListScreen;
    } else {
      shown += kBoardScreen + door.MenuItem(1, true) +
               door.MenuItem(2, false) + door.MenuItem(3, false);
      if (c.opensBeforeFailure != 0) shown += door.TitleLine();
    }
    const std::string& console = door.fake().console();
    EXPECT_EQ(code, c.exitCode);
    EXPECT_WIRE_EQ(console.substr(0, shown.size()), shown);
    std::string rest = console.substr(std::min(shown.size(), console.size()));
    if (c.exact) {
      EXPECT_WIRE_EQ(rest, c.message);
    } else {
      EXPECT_EQ(rest.rfind(c.message, 0), 0u) << rest;
      EXPECT_EQ(rest.find("\r\n"), rest.size() - 2) << rest;
    }
    if (c.mode == Mode::kRemote)
      EXPECT_WIRE_EQ(door.fake().line(), shown);
    else
      EXPECT_WIRE_EQ(door.fake().line(), "");
    EXPECT_EQ(OpenClose(door.fake()),
              c.portClosed ? OpenedAndClosed(c.mode) : Opened(c.mode));
    EXPECT_EQ(door.fake().retraces(), 0u);
    switch (c.list) {
      case List::kBoards:
        EXPECT_EQ(door.ListFile(), Record(NumberedBoards()));
        break;
      case List::kMissing:
        EXPECT_EQ(door.ListFile(), Record(PlaceholderBoards()));
        break;
      case List::kShort:
        EXPECT_EQ(door.ListFile(), shortList);
        break;
    }
  }
}

// --- the menu ---

enum class Key { kRight, kLeft, kUp, kDown, kHome, kEscape, kEnter, kA,
                 kBlank };

// A key as the caller's terminal sends it, or as the local keyboard layer
// hands it over (a 0 and the scan code together).
std::string KeyBytes(Key key, Mode mode) {
  switch (key) {
    case Key::kRight: return Press(CursorKey::kRight, mode);
    case Key::kLeft: return Press(CursorKey::kLeft, mode);
    case Key::kUp: return Press(CursorKey::kUp, mode);
    case Key::kDown: return Press(CursorKey::kDown, mode);
    case Key::kHome: return Press(CursorKey::kHome, mode);
    case Key::kEscape: return "\x1b";
    case Key::kEnter: return "\r";
    case Key::kA: return "a";
    case Key::kBlank: return " ";
  }
  return "";
}

TEST(MenuVisit, KeysMoveTheHighlightAndEnterChooses) {
  const DoorFixture d;  // for the expected bytes only
  const Boards boards = PlaceholderBoards();
  auto move = [&](int highlighted, int normal) {
    return d.MenuItem(highlighted, true) + d.MenuItem(normal, false) + Park();
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string moves;  // what the keys draw between the menu and the quit
  };
  const Case cases[] = {
      {"Enter at once quits", {Key::kEnter}, ""},
      {"left on quit goes to add, right on add wraps to quit",
       {Key::kLeft, Key::kRight, Key::kEnter}, move(3, 1) + move(1, 3)},
      {"three rights come round to quit",
       {Key::kRight, Key::kRight, Key::kRight, Key::kEnter},
       move(2, 1) + move(3, 2) + move(1, 3)},
      {"three lefts come round to quit",
       {Key::kLeft, Key::kLeft, Key::kLeft, Key::kEnter},
       move(3, 1) + move(2, 3) + move(1, 2)},
      {"other keys draw nothing",
       {Key::kUp, Key::kDown, Key::kHome, Key::kEscape, Key::kA, Key::kBlank,
        Key::kEnter},
       ""},
      {"other keys leave the highlight where it is",
       {Key::kLeft, Key::kUp, Key::kEscape, Key::kA, Key::kDown, Key::kRight,
        Key::kEnter},
       move(3, 1) + move(1, 3)},
      // Enter on browse starts the browse with row 1 highlighted; Escape
      // draws the browse item and row 1 normal, and the menu starts again
      // on quit.
      {"after a browse left with Escape the menu starts on quit",
       {Key::kRight, Key::kEnter, Key::kEscape, Key::kEnter},
       move(2, 1) + d.PaintRow(boards, 1, true) + d.MenuItem(2, false) +
           d.PaintRow(boards, 1, false) + Park() + d.MenuStart()},
  };
  for (Mode mode : {Mode::kRemote, Mode::kLocal}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(testkit::ModeName(mode)) + ": " + c.name);
      DoorFixture door;
      std::vector<std::string> keys;
      std::uint64_t escapeWaits = 0;
      for (Key key : c.keys) {
        keys.push_back(KeyBytes(key, mode));
        // The caller's lone Escape waits once for the rest of a sequence.
        if (key == Key::kEscape && mode == Mode::kRemote) ++escapeWaits;
      }
      int code = VisitWithKeys(door, {mode == Mode::kLocal ? "!" : "1"},
                               mode, keys);

      ExpectVisit(door, code,
                  {mode,
                   MenuScreen(door, boards) + c.moves + door.ExitSequence(),
                   "", OpenedAndClosed(mode),
                   kWipeRetraces + 2 * kFadeRetraces + 25 * escapeWaits, 0});
      EXPECT_EQ(door.ListFile(), Record(boards));
    }
  }
}

// --- the quit ---

TEST(QuitVisit, ExitCreditsFadeOnRowsOneAndTwo) {
  struct Case {
    const char* name;
    std::string prefix, first, second, exitText;
  };
  // The credits file holds at most 84 characters a line.
  const std::string p84 = Repeat("prefix ", 84);
  const std::string f84 = Repeat("first ", 84);
  const std::string s84 = Repeat("second ", 84);
  const Case cases[] = {
      {"the fixture's texts", "** ", "first credit", "second credit",
       " - exit text"},
      {"no exit text", "** ", "first credit", "second credit", ""},
      {"row 2 of exactly 255", p84, f84, s84, Repeat("exit.", 87)},
      {"row 2 of 256 cut to 255", p84, f84, s84, Repeat("exit.", 88)},
      {"row 2 far beyond 255", p84, f84, s84, Repeat("0123456789", 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    door.credits().prefix = c.prefix;
    door.credits().first = c.first;
    door.credits().second = c.second;
    door.control().Set("exitText", c.exitText);
    door.WriteDoorFiles();

    int code = VisitWithKeys(door, {"1"}, Mode::kRemote, {"\r"});

    std::string row1 = CutToCapacity(c.prefix + c.first);
    std::string row2 = CutToCapacity(c.prefix + c.second + c.exitText);
    std::string exit =
        Wipe() + Fade(1, 1, row1) + Fade(1, 2, row2) + Color(15, 0);
    ExpectVisit(door, code,
                {Mode::kRemote, MenuScreen(door, PlaceholderBoards()) + exit,
                 "", OpenedAndClosed(Mode::kRemote),
                 kWipeRetraces + 2 * kFadeRetraces, 0});
  }
}

TEST(QuitVisit, LocalRunReleasesPortThreeAndSendsNothing) {
  DoorFixture door;
  int code = VisitWithKeys(door, {"!"}, Mode::kLocal, {"\r"});
  ExpectVisit(door, code,
              {Mode::kLocal,
               MenuScreen(door, PlaceholderBoards()) + door.ExitSequence(), "",
               OpenedAndClosed(Mode::kLocal),
               kWipeRetraces + 2 * kFadeRetraces, 0});
  // An Enter needs no second byte: the caller's side was never asked.
  EXPECT_EQ(door.fake().PortCallSummary(), "Open(3) Close(3)");
}

// --- ends that are not chosen ---

TEST(DoorVisit, CarrierLossAndLocalBreak) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    std::vector<std::string> keys;
    std::optional<std::uint64_t> dropAt;
    std::optional<std::uint64_t> breakAt;
    // What both sides were shown before the end, from a fresh fixture.
    std::string (*shown)(DoorFixture&);
    const char* consoleOnly;
    bool portClosed;
    std::uint64_t retraces;
    int exitCode;
  };
  const Case cases[] = {
      {"carrier lost at the menu", {"1"}, Mode::kRemote, {}, 50, {},
       [](DoorFixture& d) { return MenuScreen(d, PlaceholderBoards()); },
       testkit::kCarrierLost.c_str(), false, 0, 0},
      {"carrier lost after a move", {"1"}, Mode::kRemote, {"\x1b[C"}, 150,
       {},
       [](DoorFixture& d) {
         return MenuScreen(d, PlaceholderBoards()) + d.MenuItem(2, true) +
                d.MenuItem(1, false) + Park();
       },
       testkit::kCarrierLost.c_str(), false, 0, 0},
      // Enter at 100; the wipe clears a row every 5 retraces, and the
      // first write after the drop at 112 is the fourth row's.
      {"carrier lost during the exit wipe", {"1"}, Mode::kRemote, {"\r"},
       112, {},
       [](DoorFixture& d) {
         std::string rows;
         for (int row = 24; row >= 22; --row) rows += Cup(1, row) + "\x1b[K";
         return MenuScreen(d, PlaceholderBoards()) + rows;
       },
       testkit::kCarrierLost.c_str(), false, 15, 0},
      // The footer is the last thing sent before the key wait.
      {"carrier lost at the bulletin's key wait", {"1", "/list"},
       Mode::kRemote, {}, 50, {},
       [](DoorFixture& d) { return BulletinScreen(d, PlaceholderBoards()); },
       testkit::kCarrierLost.c_str(), false, 0, 0},
      // A local run never ends for want of a carrier.
      {"local run with the carrier gone", {"!"}, Mode::kLocal, {"\r"}, 50,
       {},
       [](DoorFixture& d) {
         return MenuScreen(d, PlaceholderBoards()) + d.ExitSequence();
       },
       "", true, kWipeRetraces + 2 * kFadeRetraces, 0},
      {"Ctrl-C at the local keyboard, remote run", {"1"}, Mode::kRemote, {},
       {}, 50,
       [](DoorFixture& d) { return MenuScreen(d, PlaceholderBoards()); }, "",
       false, 0, 255},
      {"Ctrl-C at the local keyboard, local run", {"!"}, Mode::kLocal, {},
       {}, 50,
       [](DoorFixture& d) { return MenuScreen(d, PlaceholderBoards()); }, "",
       false, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture door;
    if (c.dropAt) door.fake().DropCarrierAt(*c.dropAt);
    if (c.breakAt) door.fake().LocalBreak(*c.breakAt);

    int code = VisitWithKeys(door, c.args, c.mode, c.keys);

    ExpectVisit(door, code,
                {c.mode, c.shown(door), c.consoleOnly,
                 c.portClosed ? OpenedAndClosed(c.mode) : Opened(c.mode),
                 c.retraces, c.exitCode});
    EXPECT_EQ(door.ListFile(), Record(PlaceholderBoards()));
  }
}

}  // namespace
}  // namespace doortest
