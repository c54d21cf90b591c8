/*
 * Splits the text into rows in one pass, a character at a time. Two flags hold the state: whether
 * a quoted field is open, and whether the current field had quotes. The second tells an empty
 * quoted field from no field at all, and lets text after a closing quote be refused.
 */
#include "tools/csv_rows.h"

namespace csv_rows {

std::optional<std::vector<Row>> ReadRows(std::string_view text,
                                         std::string* refusal) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool quoted = false, wasQuoted = false;
  int line = 1, quoteLine = 1;
  std::size_t i = 0;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
  };
  auto refuse = [&](int where, const char* what) {
    *refusal = "line " + std::to_string(where) + ": " + what;
    return std::nullopt;
  };
  while (i < text.size()) {
    char c = text[i++];
    if (quoted) {
      if (c == '"') {
        if (i < text.size() && text[i] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || wasQuoted)
        return refuse(line, "a quote inside a field that is not quoted");
      quoted = wasQuoted = true;
      quoteLine = line;
    } else if (c == ',') {
      endField();
    } else if (c == '\r' || c == '\n') {
      // CR LF is taken as one line end; read as two, it would add a blank row.
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      endField();
      rows.push_back(std::move(row));
      row.clear();
      ++line;
    } else {
      if (wasQuoted) return refuse(line, "text after a quoted field");
      field += c;
    }
  }
  if (quoted)
    return refuse(quoteLine, "a quoted field without its closing quote");
  // After a final line end all three are false, so no extra row is added; "a," still gets its
  // empty second field.
  if (!field.empty() || wasQuoted || !row.empty()) {
    endField();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace csv_rows
