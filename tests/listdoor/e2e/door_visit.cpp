/*
 * Compares what the list door paints on its emulated terminals with what the control file and the
 * expected boards call for, and drives a run of the door from start to end. ReadLayout supplies
 * texts, places and colours, and the sight functions turn them into closures that answer with the
 * differences found, or nothing when the screen matches. DoorVisit starts the door, feeds its
 * output into the screens and repeats a sight until it answers empty or the wait is over.
 * ReadBoard and ListRecord work on the list file directly, sharing one slot table so that reading
 * and writing agree.
 */
#include "tests/listdoor/e2e/door_visit.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// --- the list file ---

// The nine arrays of the record in file order, each fifteen slots of the
// field's capacity plus its length byte.
constexpr int kEntries = 15;
// One slot from each array in kSlotSizes adds up to 188 bytes for a board, and 15 boards make
// 2820. A change to a slot size has to change this too.
constexpr int kRecordSize = 2820;
constexpr std::array<int, 9> kSlotSizes = {21, 19, 21, 12, 11, 26, 26, 26, 26};

// --- looking at a screen ---

std::string At(const Screen& screen, Place place, std::size_t count) {
  // A Place counts columns and rows from 1, while Cells takes the row first and counts from 0, so
  // column 1, row 2 is read as Cells(1, 0, count).
  return screen.Cells(place.y - 1, place.x - 1, static_cast<int>(count));
}

std::string TrimRight(std::string text) {
  // For a text of blanks only, find_last_not_of gives npos, and adding 1 wraps it to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Quoted(std::string_view cp437) {
  return "\"" + Utf8FromCp437(cp437) + "\"";
}

std::string Describe(Colours colours) {
  return std::to_string(colours.first) + " on " +
         std::to_string(colours.second);
}

// Collects what a screen shows differently from what it should.
class Differences {
 public:
  void Text(const std::string& what, const std::string& shown,
            std::string_view expected) {
    // A match writes nothing, so an empty str() means that the screen is as expected; WaitToSee
    // depends on that.
    if (shown != expected)
      out_ << what << ": shows " << Quoted(shown) << ", not "
           << Quoted(expected) << "\n";
  }
  void InColours(const std::string& what, Colours shown, Colours expected) {
    if (shown != expected)
      out_ << what << ": in " << Describe(shown) << ", not "
           << Describe(expected) << "\n";
  }
  void Cursor(std::pair<int, int> shown, Place expected) {
    // The shown pair is row then column, counted from 0. The parked place, column 1, row 2,
    // therefore matches the pair (1, 0).
    if (shown != std::make_pair(expected.y - 1, expected.x - 1))
      out_ << "cursor: at column " << shown.second + 1 << ", row "
           << shown.first + 1 << ", not column " << expected.x << ", row "
           << expected.y << "\n";
  }
  void Note(const std::string& what) { out_ << what << "\n"; }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Where every drawing step of the interactive screens leaves the cursor.
constexpr Place kParked{1, 2};

// One column of the list: where it starts from listX and how many blanks
// the list painter writes before the text.
struct ListColumn {
  const char* name;
  int offset;
  int blanks;
  std::string Board::*field;
};
// The offsets leave room for the longest text of each column: a name of 20 ends before offset 21,
// a sysop of 20 before 42 and a number of 18 before 61.
const ListColumn kListColumns[] = {
    {"name", 0, 19, &Board::name},
    {"sysop", 21, 19, &Board::sysop},
    {"number", 42, 16, &Board::number},
    {"hours", 61, 11, &Board::hours},
};

// The fifteen rows; the bar on barEntry (0: none).
void CompareList(Differences& differences, const Screen& screen,
                 const Layout& layout, const std::vector<Board>& boards,
                 int barEntry) {
  // Needs at least fifteen boards, since each row looks up its own.
  for (int entry = 1; entry <= kEntries; ++entry) {
    const Board& board = boards[static_cast<std::size_t>(entry - 1)];
    int row = layout.list.y + entry - 1;
    std::string label = "row of entry " + std::to_string(entry);
    for (const ListColumn& column : kListColumns) {
      const std::string& text = board.*column.field;
      Place place{layout.list.x + column.offset, row};
      // Reads at least the cells the painter blanks, so leftovers of a longer earlier text count
      // as a difference: "noname" is compared over 19 cells. A name of 20 characters widens the
      // comparison to 20, or its last character would go unread.
      std::size_t width =
          std::max(static_cast<std::size_t>(column.blanks), text.size());
      differences.Text(label + ", " + column.name,
                       TrimRight(At(screen, place, width)), text);
    }
    // Only the row's first cell is judged for colour. Entries start at 1, so a barEntry of 0
    // matches no row and all are expected in the plain colours.
    differences.InColours(label, screen.Colours(row - 1, layout.list.x - 1),
                          entry == barEntry ? layout.rowHi : layout.row);
  }
}

void CompareMenu(Differences& differences, const Screen& screen,
                 const Layout& layout, MenuItem highlighted) {
  struct Item {
    MenuItem item;
    const char* name;
    Place place;
    const std::string& text;
  };
  const Item items[] = {{kQuitItem, "quit item", layout.quit, layout.quitText},
                        {kBrowseItem, "browse item", layout.browse,
                         layout.browseText},
                        {kAddItem, "add item", layout.add, layout.addText}};
  // Reads exactly as many cells as the item's text has, so whatever stands behind it is not
  // judged. The colours are taken from its first cell.
  for (const Item& item : items) {
    differences.Text(item.name, At(screen, item.place, item.text.size()),
                     item.text);
    differences.InColours(
        item.name, screen.Colours(item.place.y - 1, item.place.x - 1),
        item.item == highlighted ? layout.menuHi : layout.menu);
  }
}

void CompareTitle(Differences& differences, const Screen& screen,
                  const Layout& layout) {
  std::string title = TitleLine();
  differences.Text("title line", At(screen, layout.title, title.size()),
                   title);
}

}  // namespace

