// The field editor's keys, each as the caller or the sysop would press it.
//
// Every case runs EditField on the recording fake with the field at column
// 10, row 5, and checks the first drawing, then every byte written after it
// (each rewritten cell and each cursor move), the text handed back, the exit
// key, where the cursor ends, and the cursor shape set before every key.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/keys.h"
#include "listdoor/field_editor.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using namespace std::string_literals;
using doorkit::Kit;
using doorkit::Text;
using listdoor::CharRange;
using listdoor::CharSet;
using listdoor::kPhoneCharSet;
using listdoor::kTextCharSet;
using Shape = platform::Console::CursorShape;

// The helpers below build on this position, but FirstDrawing spells out row 5 and column 10 in
// literal bytes. A new position here needs those strings rewritten as well.
constexpr int kX = 10;
constexpr int kY = 5;

// The cursor move to a cell of the field (cell 0 is column x).
std::string At(int cell) {
  // The sequence takes the row first and then the column, and both count from 1. Cell 2 of the
  // field is column 12, so At(2) gives "\x1b[5;12H".
  return "\x1b[" + std::to_string(kY) + ";" + std::to_string(kX + cell) + "H";
}

// The first drawing: the fill across the field, the text (or its mask) over
// it when there is one, then the cursor on its start cell.
std::string Drawing(const std::string& fillRun, const std::string& shown,
                    int startCell) {
  // fillRun must already be as wide as the field, since nothing here repeats or cuts it.
  // Drawing("...", "abc", 0) gives At(0) "..." At(0) "abc" At(0).
  std::string out = At(0) + fillRun;
  // With nothing to show, the second move to cell 0 is left out too, so an empty field expects
  // just the fill and the final cursor move.
  if (!shown.empty()) out += At(0) + shown;
  return out + At(startCell);
}

// The column of the last cursor move in bytes, -1 when there is none.
int LastCursorColumn(const std::string& bytes) {
  // Only moves to the field's own row match, because the row is part of the prefix. The search
  // runs from the end, so a later move wins over an earlier one.
  std::string prefix = "\x1b[" + std::to_string(kY) + ";";
  std::size_t at = bytes.rfind(prefix);
  if (at == std::string::npos) return -1;
  // stoi stops at the first character that is no digit, so the "H" and whatever follows it do no
  // harm: "12H..." gives 12.
  return std::stoi(bytes.substr(at + prefix.size()));
}

// One key press as it reaches the door: one or more arrivals, each at a
// moment of its own.
struct Key {
  // This constructor and the next are implicit so that a case can list plain strings as its keys.
  // A C string ends at its first zero byte, so a key that contains a 0 has to come through the
  // std::string constructor, as in Pc, or through the list of parts, as in Ext.
  Key(const char* bytes) : arrivals{bytes} {}  // NOLINT: plain keys
  Key(std::string bytes) : arrivals{std::move(bytes)} {}  // NOLINT
  explicit Key(std::vector<std::string> parts) : arrivals(std::move(parts)) {}
  std::vector<std::string> arrivals;
};

const char* const kEnterKey = "\r";
const char* const kEscapeKey = "\x1b";
const char* const kBackspace = "\b";
const char* const kCtrlY = "\x19";

// An extended key as the editor acts on it: a 0 with nothing behind it,
// and the scan code a moment later as a key of its own.
Key Ext(std::uint8_t scan) {
  // The "\0"s literal keeps the zero byte, which a plain C string would lose. RunEditor gives each
  // of the two parts its own moment, so nothing is waiting behind the 0 when it is read. The pair
  // still counts as one key in the expected shapes: the editor sets the cursor shape before the 0
  // and not again before the scan code.
  return Key(std::vector<std::string>{"\0"s, std::string(1, char(scan))});
}
// A PC key as the local keyboard delivers it: the 0 with its scan code
// already waiting, which ReadKey turns into one of its own key codes.
Key Pc(std::uint8_t scan) { return Key("\0"s + char(scan)); }

