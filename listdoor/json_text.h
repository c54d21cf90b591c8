// Code page 437 texts of the list as JSON strings, for the list's journal
// and the list tool's exports alike: each byte as its character in UTF-8
// (7Fh the house), a quote and a backslash escaped, and every byte below
// 20h as a \u escape of its own value, so that the text comes back byte
// for byte.
#pragma once

#include <string>
#include <string_view>

namespace listdoor {

void AppendCp437JsonString(std::string& out, std::string_view bytes);

}  // namespace listdoor