Layout ReadLayout(const fs::path& controlFile) {
  ControlLines c(controlFile);
  Layout l;
  l.menuHi = c.ColoursAt(2);
  l.menu = c.ColoursAt(4);
  l.row = c.ColoursAt(6);
  l.rowHi = c.ColoursAt(8);
  l.title = c.PlaceAt(12);
  l.quitText = c.Text(14);
  // The texts come in the order quit, add, browse, but the places further down in the order quit,
  // browse, add. Lining the two up would swap the items.
  l.addText = c.Text(15);
  l.browseText = c.Text(16);
  l.quit = c.PlaceAt(17);
  l.browse = c.PlaceAt(19);
  l.add = c.PlaceAt(21);
  l.viewHeader = c.Text(23);
  l.viewHeaderAt = c.PlaceAt(24);
  l.addHeader = c.Text(28);
  l.addHeaderAt = c.PlaceAt(29);
  l.list = c.PlaceAt(33);
  l.field = c.ColoursAt(35);
  l.name = c.PlaceAt(37);
  l.number = c.PlaceAt(39);
  l.sysop = c.PlaceAt(41);
  l.hours = c.PlaceAt(43);
  l.size = c.PlaceAt(45);
  l.info3 = c.PlaceAt(47);
  l.info4 = c.PlaceAt(49);
  l.info1 = c.PlaceAt(51);
  l.info2 = c.PlaceAt(53);
  l.abortPrompt = c.Text(55);
  l.abort = c.PlaceAt(56);
  return l;
}

std::string TitleLine() {
  std::ifstream in(LISTDOOR_CREDITS_SOURCE, std::ios::binary);
  std::string line;
  if (!std::getline(in, line))
    throw std::runtime_error("cannot read " LISTDOOR_CREDITS_SOURCE);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Code page 437 has one byte for each character, so the size of the result is also the number of
  // cells that CompareTitle reads.
  return Cp437FromUtf8(line);
}

// GoogleTest finds this through the argument's namespace and uses it to print a board when an
// assertion fails.
void PrintTo(const Board& board, std::ostream* out) {
  *out << "{" << Quoted(board.name) << ", " << Quoted(board.number) << ", "
       << Quoted(board.sysop) << ", " << Quoted(board.hours) << ", "
       << Quoted(board.size) << ", " << Quoted(board.info1) << ", "
       << Quoted(board.info2) << ", " << Quoted(board.info3) << ", "
       << Quoted(board.info4) << "}";
}

Board PlaceholderBoard() {
  return {"noname", "nonumber", "nobody", "00:00-00:00", "0000 MB",
          "none",   "none",     "none",   "no-co"};
}