// The console with the place it had reached each time the editor set the
// cursor shape, that is before each key it read.
class ShapeMarks : public platform::Console {
 public:
  // The wrapper keeps references to the fake and to its console, so the fake has to outlive it.
  explicit ShapeMarks(platform::FakePlatform& fake)
      : fake_(fake), inner_(fake.platform().console) {}
  // Bytes and result code pass through unchanged, so the fake goes on recording the output and the
  // door sees the same errors as without the wrapper.
  platform::ErrorCode Write(const std::uint8_t* bytes,
                            std::size_t count) override {
    return inner_.Write(bytes, count);
  }
  platform::ErrorCode Flush() override { return inner_.Flush(); }
  void SetCursorShape(CursorShape shape) override {
    // The mark is taken before the call is passed on and counts the bytes recorded so far. The
    // first mark therefore falls right after the first drawing, as long as the editor sets the
    // shape before it reads its first key.
    marks_.push_back(fake_.console().size());
    inner_.SetCursorShape(shape);
  }
  const std::vector<std::size_t>& marks() const { return marks_; }

 private:
  platform::FakePlatform& fake_;
  platform::Console& inner_;
  std::vector<std::size_t> marks_;
};

// Swaps the console alone. Keyboard, serial line, clock and the rest stay the fake's own, so the
// scheduled keys still arrive and the line is still recorded. The initializers go by position and
// must follow the order of Platform's members.
platform::Platform WithConsole(platform::FakePlatform& fake,
                               platform::Console& console) {
  platform::Platform& os = fake.platform();
  return platform::Platform{console,    os.keyboard, os.serial, os.idle,
                            os.retrace, os.clock,    os.files,  os.program};
}

// The shapes as letters: I underline (insert), O block (overwrite), D the
// default.
std::string ShapeLetters(const std::vector<Shape>& shapes) {
  std::string out;
  for (Shape s : shapes)
    out += s == Shape::kInsert ? 'I' : s == Shape::kOverwrite ? 'O' : 'D';
  return out;
}

// EditField's arguments besides the position.
struct Start {
  // The cases set these fields by name, and C++ requires designated initializers in declaration
  // order, so moving a field breaks the cases that set it. A field left out keeps the default
  // given here.
  std::string text = "";
  // Only the first character is used: "-=+" in a field of four cells draws "----". An empty fill
  // draws spaces.
  std::string fill = ".";
  // Empty shows the text itself. Otherwise the mask's first character stands for each character of
  // the text, so "#*" shows "ab" as "##".
  std::string mask = "";
  // The width of the field in cells and the limit of the text in one. A longer starting text is
  // cut: "abcdefg" with 4 starts as "abcd".
  int maxLength = 5;
  // A cell counted from 0, or -1 for the place after the text. The start never lies beyond the
  // text's end or the last cell: "ab" in five cells starts at cell 2 for -1 and for 4 alike, and
  // "abcde" in five cells starts at cell 4 for -1.
  int cursorPos = -1;
  CharSet allowed = kTextCharSet;
  bool insert = true;
};

// Holds copies of everything the checks need, because the run and its fake are gone once RunEditor
// returns.
struct Outcome {
  std::string console;
  std::string line;
  std::size_t drawingEnd = 0;  // console bytes before the first key was read
  std::string shapes;
  std::string result;
  int exitKey = 0;
};

