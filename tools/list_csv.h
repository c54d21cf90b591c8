// The list of boards as CSV: the export's header line
// (entry,placeholder,name,...,info4) and one line per entry, each text
// as UTF-8; and the entries an import reads back from such a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listdoor/records.h"
#include "tools/imported_entry.h"

namespace list_csv {

// The whole export: a control byte of a damaged entry shows as "<1B>".
std::string ExportedList(const listdoor::BbsList& list);

// The entries of the CSV text, in the file's order; false after *refusal
// says what is wrong and where, naming the file as `source`. The header
// names the columns, a field by its name or its screen label
// (field_values::FieldCalled); each row must have as many fields.
bool ReadEntries(const std::string& source, std::string_view text,
                 std::vector<ImportedEntry>& entries, std::string* refusal);

}  // namespace list_csv