Board ReadBoard(const fs::path& listFile, int entry) {
  std::string record = testkit::ReadFile(listFile);
  if (record.size() < static_cast<std::size_t>(kRecordSize))
    throw std::runtime_error(listFile.string() + " is shorter than a record");
  Board board;
  // This order must follow kSlotSizes, because the loop pairs the two by index.
  std::string* fields[] = {&board.name,  &board.number, &board.sysop,
                           &board.hours, &board.size,   &board.info1,
                           &board.info2, &board.info3,  &board.info4};
  // Entries are stored field by field, not board by board. For the number of entry 2, the names
  // take 15 slots of 21 bytes, so the array starts at 315 and the slot at 315 + 19 = 334, with the
  // text from 335.
  std::size_t arrayStart = 0;
  for (std::size_t i = 0; i < kSlotSizes.size(); ++i) {
    auto slotSize = static_cast<std::size_t>(kSlotSizes[i]);
    std::size_t slot =
        arrayStart + slotSize * static_cast<std::size_t>(entry - 1);
    // Read as unsigned, so that a length byte above 127 does not turn negative. The cap at the
    // slot's capacity then keeps the text out of the next slot.
    auto length = static_cast<unsigned char>(record[slot]);
    *fields[i] = record.substr(slot + 1, std::min<std::size_t>(
                                             length, slotSize - 1));
    arrayStart += slotSize * kEntries;
  }
  return board;
}

std::string ListRecord(const std::vector<Board>& boards) {
  if (boards.size() != static_cast<std::size_t>(kEntries))
    throw std::runtime_error("a list file holds fifteen boards");
  const std::string Board::*fields[] = {
      &Board::name,  &Board::number, &Board::sysop, &Board::hours, &Board::size,
      &Board::info1, &Board::info2,  &Board::info3, &Board::info4};
  std::string record;
  for (std::size_t i = 0; i < kSlotSizes.size(); ++i) {
    auto slotSize = static_cast<std::size_t>(kSlotSizes[i]);
    for (const Board& board : boards) {
      const std::string& text = board.*fields[i];
      // One byte of the slot goes to the length, so a slot of 21 takes 20 characters and refuses
      // 21.
      if (text.size() >= slotSize)
        throw std::runtime_error("too long for its slot: " + text);
      record += static_cast<char>(text.size());
      record += text;
      // Zeros fill the slot so that the next one starts where ReadBoard looks for it: the sysop
      // "nobody" is a 6, six characters and 14 zeros, 21 bytes in all.
      record.append(slotSize - 1 - text.size(), '\0');
    }
  }
  return record;
}

// Each capacity is the field's slot size in the list file less the length byte, such as 12 - 1 =
// 11 for the hours. The order is the one TypeIntoTheForm types in, with info3 and info4 ahead of
// info1 and info2.
std::vector<FormField> FormFields(const Layout& layout, const Board& board) {
  return {{"name", layout.name, board.name, 20},
          {"number", layout.number, board.number, 18},
          {"sysop", layout.sysop, board.sysop, 20},
          {"hours", layout.hours, board.hours, 11},
          {"size", layout.size, board.size, 10},
          {"info3", layout.info3, board.info3, 25},
          {"info4", layout.info4, board.info4, 25},
          {"info1", layout.info1, board.info1, 25},
          {"info2", layout.info2, board.info2, 25}};
}

// --- sights ---

Sight MenuScreen(const Layout& layout, const std::vector<Board>& boards,
                 MenuItem highlighted) {
  // Captures copies, so the sight can outlive the layout and boards it was made from.
  return [=](const Screen& screen) {
    Differences differences;
    CompareTitle(differences, screen, layout);
    CompareList(differences, screen, layout, boards, 0);
    CompareMenu(differences, screen, layout, highlighted);
    differences.Cursor(screen.Cursor(), kParked);
    return differences.str();
  };
}

Sight BrowseBar(const Layout& layout, const std::vector<Board>& boards,
                int entry) {
  // The cursor's place is not judged here, unlike in MenuScreen.
  return [=](const Screen& screen) {
    Differences differences;
    CompareTitle(differences, screen, layout);
    CompareList(differences, screen, layout, boards, entry);
    CompareMenu(differences, screen, layout, kBrowseItem);
    return differences.str();
  };
}