// Runs the editor on the keys, each arrival at its own moment from the
// local keyboard (local run) or the caller's line (remote run).
Outcome RunEditor(const Start& start, const std::vector<Key>& keys,
                  Mode mode) {
  // Each call makes a new run, so no output, key or cursor shape carries over from one case to the
  // next.
  FakeDoorRun run;
  std::uint64_t at = 0;
  for (const Key& key : keys) {
    for (const std::string& bytes : key.arrivals) {
      // The mode picks the side the keys come from, and the same mode is given to Enter below. A
      // local run leaves the caller's line without input, a remote run the keyboard.
      if (mode == Mode::kLocal)
        run.fake().LocalKeys(at, bytes);
      else
        run.fake().RemoteBytes(at, bytes);
      // The moment advances per arrival, not per key. "c", Ext(kScanHome), "X" arrive at 0, then 1
      // and 2, then 3. If the two parts of an extended key shared a moment, they would be waiting
      // together and be read as a Pc key.
      ++at;
    }
  }
  // The wrapper is declared after the run and before the platform that uses it, so it is in place
  // for the whole of RunOn and is destroyed before the fake it refers to.
  ShapeMarks marks(run.fake());
  platform::Platform os = WithConsole(run.fake(), marks);
  Outcome out;
  // No case expects this value, so an editor that returned without setting its exit key would fail
  // the check on it.
  std::uint8_t exitKey = 0xAA;  // the editor sets it only when it ends
  // The Kit is handed to the function that RunOn calls, so the editor has to be called in there.
  // The text and the exit key get out through the captured references, the text as a plain string.
  int code = run.RunOn(os, [&](Kit& kit) {
    Enter(kit, mode);
    Text result = listdoor::EditField(
        kit, kX, kY, Text(start.text), Text(start.fill), Text(start.mask),
        static_cast<std::int16_t>(start.maxLength),
        static_cast<std::int16_t>(start.cursorPos), start.allowed,
        start.insert, exitKey);
    out.result = result.str();
  });
  // This does not stop the function, so after a failed run the output is still collected and the
  // caller's checks show how far the editor got.
  EXPECT_EQ(code, 0);
  out.console = run.fake().console();
  out.line = run.fake().line();
  // When no shape was ever set there is no first mark to take, and front() on an empty vector is
  // undefined. The whole output then counts as the first drawing and the rewrites are empty.
  out.drawingEnd = marks.marks().empty() ? out.console.size()
                                         : marks.marks().front();
  // ShapeMarks passes each shape on, so the fake's list has one entry per mark, in the same order.
  out.shapes = ShapeLetters(run.fake().cursorShapes());
  out.exitKey = exitKey;
  return out;
}

// The fields are set by name here too, so their order must stay as the table uses it. The defaults
// describe the commonest case: a local run that Enter ends.
struct EditCase {
  const char* name = "";
  Start start = {};
  std::vector<Key> keys = {};
  std::string drawing = "";   // the first drawing
  // Moves are listed even when they repeat the last one. Typing "a" and "b" into an empty field
  // gives At(0) "a" At(1), then At(1) "b" At(2): each key first goes to its cell and afterwards
  // places the cursor. In a full field with the cursor on the last cell, the move after the
  // character stays on that cell.
  std::string rewrites = "";  // every byte written after it
  // Without a value the returned text is not compared, which is how the Escape cases leave it
  // open.
  std::optional<std::string> result = {};  // not looked at after Escape
  int exitKey = doorkit::kKeyEnter;
  int cursorCell = 0;  // where the cursor ends: column x + cell
  // One letter for each key, the ending key included and an Ext pair counted once. After
  // Ext(kScanInsert) the new letter first appears at the following key: "X", Insert, "Y", Insert,
  // "Z", Enter gives "IIOOII".
  std::string shapes = "";  // the shape set before each key read, in order
  Mode mode = Mode::kLocal;
};

