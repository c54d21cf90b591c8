// EditField over any keys, with any field the add form could ask for.
//
// The input: the field's width (1 to 79), column and row (so that the whole
// field lies where the cursor can be put), the start cursor (-1 to 254),
// a byte of choices (bit 0 insert mode, bit 1 a mask, bits 2-3 the allowed
// set: text, phone or one of 32 bytes of bits given next; bits 4 and 5 a
// second character behind fill and mask, which must be ignored), the fill
// character (0: an empty fill, which shows as blanks) and the mask
// character, the start text's length and its bytes (each taken into
// the allowed set, leaving Escape out), then the keys. Each key is ready only once the door
// has found nothing waiting and paused, as keys pressed one after another,
// so that a 0 reaches the editor alone and the key after it is read as its
// scan code. Two Enters close the script.
//
// What the console receives is played on a model screen of cells that
// knows the cursor moves the door sends and takes every other byte as one
// cell. Nothing is ever written outside the field. Before every key is
// read:
//   - the cursor stands on the field's row, inside the field;
//   - when the fill character can never be typed, the field shows its text
//     (or the mask) from its first cell on and fill behind it, and the
//     cursor stands within the text or just behind it.
// At the end the text handed back is never longer than the field, holds
// only allowed characters, and is exactly what the field shows, with the
// cursor within it or just behind it; after Escape nothing is handed back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "doorkit/counted_string.h"
#include "fuzz/fuzz_support.h"
#include "listdoor/field_editor.h"

namespace {

using fuzzsupport::Printable;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kLastColumn = 79;  // the last column the cursor can be put on
constexpr int kLastRow = 24;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kEnter = 13;
constexpr int kUntouched = -1;

struct FieldUnderTest {
  int x = 1;
  int y = 1;
  int width = 1;
  char fill = ' ';
  std::optional<char> mask;
  listdoor::CharSet allowed;
  // The fill can never stand in the text, so the screen tells the text's
  // length.
  bool lengthShows = false;

  bool Inside(int column, int row) const {
    return row == y && column >= x && column < x + width;
  }
};

// A screen of cells that takes the cursor moves the door sends
// (ESC [ row ; column H) and writes every other byte into the cell under
// the cursor, moving it one cell right. Every write must land in the field.
class ModelScreen {
 public:
  explicit ModelScreen(const FieldUnderTest& field) : field_(field) {
    for (auto& row : cells_)
      for (int& cell : row) cell = kUntouched;
  }

  // Plays the bytes that came since the last call.
  void Play(const std::string& console) {
    while (played_ < console.size()) {
      auto byte = static_cast<std::uint8_t>(console[played_]);
      if (byte == kEscape) {
        std::size_t end = console.find('H', played_);
        FUZZ_CHECK(end != std::string::npos,
                   "an escape sequence other than a cursor move: " +
                       Printable(console.substr(played_)));
        std::string sequence = console.substr(played_, end + 1 - played_);
        int row = 0;
        int column = 0;
        char bracket = 0;
        char separator = 0;
        FUZZ_CHECK(std::sscanf(sequence.c_str(), "\x1b%c%d%c%dH", &bracket,
                               &row, &separator, &column) == 4 &&
                       bracket == '[' && separator == ';',
                   "not a cursor move: " + Printable(sequence));
        FUZZ_CHECK(row >= 1 && row <= kLastRow && column >= 1 &&
                       column <= kLastColumn,
                   "a cursor move off the screen: " + Printable(sequence));
        row_ = row;
        column_ = column;
        played_ = end + 1;
        continue;
      }
      FUZZ_CHECK(field_.Inside(column_, row_),
                 "a write outside the field at column " +
                     std::to_string(column_) + ", row " + std::to_string(row_));
      cells_[row_][column_] = byte;
      ++column_;
      ++played_;
    }
  }

  int row() const { return row_; }
  int column() const { return column_; }
  int cell(int column, int row) const { return cells_[row][column]; }

