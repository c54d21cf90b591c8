// The list's editor, listdoor-list, as a call: the program's main is only
// this, so that a fuzz target can run its commands in-process.
#pragma once

#include <string>
#include <vector>

namespace list_editor {

// Runs one command line of listdoor-list (the arguments after the program
// name) exactly as the program does: what it shows goes to std::cout, what
// it refuses to std::cerr. Returns the program's exit code: 0 done, 1
// refused, 2 a command line it cannot read.
int Run(const std::vector<std::string>& args);

}  // namespace list_editor