// Each case is one editing session checked byte by byte, so a change that leaves the same picture
// on the screen but sends other moves or cells fails here as well. Such a change needs the
// expected rewrites worked out anew.
TEST(EditField, KeySequences) {
  using listdoor::kScanDelete;
  using listdoor::kScanEnd;
  using listdoor::kScanHome;
  using listdoor::kScanInsert;
  using listdoor::kScanLeft;
  using listdoor::kScanRight;
  // The text set starts at code 32, so Escape (27) has to be added by hand. One case uses the
  // result to show that Escape ends the editor rather than being typed.
  CharSet textAndEscape = kTextCharSet | CharRange(27, 27);

  // Two patterns recur. In insert mode a refused character still costs one cursor move: "abc" in
  // five cells, cursor on cell 1, takes "X" and "Y" and is then full, so "Z" adds just At(3). In a
  // masked field the cells look alike, so only the end of the text is rewritten: inserting "X" at
  // cell 0 of "abc" writes one mask cell at At(3) and returns to At(1), where an unmasked field
  // would rewrite the tail from the cursor on.
  const std::vector<EditCase> cases = {
      // Typing.
      {.name = "appending fills the field; the cursor stays on the last cell",
       .start = {.text = "", .maxLength = 3, .cursorPos = 0},
       .keys = {"a", "b", "c", kEnterKey},
       .drawing = Drawing("...", "", 0),
       .rewrites = At(0) + "a" + At(1) + At(1) + "b" + At(2) + At(2) + "c" +
                   At(2),
       .result = "abc", .cursorCell = 2, .shapes = "IIII"},
      {.name = "a full field in insert mode ignores typing but sets the cursor",
       .start = {.text = "abc", .maxLength = 3, .cursorPos = 0},
       .keys = {"x", Ext(kScanEnd), "y", kEnterKey},
       .drawing = Drawing("...", "abc", 0),
       .rewrites = At(0) + At(2) + At(2),
       .result = "abc", .cursorCell = 2, .shapes = "IIII"},
      {.name = "a full field in overwrite mode replaces, the last cell again",
       .start = {.text = "abc", .maxLength = 3, .cursorPos = 1,
                 .insert = false},
       .keys = {"x", "y", "z", kEnterKey},
       .drawing = Drawing("...", "abc", 1),
       .rewrites = At(1) + "x" + At(2) + At(2) + "y" + At(2) + At(2) + "z" +
                   At(2),
       .result = "axz", .cursorCell = 2, .shapes = "OOOO"},
      {.name = "inserting inside the text rewrites the tail until it is full",
       .start = {.text = "abc", .maxLength = 5, .cursorPos = 1},
       .keys = {"X", "Y", "Z", kEnterKey},
       .drawing = Drawing(".....", "abc", 1),
       .rewrites = At(1) + "Xbc" + At(2) + At(2) + "Ybc" + At(3) + At(3),
       .result = "aXYbc", .cursorCell = 3, .shapes = "IIII"},
      {.name = "overwriting inside the text rewrites the tail; at its end it "
               "appends",
       .start = {.text = "abc", .maxLength = 5, .cursorPos = 0,
                 .insert = false},
       .keys = {"X", Ext(kScanEnd), "d", kEnterKey},
       .drawing = Drawing(".....", "abc", 0),
       .rewrites = At(0) + "Xbc" + At(1) + At(3) + At(3) + "d" + At(4),
       .result = "Xbcd", .cursorCell = 4, .shapes = "OOOO"},

      // Backspace, Delete and Ctrl-Y.
      {.name = "Backspace on the first cell does nothing",
       .start = {.text = "abc", .maxLength = 5, .cursorPos = 0},
       .keys = {kBackspace, kEnterKey},
       .drawing = Drawing(".....", "abc", 0),
       .rewrites = "",
       .result = "abc", .cursorCell = 0, .shapes = "II"},
      {.name = "Backspace on the last cell of a full field deletes under the "
               "cursor, which stays; then it deletes to the left",
       .start = {.text = "abcde", .maxLength = 5, .cursorPos = -1},
       .keys = {kBackspace, kBackspace, kEnterKey},
       .drawing = Drawing(".....", "abcde", 4),
       .rewrites = At(4) + "." + At(4) + At(3) + "." + At(3),
       .result = "abc", .cursorCell = 3, .shapes = "III"},
      {.name = "Backspace inside the text pulls the tail left, the freed cell "
               "as fill; at the text's end it frees one cell",
       .start = {.text = "abcd", .maxLength = 6, .cursorPos = 2},
       .keys = {kBackspace, Ext(kScanEnd), kBackspace, kEnterKey},
       .drawing = Drawing("......", "abcd", 2),
       .rewrites = At(1) + "cd." + At(1) + At(3) + At(2) + "." + At(2),
       .result = "ac", .cursorCell = 2, .shapes = "IIII"},
      {.name = "Delete takes the character under the cursor; at the text's "
               "end it does nothing",
       .start = {.text = "abcd", .maxLength = 6, .cursorPos = 1},
       .keys = {Ext(kScanDelete), Ext(kScanEnd), Ext(kScanDelete), kEnterKey},
       .drawing = Drawing("......", "abcd", 1),
       .rewrites = At(1) + "cd." + At(1) + At(3),
       .result = "acd", .cursorCell = 3, .shapes = "IIII"},
      {.name = "Ctrl-Y writes fill over the text and starts at the first cell",
       .start = {.text = "abc", .maxLength = 5, .cursorPos = 2},
       .keys = {kCtrlY, "z", kEnterKey},
       .drawing = Drawing(".....", "abc", 2),
       .rewrites = At(0) + "..." + At(0) + At(0) + "z" + At(1),
       .result = "z", .cursorCell = 1, .shapes = "III"},
      {.name = "Ctrl-Y in an empty field writes one fill character",
       .start = {.text = "", .maxLength = 5, .cursorPos = 0},
       .keys = {kCtrlY, kEnterKey},
       .drawing = Drawing(".....", "", 0),
       .rewrites = At(0) + "." + At(0),
       .result = "", .cursorCell = 0, .shapes = "II"},

      // Cursor keys and the typing mode.
      {.name = "Home and End always move; Left stops at the first cell and "
               "Right at the text's end",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = 1},
       .keys = {Ext(kScanRight), Ext(kScanRight), Ext(kScanHome),
                Ext(kScanHome), Ext(kScanLeft), Ext(kScanEnd), Ext(kScanLeft),
                kEnterKey},
       .drawing = Drawing(".....", "ab", 1),
       .rewrites = At(2) + At(0) + At(0) + At(2) + At(1),
       .result = "ab", .cursorCell = 1, .shapes = "IIIIIIII"},
      {.name = "Right stops at the last cell of a full field",
       .start = {.text = "abc", .maxLength = 3, .cursorPos = 1},
       .keys = {Ext(kScanRight), Ext(kScanRight), kEnterKey},
       .drawing = Drawing("...", "abc", 1),
       .rewrites = At(2),
       .result = "abc", .cursorCell = 2, .shapes = "III"},
      {.name = "Insert switches the mode; the cursor shape follows at the "
               "next key",
       .start = {.text = "abc", .maxLength = 6, .cursorPos = 0},
       .keys = {"X", Ext(kScanInsert), "Y", Ext(kScanInsert), "Z", kEnterKey},
       .drawing = Drawing("......", "abc", 0),
       .rewrites = At(0) + "Xabc" + At(1) + At(1) + "Ybc" + At(2) + At(2) +
                   "Zbc" + At(3),
       .result = "XYZbc", .cursorCell = 3, .shapes = "IIOOII"},

      // Masks.
      {.name = "a mask shows its first character per character typed; an "
               "insert writes one mask cell at the new end",
       .start = {.text = "ab", .mask = "#*", .maxLength = 5, .cursorPos = -1},
       .keys = {"c", Ext(kScanHome), "X", kEnterKey},
       .drawing = Drawing(".....", "##", 2),
       .rewrites = At(2) + "#" + At(3) + At(0) + At(3) + "#" + At(1),
       .result = "Xabc", .cursorCell = 1, .shapes = "IIII"},
      {.name = "overwriting in a masked field writes one mask cell: at the "
               "end inside the text, under the cursor when full",
       .start = {.text = "abc", .mask = "*", .maxLength = 5, .cursorPos = 0,
                 .insert = false},
       .keys = {"X", Ext(kScanEnd), "d", "e", "f", kEnterKey},
       .drawing = Drawing(".....", "***", 0),
       .rewrites = At(2) + "*" + At(1) + At(3) + At(3) + "*" + At(4) + At(4) +
                   "*" + At(4) + At(4) + "*" + At(4),
       .result = "Xbcdf", .cursorCell = 4, .shapes = "OOOOOO"},
      {.name = "deleting in a masked field rewrites the end of the text: a "
               "mask and a fill cell, or one fill cell from the first cell",
       .start = {.text = "abcd", .mask = "*", .maxLength = 6, .cursorPos = 2},
       .keys = {kBackspace, Ext(kScanDelete), Ext(kScanHome),
                Ext(kScanDelete), kEnterKey},
       .drawing = Drawing("......", "****", 2),
       .rewrites = At(2) + "*." + At(1) + At(1) + "*." + At(1) + At(0) +
                   At(1) + "." + At(0),
       .result = "d", .cursorCell = 0, .shapes = "IIIII"},

      // The start arguments.
      {.name = "a fill of several characters fills with its first one",
       .start = {.text = "", .fill = "-=+", .maxLength = 4, .cursorPos = 0},
       .keys = {"a", "b", kBackspace, kCtrlY, kEnterKey},
       .drawing = Drawing("----", "", 0),
       .rewrites = At(0) + "a" + At(1) + At(1) + "b" + At(2) + At(1) + "-" +
                   At(1) + At(0) + "-" + At(0),
       .result = "", .cursorCell = 0, .shapes = "IIIII"},
      {.name = "an empty fill fills with spaces",
       .start = {.text = "ab", .fill = "", .maxLength = 4, .cursorPos = -1},
       .keys = {kBackspace, kEnterKey},
       .drawing = Drawing("    ", "ab", 2),
       .rewrites = At(1) + " " + At(1),
       .result = "a", .cursorCell = 1, .shapes = "II"},
      {.name = "an initial text longer than the field is cut to it",
       .start = {.text = "abcdefg", .maxLength = 4, .cursorPos = -1},
       .keys = {"x", kEnterKey},
       .drawing = Drawing("....", "abcd", 3),
       .rewrites = At(3),
       .result = "abcd", .cursorCell = 3, .shapes = "II"},
      {.name = "a cursor position beyond the text starts after it",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = 4},
       .keys = {"c", kEnterKey},
       .drawing = Drawing(".....", "ab", 2),
       .rewrites = At(2) + "c" + At(3),
       .result = "abc", .cursorCell = 3, .shapes = "II"},
      {.name = "a cursor position beyond a full text starts on the last cell",
       .start = {.text = "abc", .maxLength = 3, .cursorPos = 7,
                 .insert = false},
       .keys = {"z", kEnterKey},
       .drawing = Drawing("...", "abc", 2),
       .rewrites = At(2) + "z" + At(2),
       .result = "abz", .cursorCell = 2, .shapes = "OO"},

      // Whatever follows a lone 0 is its scan code.
      {.name = "the caller's 0 then K moves left and 0 then R switches the "
               "mode; neither letter is typed",
       .start = {.text = "abc", .maxLength = 6, .cursorPos = -1},
       .keys = {Ext('K'), Ext('R'), "x", kEnterKey},
       .drawing = Drawing("......", "abc", 3),
       .rewrites = At(2) + At(2) + "x" + At(3),
       .result = "abx", .cursorCell = 3, .shapes = "IIOO",
       .mode = Mode::kRemote},
      {.name = "0 then any other key does nothing, both used up",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = 1},
       .keys = {Ext('a'), Ext('\r'), Ext('\b'), Ext(25), Ext('\x1b'),
                Ext(0x48), kEnterKey},
       .drawing = Drawing(".....", "ab", 1),
       .rewrites = "",
       .result = "ab", .cursorCell = 1, .shapes = "IIIIIII"},

      // ReadKey's own key codes.
      {.name = "kKeyDel is typed in a text field, from a DEL byte and from "
               "the keyboard's Delete key",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = -1},
       .keys = {"\x7f", Pc(kScanDelete), kEnterKey},
       .drawing = Drawing(".....", "ab", 2),
       .rewrites = At(2) + "\x7f" + At(3) + At(3) + "\x7f" + At(4),
       .result = "ab\x7f\x7f", .cursorCell = 4, .shapes = "III"},
      {.name = "a phone field takes digits and punctuation only",
       .start = {.text = "12", .maxLength = 6, .cursorPos = -1,
                 .allowed = kPhoneCharSet},
       .keys = {"\x7f", Pc(kScanDelete), "a", "R", " ", "(", "3", kEnterKey},
       .drawing = Drawing("......", "12", 2),
       .rewrites = At(2) + "(" + At(3) + At(3) + "3" + At(4),
       .result = "12(3", .cursorCell = 4, .shapes = "IIIIIIII"},
      {.name = "cursor and page key codes move nothing and type nothing",
       .start = {.text = "abc", .maxLength = 5, .cursorPos = 1},
       .keys = {"\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "\x0b",
                "\x0c", "\xff", Pc(0x48), Pc(0x50), Pc(0x4D), Pc(0x4B),
                Pc(0x47), Pc(0x4F), Pc(0x49), Pc(0x51), Pc(kScanInsert),
                Pc(0x3B), kEnterKey},
       .drawing = Drawing(".....", "abc", 1),
       .rewrites = "",
       .result = "abc", .cursorCell = 1, .shapes = std::string(20, 'I')},

      // The two ends.
      {.name = "Escape ends the editor with exit key 27",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = -1},
       .keys = {"c", kEscapeKey},
       .drawing = Drawing(".....", "ab", 2),
       .rewrites = At(2) + "c" + At(3),
       .result = std::nullopt, .exitKey = doorkit::kKeyEscape,
       .cursorCell = 3, .shapes = "II"},
      {.name = "Escape ends the editor even when the allowed set holds it",
       .start = {.text = "ab", .maxLength = 5, .cursorPos = -1,
                 .allowed = textAndEscape},
       .keys = {kEscapeKey},
       .drawing = Drawing(".....", "ab", 2),
       .rewrites = "",
       .result = std::nullopt, .exitKey = doorkit::kKeyEscape,
       .cursorCell = 2, .shapes = "I"},
      {.name = "the caller's keys and Escape; the caller sees the same bytes",
       .start = {.text = "", .maxLength = 4, .cursorPos = 0},
       .keys = {"a", "b", kBackspace, kEscapeKey},
       .drawing = Drawing("....", "", 0),
       .rewrites = At(0) + "a" + At(1) + At(1) + "b" + At(2) + At(1) + "." +
                   At(1),
       .result = std::nullopt, .exitKey = doorkit::kKeyEscape,
       .cursorCell = 1, .shapes = "IIII", .mode = Mode::kRemote},
  };

  for (const EditCase& c : cases) {
    // The case name goes into every failure message of this round, since all cases share the same
    // checks.
    SCOPED_TRACE(c.name);
    Outcome out = RunEditor(c.start, c.keys, c.mode);
    // The output is split at the first mark, so a byte sent too early or too late shows up in the
    // wrong half even when the whole would be the same.
    EXPECT_WIRE_EQ(out.console.substr(0, out.drawingEnd), c.drawing);
    EXPECT_WIRE_EQ(out.console.substr(out.drawingEnd), c.rewrites);
    if (c.result) {
      EXPECT_EQ(out.result, *c.result);
    }
    EXPECT_EQ(out.exitKey, c.exitKey);
    // The whole output is searched, not just the rewrites. When the keys wrote nothing, the last
    // move of the first drawing counts, as for Backspace on the first cell, which ends at column
    // 10.
    EXPECT_EQ(LastCursorColumn(out.console), kX + c.cursorCell);
    EXPECT_EQ(out.shapes, c.shapes);
    // A remote run must send the caller exactly what the console shows, while a local run must
    // leave the line untouched.
    if (c.mode == Mode::kRemote)
      EXPECT_WIRE_EQ(out.line, out.console);
    else
      EXPECT_WIRE_EQ(out.line, "");
  }
}

