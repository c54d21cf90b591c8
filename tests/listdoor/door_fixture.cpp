/*
 * Sets up a door's files in a scratch directory, runs the door over them on the fake platform, and
 * composes the bytes its screens are expected to send. ControlValues and Credits are the shared
 * state: WriteDoorFiles turns them into files, and the screen functions read the same values to
 * build their expected strings. A test that changes a value calls WriteDoorFiles again before
 * Visit; otherwise the door and the expectation work from different values. Cup and Color are the
 * base of the positioned text, while Record and BoardsIn convert between boards and the bytes of
 * BBS.DAT.
 */
#include "tests/listdoor/door_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "listdoor/control_file.h"
#include "listdoor/credit_code.h"
#include "listdoor/driver.h"

namespace doortest {

namespace {

// The PC's colour numbers on the wire: blue before red, as the PC counts.
const char* const kForeground[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
// Same order as the first eight foregrounds, so number 1 is blue, which ANSI counts as 4 (code
// 44).
const char* const kBackground[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m",
                                    "\x1b[46m", "\x1b[41m", "\x1b[45m",
                                    "\x1b[43m", "\x1b[47m"};

// The fixture's control file, line by line in the file's order.
struct Default {
  const char* name;
  const char* value;
};
// The constructor stores these by name, so a row's place in this table does not decide its line in
// the file; LineOf does.
const Default kDefaults[] = {
    {"exitText", " - exit text"},
    {"menuHiFg", "14"}, {"menuHiBg", "1"}, {"menuFg", "7"}, {"menuBg", "0"},
    {"rowFg", "11"}, {"rowBg", "0"}, {"rowHiFg", "15"}, {"rowHiBg", "4"},
    {"titleFg", "13"}, {"titleBg", "2"}, {"titleX", "12"}, {"titleY", "1"},
    {"quitText", "Quit"}, {"addText", "Add a board"},
    {"browseText", "Browse"},
    {"quitX", "10"}, {"quitY", "22"}, {"browseX", "30"}, {"browseY", "23"},
    {"addX", "55"}, {"addY", "24"},
    {"viewHeader", "The board in full"},
    {"viewHeaderX", "25"}, {"viewHeaderY", "2"}, {"viewHeaderFg", "12"},
    {"viewHeaderBg", "1"},
    {"addHeader", "Your board"},
    {"addHeaderX", "28"}, {"addHeaderY", "3"}, {"addHeaderFg", "10"},
    {"addHeaderBg", "6"},
    {"listX", "3"}, {"listY", "5"},
    {"fieldFg", "9"}, {"fieldBg", "3"},
    {"nameX", "20"}, {"nameY", "5"}, {"numberX", "21"}, {"numberY", "6"},
    {"sysopX", "22"}, {"sysopY", "7"}, {"hoursX", "23"}, {"hoursY", "8"},
    {"sizeX", "24"}, {"sizeY", "9"},
    {"info3X", "25"}, {"info3Y", "10"}, {"info4X", "26"}, {"info4Y", "11"},
    {"info1X", "27"}, {"info1Y", "12"}, {"info2X", "28"}, {"info2Y", "13"},
    {"abortPrompt", "Give up? (y/N)"},
    {"abortX", "30"}, {"abortY", "20"}, {"abortFg", "12"}, {"abortBg", "5"},
    {"bulletinFg", "3"}, {"bulletinBg", "1"}, {"bulletinX", "2"},
    {"bulletinY", "4"},
    {"bulletinFooter", "Press a key to go on"},
    {"bulletinFooterFg", "14"}, {"bulletinFooterBg", "4"},
};
// Ties the table to the 66 slots of ControlValues::lines_; a setting without a row here would be
// written as an empty line.
static_assert(std::size(kDefaults) == 66);

// The index in the door's own field table is the line number, counted from 0. An unknown name
// throws, so a misspelt setting stops the test instead of changing nothing.
int LineOf(std::string_view name) {
  for (std::size_t i = 0; i < listdoor::kControlFields.size(); ++i)
    if (listdoor::kControlFields[i].name == name) return static_cast<int>(i);
  throw std::invalid_argument("no setting " + std::string(name));
}

// Where each array of the record starts and how wide its slots are.
struct ArrayLayout {
  std::size_t first;
  // Counts the length byte too: a slot of 21 holds at most 20 characters.
  std::size_t slot;
  // A pointer to member lets one loop in Record and BoardsIn serve all nine fields.
  std::string Board::*field;
};
// The record keeps fifteen names together, then fifteen numbers, and so on, not board after board.
// Each start is the previous start plus 15 slots: 0 + 15 * 21 = 315, then 315 + 15 * 19 = 600.
const ArrayLayout kLayout[] = {
    {0, 21, &Board::name},     {315, 19, &Board::number},
    {600, 21, &Board::sysop},  {915, 12, &Board::hours},
    {1095, 11, &Board::size},  {1260, 26, &Board::info1},
    {1650, 26, &Board::info2}, {2040, 26, &Board::info3},
    {2430, 26, &Board::info4},
};
// The end of the last array: 2430 + 15 * 26.
constexpr std::size_t kRecordSize = 2820;

// Only lengthens: text already at or over the width comes back uncut.
std::string Padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

}  // namespace

std::string Cup(int column, int row) {
  // Leaves out the move alone; ColoredAt still adds the colours and the text, which then land
  // wherever the cursor stands.
  if (column > 79 || row > 24) return "";
  // ANSI wants the row first, the reverse of the parameters: Cup(12, 1) gives ESC[1;12H.
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Color(int foreground, int background) {
  std::string out;
  // The foreground must come first: its leading 0 or 1 follows a reset in the same sequence, and
  // that reset would undo a background set earlier. Color(14, 1) gives ESC[0;33m's bright form,
  // ESC[1;33m, then ESC[44m.
  if (foreground >= 0 && foreground < 16) out += kForeground[foreground];
  // Added last because the dark foregrounds, 0 to 7, open with a 0 that resets all attributes, the
  // background included. The bright ones, 8 to 15, open with a 1, which sets bold and resets
  // nothing.
  if (background >= 0 && background < 8) out += kBackground[background];
  return out;
}

std::string ColoredAt(int column, int row, int fg, int bg,
                      std::string_view text) {
  return Cup(column, row) + Color(fg, bg) + std::string(text);
}

std::string Wipe() {
  std::string out;
  // From row 24 up to row 1, each row erased from column 1 to its end; the order is part of the
  // expected bytes.
  for (int row = 24; row >= 1; --row) out += Cup(1, row) + "\x1b[K";
  return out + "\x1b[40m\x1b[2J";
}

std::string Fade(int column, int row, std::string_view text) {
  std::string out;
  // Dark grey, light grey, white and back, on black, with the position sent again each time so
  // that the text overwrites itself.
  for (int fg : {8, 7, 15, 7, 8})
    out += Cup(column, row) + Color(fg, 0) + std::string(text);
  // One blank per byte of the text, sent in the colour of the last step.
  return out + Cup(column, row) + std::string(text.size(), ' ');
}

std::string Press(CursorKey key, testkit::Mode mode) {
  bool remote = mode == testkit::Mode::kRemote;
  switch (key) {
    // The explicit length 2 keeps the leading zero byte; built from the bare literal, the string
    // would end before it and be empty.
    case CursorKey::kUp: return remote ? "\x1b[A" : std::string("\0H", 2);
    case CursorKey::kDown: return remote ? "\x1b[B" : std::string("\0P", 2);
    case CursorKey::kRight: return remote ? "\x1b[C" : std::string("\0M", 2);
    case CursorKey::kLeft: return remote ? "\x1b[D" : std::string("\0K", 2);
    case CursorKey::kHome: return remote ? "\x1b[H" : std::string("\0G", 2);
    case CursorKey::kUnknown:
      return remote ? "\x1b[Z" : std::string("\0\x3b", 2);
  }
  return "";
}

Boards PlaceholderBoards() {
  Boards boards;
  for (Board& b : boards)
    b = {"noname", "nonumber", "nobody", "00:00-00:00", "0000 MB",
         "none",   "none",     "none",   "no-co"};
  return boards;
}

Boards NumberedBoards() {
  Boards boards;
  // The two-digit form keeps numbers and hours at one width: entry 1 gets "555-0101" and
  // "00:00-23:01", entry 15 "555-0115" and "00:00-23:15". The hours fill their 11 characters
  // exactly.
  for (int i = 0; i < 15; ++i) {
    std::string n = std::to_string(i + 1);
    std::string two = (i + 1 < 10 ? "0" : "") + n;
    boards[static_cast<std::size_t>(i)] = {
        "Name " + n,  "555-01" + two, "Sysop " + n,  "00:00-23:" + two,
        n + " MB",    "Info1 " + n,   "Info2 " + n,  "Info3 " + n,
        "Info4 " + n};
  }
  return boards;
}

std::string Record(const Boards& boards) {
  // Bytes behind a short text stay zero.
  std::string record(kRecordSize, '\0');
  for (const ArrayLayout& a : kLayout)
    for (std::size_t e = 0; e < boards.size(); ++e) {
      // Cuts the text to the slot less its length byte, so a long field cannot run into the next
      // slot.
      std::string text = (boards[e].*a.field).substr(0, a.slot - 1);
      // The second board's number, for example, has its length at 315 + 19 = 334 and its text from
      // 335.
      std::size_t at = a.first + a.slot * e;
      record[at] = static_cast<char>(text.size());
      record.replace(at + 1, text.size(), text);
    }
  return record;
}

Boards BoardsIn(const std::string& record) {
  Boards boards;
  // A short record, such as the empty string ListFile gives when there is no file, yields fifteen
  // boards with empty fields.
  if (record.size() < kRecordSize) return boards;
  for (const ArrayLayout& a : kLayout)
    for (std::size_t e = 0; e < boards.size(); ++e) {
      std::size_t at = a.first + a.slot * e;
      // Through unsigned char, so that a byte above 127 does not become a negative number and then
      // a huge length.
      std::size_t length = static_cast<unsigned char>(record[at]);
      boards[e].*a.field = record.substr(at + 1, length);
    }
  return boards;
}

ControlValues::ControlValues() {
  for (const Default& d : kDefaults) Set(d.name, std::string(d.value));
}

void ControlValues::Set(std::string_view name, std::string value) {
  lines_[static_cast<std::size_t>(LineOf(name))] = std::move(value);
}
void ControlValues::Set(std::string_view name, int value) {
  Set(name, std::to_string(value));
}
const std::string& ControlValues::Text(std::string_view name) const {
  return lines_[static_cast<std::size_t>(LineOf(name))];
}
int ControlValues::Number(std::string_view name) const {
  // std::stoi throws when the value does not start with a number, as for a text setting such as
  // "quitText".
  return std::stoi(Text(name));
}
std::string ControlValues::File() const {
  std::string file;
  for (const std::string& line : lines_) file += line + "\r\n";
  return file;
}

DoorFixture::DoorFixture() {
  fake().SetProgramPath(run_.dir().DosName("LISTDOOR"));
  // The members already hold their defaults here, so this first writing needs no setup by the
  // test.
  WriteDoorFiles();
  std::string dorInfo =
      "THE FIXTURE BOARD\r\nSAM\r\nSYSOP\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\n"
      "CAL\r\nLER\r\nTOWN\r\n1\r\n100\r\n60\r\n";
  run_.dir().Write("DORINFO1.DEF", dorInfo);
  run_.dir().Write("EXITINFO.BBS", std::string(2363, '\0'));
}

void DoorFixture::WriteDoorFiles() {
  run_.dir().Write("TAV!LIST.CTL", control_.File());
  std::string credits;
  // This order is the order of the lines in the file; the encoded lines are joined with nothing
  // added between them.
  for (const std::string* line :
       {&credits_.title, &credits_.prefix, &credits_.first, &credits_.second,
        &credits_.damaged}) {
    std::optional<std::string> encoded = listdoor::EncodeCreditLine(*line);
    // A credit text that cannot be encoded stops the test here, before a credits file is written
    // from it.
    if (!encoded) throw std::invalid_argument("credit line " + *line);
    credits += *encoded;
  }
  run_.dir().Write("TAV!LIST.DAT", credits);
  // 0x1A is the DOS end-of-file mark. The text behind it is not part of kListScreen, so it would
  // stand out in the output if it were sent.
  run_.dir().Write("TAV!LIST.ANS", kListScreen + "\x1a(after the end)");
  run_.dir().Write("TAV!BBS.ANS", kBoardScreen);
  run_.dir().Write("TAV!ADD.ANS", kEntryScreen);
}

void DoorFixture::WriteList(const Boards& boards) {
  run_.dir().Write("BBS.DAT", Record(boards));
}

std::string DoorFixture::ListFile() const { return run_.dir().Read("BBS.DAT"); }

int DoorFixture::Visit(const std::vector<std::string>& args,
                       const std::vector<Arrival>& local,
                       const std::vector<Arrival>& remote) {
  // Arguments and keys must be in place before Run, which calls the door's entry.
  fake().SetArguments(args);
  run_.Script(local, remote);
  return run_.Run([](doorkit::Kit& kit) { listdoor::RunDoor(kit); });
}

std::string DoorFixture::MenuItem(int item, bool highlighted) const {
  static const char* const kNames[] = {"quit", "browse", "add"};
  // The item must be 1 to 3, as it indexes the table unchecked. The name is the stem of the
  // settings: item 2 reads "browseX", "browseY" and "browseText".
  std::string name = kNames[item - 1];
  const ControlValues& c = control_;
  return ColoredAt(c.Number(name + "X"), c.Number(name + "Y"),
                   c.Number(highlighted ? "menuHiFg" : "menuFg"),
                   c.Number(highlighted ? "menuHiBg" : "menuBg"),
                   c.Text(name + "Text"));
}

std::string DoorFixture::TitleLine() const {
  const ControlValues& c = control_;
  return ColoredAt(c.Number("titleX"), c.Number("titleY"),
                   c.Number("titleFg"), c.Number("titleBg"), credits_.title);
}

std::string DoorFixture::PaintList(const Boards& boards) const {
  const ControlValues& c = control_;
  int x = c.Number("listX");
  std::string out = TitleLine();
  for (int i = 0; i < 15; ++i) {
    const Board& b = boards[static_cast<std::size_t>(i)];
    int row = c.Number("listY") + i;
    // The row colours are sent again for each of the fifteen rows.
    out += Color(c.Number("rowFg"), c.Number("rowBg"));
    // Blanks first, then back to the same column for the text. With listX 3 the four columns start
    // at 3, 24, 45 and 64; with listY 5 the rows run from 5 to 19.
    out += Cup(x, row) + std::string(19, ' ') + Cup(x, row) + b.name;
    out += Cup(x + 21, row) + std::string(19, ' ') + Cup(x + 21, row) + b.sysop;
    out += Cup(x + 42, row) + std::string(16, ' ') + Cup(x + 42, row) +
           b.number;
    out += Cup(x + 61, row) + std::string(11, ' ') + Cup(x + 61, row) +
           b.hours;
  }
  return out + Park();
}

std::string DoorFixture::PaintRow(const Boards& boards, int entry,
                                  bool highlighted) const {
  const ControlValues& c = control_;
  // Entries count from 1 here, while PaintList counts from 0; entry 1 is on row listY in both.
  const Board& b = boards[static_cast<std::size_t>(entry - 1)];
  int x = c.Number("listX");
  int row = c.Number("listY") + entry - 1;
  std::string out = highlighted ? Color(c.Number("rowHiFg"), c.Number("rowHiBg"))
                                : Color(c.Number("rowFg"), c.Number("rowBg"));
  // Text and padding go out in one write, unlike PaintList's blanks and return, so the highlight's
  // background also covers the cells behind a short text.
  out += Cup(x, row) + Padded(b.name, 20);
  out += Cup(x + 21, row) + Padded(b.sysop, 20);
  out += Cup(x + 42, row) + Padded(b.number, 18);
  out += Cup(x + 61, row) + Padded(b.hours, 11);
  return out;
}

std::string DoorFixture::InteractiveScreen(const Boards& boards) const {
  // PaintList already begins with the title and ends with the park, so both appear twice in the
  // expected bytes.
  return kBoardScreen + MenuItem(1, true) + MenuItem(2, false) +
         MenuItem(3, false) + PaintList(boards) + TitleLine() + Park();
}

std::string DoorFixture::MenuStart() const {
  // Browse is not sent again at this point, so item 2 is absent.
  return MenuItem(1, true) + MenuItem(3, false) + Park();
}

std::string DoorFixture::ExitSequence() const {
  std::string first = credits_.prefix + credits_.first;
  std::string second =
      credits_.prefix + credits_.second + control_.Text("exitText");
  // The prefix stands before both credits, and the control file's exit text follows the second:
  // "** second credit - exit text" on row 2 with the defaults.
  return Wipe() + Fade(1, 1, first) + Fade(1, 2, second) + Color(15, 0);
}

std::string OpenClose(const platform::FakePlatform& fake) {
  using platform::PortCall;
  std::string out;
  for (const PortCall& call : fake.portCalls()) {
    const char* kind = nullptr;
    if (call.kind == PortCall::Kind::kOpen) kind = "Open(";
    if (call.kind == PortCall::Kind::kClose) kind = "Close(";
    // Any other kind of call leaves the pointer null and adds neither text nor a space.
    if (kind == nullptr) continue;
    if (!out.empty()) out += ' ';
    out += kind + std::to_string(call.port) + ")";
  }
  return out;
}

}  // namespace doortest
