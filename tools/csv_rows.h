// The rows of a CSV text as RFC 4180 writes them: fields apart by commas,
// rows ended by CR LF, LF alone or CR alone; a quoted field may hold
// commas, line ends and quotes (doubled). A small reader of its own: it
// refuses what is malformed, saying on which line, rather than guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csv_rows {

using Row = std::vector<std::string>;

// Every row of the text, each of its fields unquoted; nothing after
// *refusal says where it is malformed ("line 2: a quoted field without its
// closing quote"). A blank line is a row of one empty field; the last row
// needs no line end.
std::optional<std::vector<Row>> ReadRows(std::string_view text,
                                         std::string* refusal);

}  // namespace csv_rows