// The first drawing, in full bytes, before the first key is read: the fill
// across the whole field, the text or its mask over it from the first cell,
// then the cursor on the start cell.
TEST(EditField, FirstDrawing) {
  // The expected bytes are written out in full instead of being built with At and Drawing, so
  // these cases also hold if a helper is wrong.
  struct DrawingCase {
    const char* name;
    Start start;
    std::string bytes;
  };
  // The final column is 10 plus the start cell. For "abcdefgh" in three cells with position 5, the
  // text is cut to "abc", the cursor is held at cell 2, and the last move goes to column 12.
  const std::vector<DrawingCase> cases = {
      {"empty text: only the fill and the cursor",
       {.text = "", .maxLength = 5, .cursorPos = -1},
       "\x1b[5;10H.....\x1b[5;10H"},
      {"text over the fill, cursor where asked",
       {.text = "ab", .maxLength = 5, .cursorPos = 1},
       "\x1b[5;10H.....\x1b[5;10Hab\x1b[5;11H"},
      {"cursor -1: after the text",
       {.text = "ab", .maxLength = 5, .cursorPos = -1},
       "\x1b[5;10H.....\x1b[5;10Hab\x1b[5;12H"},
      {"cursor exactly at the text's end",
       {.text = "ab", .maxLength = 5, .cursorPos = 2},
       "\x1b[5;10H.....\x1b[5;10Hab\x1b[5;12H"},
      {"cursor -1 in a full field: the last cell",
       {.text = "abcde", .maxLength = 5, .cursorPos = -1},
       "\x1b[5;10H.....\x1b[5;10Habcde\x1b[5;14H"},
      {"a masked text shows one mask character per character",
       {.text = "abc", .mask = "*x", .maxLength = 5, .cursorPos = 0},
       "\x1b[5;10H.....\x1b[5;10H***\x1b[5;10H"},
      {"a text longer than the field is cut",
       {.text = "abcdefgh", .maxLength = 3, .cursorPos = 5},
       "\x1b[5;10H...\x1b[5;10Habc\x1b[5;12H"},
      {"an empty fill: spaces",
       {.text = "a", .fill = "", .maxLength = 3, .cursorPos = 0},
       "\x1b[5;10H   \x1b[5;10Ha\x1b[5;10H"},
      {"a one-cell field",
       {.text = "z", .fill = "_-", .maxLength = 1, .cursorPos = -1},
       "\x1b[5;10H_\x1b[5;10Hz\x1b[5;10H"},
  };
  for (const DrawingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Escape is the one key sent because it ends the editor without drawing anything, which leaves
    // the first drawing as the entire output.
    Outcome out = RunEditor(c.start, {kEscapeKey}, Mode::kLocal);
    // The mark at the first key has to equal the final size. A single byte written in answer to
    // Escape would make the output longer than the mark.
    EXPECT_EQ(out.drawingEnd, out.console.size())
        << "written after the first key was read";
    EXPECT_WIRE_EQ(out.console, c.bytes);
  }
}

