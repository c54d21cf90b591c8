#include "listdoor/field_editor.h"

#include <optional>
#include <string>
#include <string_view>

#include "doorkit/keys.h"
#include "doorkit/terminal.h"

namespace listdoor {

using doorkit::Kit;
using doorkit::Text;

CharSet CharRange(int first, int last) {
  CharSet set;
  for (int c = first; c <= last; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

const CharSet kTextCharSet = CharRange(' ', 0xAF);
const CharSet kPhoneCharSet = CharRange('(', '9');

Text TruncateText(const Text& s, int n) {
  if (n < 0) n = 0;
  return Text(s.view().substr(0, static_cast<std::size_t>(n)));
}

Text RepeatFirstChar(const Text& s, int n) {
  if (n < 1) n = 1;
  return Text(std::string(static_cast<std::size_t>(n),
                          static_cast<char>(s[0])));
}

void SetInsertCursor(Kit& kit) {
  kit.os.console.SetCursorShape(platform::Console::CursorShape::kInsert);
}

void SetOverwriteCursor(Kit& kit) {
  kit.os.console.SetCursorShape(platform::Console::CursorShape::kOverwrite);
}

namespace {

// One call's working state and its screen. Columns are summed in full
// integers, so a field that ends at the screen's edge never wraps a byte.
class Field {
 public:
  Field(Kit& kit, std::uint8_t x, std::uint8_t y, char fill,
        std::optional<char> mask, int maxLength)
      : kit_(kit), x_(x), y_(y), fill_(fill), mask_(mask), max_(maxLength) {}

  void Start(const Text& text, int cursorPos) {
    text_ = TruncateText(text, max_).str();
    int length = Length();
    int p = cursorPos;
    if (p > length) p = length;
    // -1 asks for the end of the text; a position before the field is
    // outside what any form passes and is read the same way.
    if (p < 0) p = length;
    if (p >= max_) p = max_ - 1;
    p_ = p;
    WriteAtCell(0, FillRun(max_));
    if (!text_.empty()) WriteAtCell(0, Shown(0));
    Park();
  }

  void Type(char c, bool insertMode) {
    int length = Length();
    if (p_ == length && length < max_) {
      text_ += c;
      WriteAtCell(p_, std::string(1, mask_.value_or(c)));
      ++p_;
    } else if (length < max_) {
      if (insertMode) {
        text_.insert(text_.begin() + p_, c);
      } else {
        text_[static_cast<std::size_t>(p_)] = c;
      }
      if (mask_) {
        WriteAtCell(Length() - 1, std::string(1, *mask_));
      } else {
        WriteAtCell(p_, Shown(p_));
      }
      ++p_;
    } else if (!insertMode) {
      text_[static_cast<std::size_t>(p_)] = c;
      WriteAtCell(p_, std::string(1, mask_.value_or(c)));
      ++p_;
    }
    if (p_ > max_ - 1) p_ = max_ - 1;
    Park();
  }

  void Clear() {
    WriteAtCell(0, FillRun(Length()));
    text_.clear();
    p_ = 0;
    Park();
  }

  void Backspace() {
    if (p_ == 0) return;
    if (p_ == max_ - 1 && p_ < Length()) {
      Delete();
      return;
    }
    --p_;
    DeleteAtCursor();
  }

  void Delete() {
    if (p_ < Length()) DeleteAtCursor();
  }

  void Home() {
    p_ = 0;
    Park();
  }
  void Left() {
    if (p_ > 0) {
      --p_;
      Park();
    }
  }
  void Right() {
    if (p_ < Length() && p_ + 1 < max_) {
      ++p_;
      Park();
    }
  }
  void End() {
    p_ = Length();
    if (p_ >= max_) p_ = max_ - 1;
    Park();
  }

  const std::string& text() const { return text_; }

 private:
  int Length() const { return static_cast<int>(text_.size()); }

  // n fill characters; one for an n of 0.
  std::string FillRun(int n) const {
    return RepeatFirstChar(Text(std::string(1, fill_)), n).str();
  }

  // The text from index from to its end as the screen shows it.
  std::string Shown(int from) const {
    std::string shown = text_.substr(static_cast<std::size_t>(from));
    if (mask_) shown.assign(shown.size(), *mask_);
    return shown;
  }

  // Takes out the character at the cursor and shows the field after it:
  // the tail pulled one cell left and the freed cell as fill.
  void DeleteAtCursor() {
    text_.erase(static_cast<std::size_t>(p_), 1);
    int length = Length();
    if (!mask_) {
      WriteAtCell(p_, Shown(p_) + fill_);
    } else if (p_ > 0) {
      WriteAtCell(length - 1, std::string{*mask_, fill_});
    } else {
      WriteAtCell(length, std::string(1, fill_));
    }
    Park();
  }

  void WriteAtCell(int cell, std::string_view bytes) {
    doorkit::GotoXY(kit_, static_cast<std::int16_t>(x_ + cell), y_);
    doorkit::Emit(kit_, bytes);
  }
  void Park() {
    doorkit::GotoXY(kit_, static_cast<std::int16_t>(x_ + p_), y_);
  }

  Kit& kit_;
  std::uint8_t x_;
  std::uint8_t y_;
  char fill_;
  std::optional<char> mask_;
  int max_;
  std::string text_;
  int p_ = 0;
};

}  // namespace

Text EditField(Kit& kit, std::uint8_t x, std::uint8_t y, Text text, Text fill,
               Text mask, std::int16_t maxLength, std::int16_t cursorPos,
               const CharSet& allowed, bool insertMode,
               std::uint8_t& exitKey) {
  std::optional<char> maskChar;
  if (!mask.empty()) maskChar = static_cast<char>(mask[0]);
  char fillChar = fill.empty() ? ' ' : static_cast<char>(fill[0]);
  Field field(kit, x, y, fillChar, maskChar, maxLength);
  field.Start(text, cursorPos);

  bool inserting = insertMode;
  std::optional<std::uint8_t> ended;
  while (!ended) {
    if (inserting) {
      SetInsertCursor(kit);
    } else {
      SetOverwriteCursor(kit);
    }
    std::uint8_t k = doorkit::ReadKey(kit);
    std::uint8_t scan = 0;
    // ReadKey has already turned a 0 with its scan code behind it into a
    // key code, so this runs only for a 0 that came alone.
    if (k == 0) scan = doorkit::ReadKey(kit);
    // Escape ends the editor whatever the allowed set holds.
    if (k == doorkit::kKeyEscape) {
      ended = k;
    } else if (allowed.test(k)) {
      field.Type(static_cast<char>(k), inserting);
      continue;
    }
    switch (k) {
      case kKeyClearField:
        field.Clear();
        break;
      case doorkit::kKeyBackspace:
        field.Backspace();
        break;
      case doorkit::kKeyEnter:
        ended = k;
        break;
      default:
        break;
    }
    switch (scan) {
      case kScanHome:
        field.Home();
        break;
      case kScanLeft:
        field.Left();
        break;
      case kScanRight:
        field.Right();
        break;
      case kScanEnd:
        field.End();
        break;
      case kScanInsert:
        inserting = !inserting;
        break;
      case kScanDelete:
        field.Delete();
        break;
      default:
        break;
    }
  }
  exitKey = *ended;
  if (*ended == doorkit::kKeyEnter) return Text(field.text());
  return {};
}

}  // namespace listdoor
