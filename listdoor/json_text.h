// Texts as JSON strings, for the list's journal and the list tool's
// exports alike. A quote and a backslash are escaped, and control bytes
// are written as \u escapes of their own value, so that no byte of a
// string acts on the terminal a sysop reads it on.
#pragma once

#include <string>
#include <string_view>

namespace listdoor {

// A code page 437 text of the list: each byte as its character in UTF-8
// (7Fh the house), every byte below 20h as a \u escape, so that the text
// comes back byte for byte.
void AppendCp437JsonString(std::string& out, std::string_view bytes);

// A UTF-8 text (a caller's or a Linux user's name, a tool's words): every
// control character (below 20h, 7Fh, and the C1 controls U+0080 to U+009F
// that some terminals obey) as a \u escape. A byte that is not part of a
// UTF-8 character is written as the code page 437 character it would be.
void AppendUtf8JsonString(std::string& out, std::string_view text);

}  // namespace listdoor
