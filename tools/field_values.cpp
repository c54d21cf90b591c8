/*
 * Finds a board's fields by name and checks the values meant for them. A typed name is normalised
 * and compared with the door's field table. A value is converted from UTF-8, passed at once if it
 * equals the slot's placeholder text, and otherwise held to the rules for empty text, length and
 * characters in turn. The placeholder list is built once and shared by that check and by the
 * filling of a slot.
 */
#include "tools/field_values.h"

#include <cstdint>

#include "listdoor/list_store.h"
#include "tools/sysop_text.h"

namespace field_values {

using listdoor::BbsList;

namespace {

// The blank of a label as a sysop may type it on a command line.
constexpr bool StandsForBlank(char c) { return c == '-' || c == '_'; }
constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The table's names and labels are written as FieldCalled compares them:
// lower case, blanks as blanks. So "Board-Name" finds "board name" and no
// two fields can be called alike.
constexpr bool WrittenAsCompared(std::string_view text) {
  for (char c : text)
    if (Lower(c) != c || StandsForBlank(c)) return false;
  return true;
}
// Checked at compile time, since a table name with a capital or a dash could never match what
// FieldCalled makes of the typed text.
static_assert([] {
  for (const Field& field : listdoor::kBoardFields)
    if (!WrittenAsCompared(field.name) || !WrittenAsCompared(field.label))
      return false;
  return true;
}());

}  // namespace

// The result points into the door's field table, so the caller does not own it; it is null when
// nothing matches.
const Field* FieldCalled(std::string_view typed) {
  std::string compared(typed);
  for (char& c : compared) c = StandsForBlank(c) ? ' ' : Lower(c);
  for (const Field& field : listdoor::kBoardFields)
    if (field.name == compared || field.label == compared) return &field;
  return nullptr;
}

std::string FieldNamesInWords() {
  std::string words;
  for (const Field& field : listdoor::kBoardFields) {
    if (!words.empty()) words += ", ";
    words += field.name;
    if (field.label != field.name)
      words += " (" + std::string(field.label) + ")";
  }
  return words;
}

const BbsList& Placeholders() {
  static const BbsList list = [] {
    BbsList made{};
    listdoor::SetPlaceholders(made);
    return made;
  }();
  return list;
}

void PutPlaceholder(BbsList& list, int slot) {
  for (const Field& field : listdoor::kBoardFields)
    field.set(list, slot, field.get(Placeholders(), slot));
}

std::optional<std::string> CheckedValue(int entry, const Field& field,
                                        std::string_view utf8, Given given,
                                        std::string* refusal) {
  const std::string where =
      "entry " + std::to_string(entry) + ", field " + std::string(field.name);
  std::string why;
  std::optional<std::string> bytes = sysop_text::Cp437FromUtf8(utf8, &why);
  if (!bytes) {
    *refusal = where + ": " + why;
    return std::nullopt;
  }
  // Must come before the checks below, which a placeholder's text need not meet. The entry counts
  // from 1, the slots from 0.
  if (*bytes == field.get(Placeholders(), entry - 1)) return bytes;
  if (bytes->empty() && given == Given::kTyped) {
    *refusal = where + ": is empty; a caller must type at least one character";
    return std::nullopt;
  }
  // Measured after the conversion, so a character that takes two or three bytes in UTF-8 counts as
  // one.
  if (bytes->size() > field.capacity) {
    *refusal = where + ": " + std::to_string(bytes->size()) +
               " characters, more than its " + std::to_string(field.capacity);
    return std::nullopt;
  }
  for (char c : *bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (!field.allowed->test(byte)) {
      *refusal = where + ": character " +
                 sysop_text::Describe(sysop_text::CharacterOf(byte)) +
                 " cannot be typed there (only " +
                 std::string(field.allowedText) + ")";
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace field_values