 private:
  const FieldUnderTest& field_;
  int cells_[kRows + 1][kColumns + 1];
  int row_ = 1;
  int column_ = 1;
  std::size_t played_ = 0;
};

// The cells of the field as the screen shows them; kUntouched shows as
// nothing at all, so that an unwritten cell never looks like a character.
std::string FieldCells(const ModelScreen& screen, const FieldUnderTest& f) {
  std::string cells;
  for (int column = f.x; column < f.x + f.width; ++column) {
    int cell = screen.cell(column, f.y);
    FUZZ_CHECK(cell != kUntouched, "a cell of the field was never drawn");
    cells += static_cast<char>(cell);
  }
  return cells;
}

void CheckCursorInField(const ModelScreen& screen, const FieldUnderTest& f) {
  FUZZ_CHECK(screen.row() == f.y && screen.column() >= f.x &&
                 screen.column() < f.x + f.width,
             "the cursor stands at column " + std::to_string(screen.column()) +
                 ", row " + std::to_string(screen.row()) +
                 ", outside the field");
}

// The number of leading cells that are not fill, after checking that fill
// stands in every cell behind them and the mask in every one of them.
int ShownLength(const std::string& cells, const FieldUnderTest& f) {
  std::size_t length = cells.find(f.fill);
  if (length == std::string::npos) length = cells.size();
  for (std::size_t i = length; i < cells.size(); ++i)
    FUZZ_CHECK(cells[i] == f.fill, "text after the fill: " + Printable(cells));
  if (f.mask)
    for (std::size_t i = 0; i < length; ++i)
      FUZZ_CHECK(cells[i] == *f.mask,
                 "a masked field shows " + Printable(cells));
  return static_cast<int>(length);
}

void CheckCursorOnText(const ModelScreen& screen, const FieldUnderTest& f,
                       int length) {
  int cell = screen.column() - f.x;
  FUZZ_CHECK(cell <= length && cell <= f.width - 1,
             "the cursor stands on cell " + std::to_string(cell) +
                 " of a text of " + std::to_string(length));
}

// The keys, one at a time: each becomes ready only after the door has
// found nothing and waited, as keys that arrive at moments of their own.
// Before a key is taken the field is checked: the editor has shown all it
// has done so far.
class WatchedKeys : public platform::Keyboard, public platform::Idle {
 public:
  WatchedKeys(std::string keys, platform::FakePlatform& fake,
              ModelScreen& screen, const FieldUnderTest& field)
      : keys_(std::move(keys)), fake_(fake), screen_(screen), field_(field) {}

