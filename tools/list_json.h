// The list of boards as JSON: the export, an array of fifteen objects (the
// entry's number, whether it is a placeholder, its nine fields as UTF-8
// strings), written by our own writer so that its bytes stay what backups
// and other tools hold; and the entries an import reads back from such a
// file, through nlohmann's JSON parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listdoor/records.h"
#include "tools/imported_entry.h"

namespace list_json {

// The most containers a value of an import may lie in. An export's field
// lies in two (the list, its entry); a file nested deeper is refused
// where its value lies too deep, before the parser goes on into it.
inline constexpr int kDeepestValue = 16;

// The whole export, two blanks of indent a level; a control byte of a
// damaged entry is written as \u001b, the quote and the backslash escaped,
// every other byte as its code page 437 character in UTF-8.
std::string ExportedList(const listdoor::BbsList& list);

// The entries of the JSON text, in the file's order; false after *refusal
// says what is wrong and where, naming the file as `source`: "not valid
// JSON: line 3: ..." with the line, a file that is not an array of
// objects, an unknown field, a value that is not a string. A member is a
// field by its name or its screen label (field_values::FieldCalled); the
// entries hold it under its name.
bool ReadEntries(const std::string& source, std::string_view text,
                 std::vector<ImportedEntry>& entries, std::string* refusal);

}  // namespace list_json
