// One entry of a list the sysop imports, as a reader of its file (JSON,
// tools/list_json.h; CSV, tools/list_csv.h) gives it to the import: the
// UTF-8 text of each field the file names, not yet held to the field's
// rules (tools/field_values.h).
#pragma once

#include <map>
#include <string>

struct ImportedEntry {
  // The field's name ("name", "info1") and its text in the file.
  std::map<std::string, std::string> values;
  // Marked a placeholder: the fields it lacks take the placeholder's text.
  bool placeholder = false;
  // The place in the file, for a refusal ("in: entry 2 of the file").
  std::string where;
};