Sight DetailView(const Layout& layout, const Board& board) {
  return [=](const Screen& screen) {
    Differences differences;
    differences.Text("detail heading",
                     At(screen, layout.viewHeaderAt, layout.viewHeader.size()),
                     layout.viewHeader);
    for (const FormField& field : FormFields(layout, board)) {
      differences.Text(field.name,
                       At(screen, field.place, field.text.size()),
                       field.text);
      differences.InColours(
          field.name, screen.Colours(field.place.y - 1, field.place.x - 1),
          layout.field);
    }
    differences.Cursor(screen.Cursor(), kParked);
    return differences.str();
  };
}

Sight AddForm(const Layout& layout, const std::vector<FormField>& accepted,
              const FormField& editing) {
  return [=](const Screen& screen) {
    Differences differences;
    differences.Text("add heading",
                     At(screen, layout.addHeaderAt, layout.addHeader.size()),
                     layout.addHeader);
    for (const FormField& field : accepted)
      differences.Text(field.name, At(screen, field.place, field.text.size()),
                       field.text);
    differences.Text(std::string(editing.name) + " being typed",
                     At(screen, editing.place, editing.text.size()),
                     editing.text);
    // Hours of "00:00-00:00" fill all 11 cells, so the cursor is expected at offset 10, on the
    // last of them. A size of "0000 MB" takes 7 of 10 cells and leaves it at offset 7.
    int cursor = std::min(static_cast<int>(editing.text.size()),
                          editing.capacity - 1);
    differences.Cursor(screen.Cursor(),
                       {editing.place.x + cursor, editing.place.y});
    return differences.str();
  };
}

Sight GiveUpQuestion(const Layout& layout) {
  return [=](const Screen& screen) {
    Differences differences;
    differences.Text("give-up question",
                     At(screen, layout.abort, layout.abortPrompt.size()),
                     layout.abortPrompt);
    differences.Cursor(screen.Cursor(),
                       {layout.abort.x +
                            static_cast<int>(layout.abortPrompt.size()),
                        layout.abort.y});
    return differences.str();
  };
}

Sight EmptyScreen() {
  return [](const Screen& screen) {
    Differences differences;
    for (int row = 0; row < 25; ++row)
      differences.Text("row " + std::to_string(row + 1), screen.Row(row), "");
    return differences.str();
  };
}

Sight CarrierLostMessage() {
  return [](const Screen& screen) {
    std::string cells;
    // A message that starts in column 70 has 11 of its 15 characters on that row and 4 on the
    // next; joining the rows brings them together again.
    for (int row = 0; row < 25; ++row) cells += screen.Cells(row, 0, 80);
    // A blank screen gives npos here, and substr would throw on it, so that case becomes an empty
    // text. Blanks between the first and last character stay, so anything else on the screen shows
    // up as a difference.
    std::size_t first = cells.find_first_not_of(' ');
    std::string shown =
        first == std::string::npos
            ? ""
            : cells.substr(first, cells.find_last_not_of(' ') + 1 - first);
    Differences differences;
    differences.Text("the screen", shown, "\xFE CARRIER LOST!");
    return differences.str();
  };
}

Sight AllOf(std::vector<Sight> sights) {
  return [sights = std::move(sights)](const Screen& screen) {
    std::string differences;
    // The sum is empty only if each sight is satisfied; an empty list of sights is satisfied at
    // once.
    for (const Sight& sight : sights) differences += sight(screen);
    return differences;
  };
}

// --- the visit ---

void Terminal::CatchUp() {
  // Feeds only what came since the last call. Feeding the same bytes twice would repeat their
  // cursor moves and text on the emulator.
  screen.Feed(std::string_view(pty.output()).substr(fed));
  fed = pty.output().size();
}

DoorVisit::DoorVisit(Mode mode, std::vector<std::string> options,
                     const std::vector<std::string>& wrapper,
                     std::string_view listRecord)
    : mode(mode), run(LISTDOOR_PATH) {
  // Must come before the terminals are made, because bytesFor searches run.options.
  run.options = std::move(options);
  auto bytesFor = [&](std::string_view side) {
    for (const std::string& option : run.options)
      if (option == "--utf8" || option == "--utf8=" + std::string(side))
        return Screen::Bytes::kUtf8;
    return Screen::Bytes::kCodePage437;
  };
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run.folders.door());
  if (!listRecord.empty()) run.folders.WriteFile(ListFile(), listRecord);
  // Reads the scratch copy, so the door files have to be in place by now.
  layout = ReadLayout(run.folders.door() / "TAV!LIST.CTL");

  run.console.SetSettings(SysopSettings(run.console));
  // Read back from the terminal before the door starts, so that it can be compared with what End
  // finds afterwards.
  consoleBefore = run.console.Settings();
  console =
      std::make_unique<Terminal>("console", run.console, bytesFor("console"));
  // In a local run caller stays null, and keyboard() and screens() tell the two modes apart by
  // that.
  if (mode == Mode::kRemote) {
    run.caller = std::make_unique<Pty>();
    run.caller->SetSettings(SysopSettings(*run.caller));
    callerBefore = run.caller->Settings();
    caller =
        std::make_unique<Terminal>("caller", *run.caller, bytesFor("line"));
    run.StartRemote("DORINFO1.DEF", {}, wrapper);
  } else {
    run.StartLocal({}, wrapper);
  }
}

