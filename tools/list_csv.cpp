/*
 * Writes the list as CSV and reads such a file back into entries for an import. The reader splits
 * the text into rows, resolves the header's columns to field names, then files the values of the
 * rows below by their column. Values stay as UTF-8 text here: only the header, the number of
 * fields and the placeholder word are checked.
 */
#include "tools/list_csv.h"

#include <optional>

#include "listdoor/board_fields.h"
#include "listdoor/list_store.h"
#include "tools/csv_rows.h"
#include "tools/field_values.h"
#include "tools/sysop_text.h"

namespace list_csv {

using listdoor::BbsList;

namespace {

std::string CsvField(std::string_view bytes) {
  std::string shown = sysop_text::Shown(bytes);
  // Quotes are added only where needed: a"b is written as "a""b", plain text as it is.
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  std::string out = "\"";
  for (char c : shown) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ExportedList(const BbsList& list) {
  std::string out = "entry,placeholder";
  for (const listdoor::BoardField& field : listdoor::kBoardFields)
    out += "," + std::string(field.name);
  out += "\n";
  for (int i = 0; i < BbsList::kEntries; ++i) {
    out += std::to_string(i + 1) +
           (listdoor::IsPlaceholderEntry(list, i) ? ",yes" : ",no");
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      out += "," + CsvField(field.get(list, i));
    out += "\n";
  }
  return out;
}

bool ReadEntries(const std::string& source, std::string_view text,
                 std::vector<ImportedEntry>& entries, std::string* refusal) {
  std::string malformed;
  std::optional<std::vector<csv_rows::Row>> rows =
      csv_rows::ReadRows(text, &malformed);
  if (!rows) {
    *refusal = source + ": " + malformed;
    return false;
  }
  if (rows->empty()) {
    *refusal = source + ": no header line (entry,placeholder,name,...)";
    return false;
  }
  // The header's columns as the fields' names: a column may be headed by
  // the field's label too ("software" for info3).
  csv_rows::Row header;
  for (const std::string& column : rows->front()) {
    std::string name = column;
    if (column != "entry" && column != "placeholder") {
      const field_values::Field* field = field_values::FieldCalled(column);
      if (!field) {
        *refusal = source + ": line 1: unknown field \"" + column + "\"";
        return false;
      }
      // Stored under the field's own name, so that a column headed by the label fills the same key
      // as one headed by the name.
      name = field->name;
    }
    header.push_back(std::move(name));
  }
  for (std::size_t r = 1; r < rows->size(); ++r) {
    const csv_rows::Row& row = (*rows)[r];
    // Under a header of one column an empty value looks the same, and is skipped too.
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    ImportedEntry entry;
    entry.where = source + ": line " + std::to_string(r + 1);
    if (row.size() != header.size()) {
      *refusal = entry.where + ": " + std::to_string(row.size()) +
                 " fields, the header names " + std::to_string(header.size());
      return false;
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The number in the file is not used: entries follow the order of the rows, so moving a line
      // moves its entry.
      if (header[c] == "entry") continue;
      if (header[c] == "placeholder") {
        if (row[c] != "yes" && row[c] != "no") {
          *refusal = entry.where + ": placeholder is yes or no";
          return false;
        }
        entry.placeholder = row[c] == "yes";
        continue;
      }
      entry.values[header[c]] = row[c];
    }
    // Entries are added as their rows are read, so after a refusal those before the faulty row are
    // still in the vector; the caller must go by the result.
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace list_csv
