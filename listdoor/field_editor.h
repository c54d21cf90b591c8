// The one-line input field of the add form.
//
// The field is drawn at a fixed place in the colour set last; the user types
// within a length limit and a set of allowed characters, in insert or
// overwrite mode, and ends with Enter or Escape. Every change goes out
// through the terminal output, so the caller and the local screen see the
// same field; every key comes from ReadKey, from either side. After the
// first drawing a key rewrites only the cells it changes.
#pragma once

#include <bitset>
#include <cstdint>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"
#include "platform/pc_keys.h"

namespace listdoor {

// A set of character codes 0 to 255.
using CharSet = std::bitset<256>;

// The codes in [first, last].
CharSet CharRange(int first, int last);

// Space up to the last code before the shaded blocks of code page 437;
// 127 is in it.
extern const CharSet kTextCharSet;
// ( ) * + , - . / and the digits.
extern const CharSet kPhoneCharSet;

// The first n characters of s (all of s when it is shorter).
doorkit::Text TruncateText(const doorkit::Text& s, int n);
// n copies of the first character of s; one copy when n is 0. s is never
// empty.
doorkit::Text RepeatFirstChar(const doorkit::Text& s, int n);

// The local console's cursor shows the typing mode: an underline while
// inserting, a block while overwriting.
void SetInsertCursor(doorkit::Kit& kit);
void SetOverwriteCursor(doorkit::Kit& kit);

// Scan codes of the PC keys the editor acts on, each read as a 0 followed
// by the code as a key of its own.
using platform::kScanDelete;
using platform::kScanEnd;
using platform::kScanHome;
using platform::kScanInsert;
using platform::kScanLeft;
using platform::kScanRight;
// Ctrl-Y clears the field.
inline constexpr std::uint8_t kKeyClearField = 25;

// Edits a field of maxLength cells (1 to 255) at column x, row y, starting
// from text with the cursor at cursorPos (0-based; -1 or beyond the text:
// after the text). fill's first character shows the empty cells (an empty
// fill is a space); a non-empty mask shows every character as mask's first.
// Returns on Enter or Escape with the key in exitKey, which is not touched
// before; the edited text on Enter, empty on Escape.
doorkit::Text EditField(doorkit::Kit& kit, std::uint8_t x, std::uint8_t y,
                        doorkit::Text text, doorkit::Text fill,
                        doorkit::Text mask, std::int16_t maxLength,
                        std::int16_t cursorPos, const CharSet& allowed,
                        bool insertMode, std::uint8_t& exitKey);

}  // namespace listdoor