Terminal& DoorVisit::keyboard() { return caller ? *caller : *console; }

std::vector<Terminal*> DoorVisit::screens() {
  std::vector<Terminal*> all{console.get()};
  if (caller) all.push_back(caller.get());
  return all;
}

std::string DoorVisit::WaitToSee(const Sight& sight, Millis patience) {
  std::string differences;
  // The screens are awaited one after the other, each with the full patience, so a remote visit
  // that shows neither can take twice as long.
  for (Terminal* terminal : screens()) {
    std::string missing = WaitToSee(*terminal, sight, patience);
    if (!missing.empty()) differences += missing;
  }
  return differences;
}

std::string DoorVisit::WaitToSee(Terminal& terminal, const Sight& sight,
                                 Millis patience) {
  std::vector<Pty*> ptys;
  // Reads all terminals though only one is judged: a pseudo-terminal nobody reads fills up and can
  // block the door in the middle of writing to it.
  for (Terminal* each : screens()) ptys.push_back(&each->pty);
  std::string differences;
  // Leaves the latest differences behind, which become the message if the wait fails.
  auto seen = [&] {
    for (Terminal* each : screens()) each->CatchUp();
    differences = sight(terminal.screen);
    return differences.empty();
  };
  // Gives up only when every terminal has ended. After a caller's hang-up the console is still
  // read.
  auto read = [&](int left) {
    bool open = false;
    for (Pty* pty : ptys) open = open || !pty->ended();
    if (!open) return false;
    ReadAny(ptys, left);
    return true;
  };
  if (testkit::PumpUntil(seen, patience, read)) return "";
  return std::string("The ") + terminal.name + " shows\n" +
         terminal.screen.Picture() + differences;
}

std::optional<Ending> DoorVisit::End(Millis patience) {
  std::optional<Ending> ending = run.WaitForEnd(patience);
  endedAt = SteadyClock::now();
  // Without an end nothing is closed and the settings after stay zeroed, so check the result
  // before comparing them.
  if (!ending) return ending;
  // The settings are taken while the test's own slave side is still open. It is closed before
  // reading to the end, because a terminal somebody holds open does not come to one.
  consoleAfter = run.console.Settings();
  run.console.CloseSlave();
  run.console.ReadToEnd();
  // A caller's terminal that has already ended is passed over, and callerAfter then stays zeroed.
  if (caller && !caller->pty.ended()) {
    callerAfter = run.caller->Settings();
    run.caller->CloseSlave();
    run.caller->ReadToEnd();
  }
  for (Terminal* terminal : screens()) terminal->CatchUp();
  return ending;
}

std::string TypeIntoTheForm(DoorVisit& visit, const Board& board,
                            std::string_view firstKeys) {
  std::vector<FormField> accepted;
  for (const FormField& field : FormFields(visit.layout, board)) {
    // Nothing accepted yet marks the first field. Even when firstKeys replace its text as the keys
    // typed, the screen is still expected to show field.text.
    visit.Type(accepted.empty() && !firstKeys.empty() ? firstKeys
                                                      : field.text);
    const std::string differences =
        visit.WaitToSee(AddForm(visit.layout, accepted, field));
    // The parentheses make the first addition one with a std::string; two plain character pointers
    // cannot be added.
    if (!differences.empty()) return field.name + (": " + differences);
    visit.Type(kEnter);
    accepted.push_back(field);
  }
  return "";
}

void PrintTo(DoorVisit::Mode mode, std::ostream* out) {
  *out << (mode == DoorVisit::Mode::kLocal ? "local run" : "remote run");
}

}  // namespace e2e
