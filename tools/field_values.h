// The values of a board's nine fields as the sysop's list editor takes
// them: each held to what the add form takes for its field (its length and
// its characters) and made the door's code page 437; and the door's own
// placeholder entry, which fills a slot no board has taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "listdoor/board_fields.h"
#include "listdoor/records.h"

namespace field_values {

using Field = listdoor::BoardField;

// The field a sysop names, if any: by its tools' name ("info3") or by the
// label the screens give it ("software", "board name"), in any letter
// case, with "-" or "_" for a label's blank ("board-name") so that it can
// be typed without quotes.
const Field* FieldCalled(std::string_view typed);

// The names a refusal lists, each label beside its field's name:
// "name (board name), number (phone number), sysop, ...".
std::string FieldNamesInWords();

// The list as the door makes it: every slot its placeholder.
const listdoor::BbsList& Placeholders();
// Puts the placeholder's texts into every field of the slot.
void PutPlaceholder(listdoor::BbsList& list, int slot);

// Where a value comes from: typed for the field, as a caller types it into
// the add form, or a list's own value given back by an import, which may be
// empty as the door holds and shows an empty field.
enum class Given { kTyped, kBack };

// The UTF-8 value as the code page 437 bytes of the field of that entry
// (1 to 15), or nothing with *refusal naming the entry, the field, and the
// character or the length ("entry 3, field name: 21 characters, more than
// its 20"). The door's placeholder text of the slot is taken as it is,
// though a caller could not type "nonumber" into the number field.
std::optional<std::string> CheckedValue(int entry, const Field& field,
                                        std::string_view utf8, Given given,
                                        std::string* refusal);

}  // namespace field_values