// Goes through all 256 codes, so a code too many is caught as surely as a missing one.
TEST(EditField, AllowedSetsHoldExactlyTheirCodes) {
  std::string phone;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // Both limits are included. The range also takes in 127, which is why a DEL byte is typed into
    // a text field, while the phone set refuses it.
    EXPECT_EQ(kTextCharSet.test(c), c >= 32 && c <= 175);
    // Codes are collected in rising order, so the string compared below must be in that order too.
    // It runs without a gap from "(" (40) to "9" (57).
    if (kPhoneCharSet.test(c)) phone += static_cast<char>(c);
  }
  EXPECT_EQ(phone, "()*+,-./0123456789");
}

// The two functions treat a count differently at the edges. Truncating never lengthens, so "abc"
// with 5 stays "abc", and with 0 it becomes empty. Repeating may go past the length of the text,
// so "abc" with 5 gives "aaaaa", and a count of 0 still gives one copy. Ctrl-Y in an empty field
// shows that same single fill character in KeySequences.
TEST(EditField, TruncateAndRepeatFirstChar) {
  struct Case {
    std::string s;
    int n;
    std::string truncated;  // TruncateText(s, n)
    std::string repeated;   // RepeatFirstChar(s, n)
  };
  const std::vector<Case> cases = {
      {"abc", 2, "ab", "aa"},
      {"abc", 3, "abc", "aaa"},
      {"abc", 5, "abc", "aaaaa"},
      {"abc", 0, "", "a"},  // one copy for a count of 0
      {"x", 1, "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " " + std::to_string(c.n));
    EXPECT_EQ(listdoor::TruncateText(Text(c.s), c.n).str(), c.truncated);
    EXPECT_EQ(listdoor::RepeatFirstChar(Text(c.s), c.n).str(), c.repeated);
  }
}

}  // namespace
}  // namespace testkit