  State Poll() override {
    return ready_ && next_ < keys_.size() ? State::kKeyWaiting
                                          : State::kNothing;
  }
  std::uint8_t ReadChar() override {
    FUZZ_CHECK(ready_ && next_ < keys_.size(), "a key read that was not there");
    screen_.Play(fake_.console());
    CheckCursorInField(screen_, field_);
    if (field_.lengthShows)
      CheckCursorOnText(screen_, field_,
                        ShownLength(FieldCells(screen_, field_), field_));
    FUZZ_CHECK(!fake_.cursorShapes().empty() &&
                   fake_.cursorShapes().back() !=
                       platform::Console::CursorShape::kDefault,
               "the typing mode's cursor is set before every key");
    ready_ = false;
    return static_cast<std::uint8_t>(keys_[next_++]);
  }
  platform::ErrorCode WaitForInput(bool) override {
    if (next_ >= keys_.size()) throw platform::ScriptExhausted();
    ready_ = true;
    return platform::kOk;
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  bool ready_ = false;
  platform::FakePlatform& fake_;
  ModelScreen& screen_;
  const FieldUnderTest& field_;
};

// A character of the start text chosen by a byte of the input: the next
// allowed one from it on. Never an Escape, which no form's text holds and
// which would make the screen's own bytes unreadable; nothing when the set
// allows no other character.
std::optional<char> AllowedFrom(const listdoor::CharSet& allowed,
                                std::uint8_t choice) {
  for (int step = 0; step < 256; ++step) {
    auto c = static_cast<std::uint8_t>(choice + step);
    if (c != kEscape && allowed.test(c)) return static_cast<char>(c);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("field");
  fuzzsupport::InputReader input(data, size);

  FieldUnderTest field;
  field.width = 1 + input.Byte() % kLastColumn;
  field.x = 1 + input.Byte() % (kLastColumn + 1 - field.width);
  field.y = 1 + input.Byte() % kLastRow;
  int cursorPos = static_cast<int>(input.Byte()) - 1;
  std::uint8_t choices = input.Byte();
  bool insertMode = (choices & 1) != 0;
  bool masked = (choices & 2) != 0;
  switch ((choices >> 2) & 3) {
    case 1:
      field.allowed = listdoor::kPhoneCharSet;
      break;
    case 2: {
      std::string_view bits = input.Take(32);
      for (std::size_t i = 0; i < bits.size() * 8; ++i)
        if (static_cast<std::uint8_t>(bits[i / 8]) & (1u << (i % 8)))
          field.allowed.set(i);
      // Enter typed as a character could never end the field; no form
      // allows it.
      field.allowed.reset(kEnter);
      break;
    }
    default:
      field.allowed = listdoor::kTextCharSet;
      break;
  }
  // Fill and mask are what the screens show; an Escape there would make
  // the screen's own bytes unreadable, and no form uses one.
  auto shown = [](std::uint8_t c) {
    return static_cast<char>(c == kEscape ? '.' : c);
  };
  std::uint8_t fillByte = input.Byte();
  std::uint8_t maskByte = input.Byte();
  std::string fillText;
  if (fillByte != 0) fillText = std::string(1, shown(fillByte));
  if (choices & 0x10) fillText += '#';
  field.fill = fillText.empty() ? ' ' : fillText[0];
  std::string maskText;
  if (masked) {
    maskText = std::string(1, shown(maskByte));
    if (choices & 0x20) maskText += '?';
    field.mask = maskText[0];
  }
  std::string startText;
  std::size_t startLength = input.Byte();
  for (char c : input.Take(startLength)) {
    std::optional<char> allowed =
        AllowedFrom(field.allowed, static_cast<std::uint8_t>(c));
    if (!allowed) break;
    startText += *allowed;
  }
  field.lengthShows = !field.allowed.test(static_cast<std::uint8_t>(field.fill)) &&
                      (!field.mask || *field.mask != field.fill);

  platform::FakePlatform fake(folder.path());
  ModelScreen screen(field);
  WatchedKeys keys(std::string(input.Rest()) + "\r\r", fake, screen, field);
  platform::Platform& os = fake.platform();
  platform::Platform watched{os.console, keys,     os.serial, keys,
                             os.retrace, os.clock, os.files,  os.program};

  doorkit::Text result;
  std::uint8_t exitKey = 0;
  bool returned = false;
  int exitCode = -1;
  try {
    exitCode = doorkit::RunProgram(watched, [&](doorkit::Kit& kit) {
      kit.info.localMode = 1;
      kit.info.portNumber = 3;
      result = listdoor::EditField(
          kit, static_cast<std::uint8_t>(field.x),
          static_cast<std::uint8_t>(field.y), doorkit::Text(startText),
          doorkit::Text(fillText), doorkit::Text(maskText),
          static_cast<std::int16_t>(field.width),
          static_cast<std::int16_t>(cursorPos), field.allowed, insertMode,
          exitKey);
      returned = true;
    });
  } catch (const platform::ScriptExhausted&) {
    FUZZ_CHECK(false, "the field did not end with the two Enters");
  }
  FUZZ_CHECK(returned && exitCode == 0, "the field ended the run");

  screen.Play(fake.console());
  CheckCursorInField(screen, field);
  if (exitKey == kEscape) {
    FUZZ_CHECK(result.empty(), "Escape hands back no text");
    return 0;
  }
  FUZZ_CHECK(exitKey == kEnter, "the field ended with the key " +
                                    std::to_string(exitKey));
  int length = static_cast<int>(result.size());
  FUZZ_CHECK(length <= field.width, "the text is longer than its field");
  for (char c : result.view())
    FUZZ_CHECK(field.allowed.test(static_cast<std::uint8_t>(c)),
               "the text holds a character that may not be typed: " +
                   Printable(result.view()));
  std::string want = field.mask ? std::string(result.size(), *field.mask)
                                : result.str();
  want += std::string(static_cast<std::size_t>(field.width - length),
                      field.fill);
  std::string cells = FieldCells(screen, field);
  FUZZ_CHECK(cells == want, "the field shows " + Printable(cells) +
                                " for the text " + Printable(result.view()));
  CheckCursorOnText(screen, field, length);
  return 0;
}
