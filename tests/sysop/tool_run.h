// A sysop tool run as a process of its own, its standard input given, its
// standard output and error caught whole.
#pragma once

#include <string>
#include <vector>

namespace sysop {

struct ToolResult {
  int code = -1;  // the exit code; -1 when it did not exit
  std::string out;
  std::string err;
};

// command[0] is the program; it runs in directory.
ToolResult RunTool(const std::vector<std::string>& command,
                   const std::string& directory = ".",
                   const std::string& input = "");

}  // namespace sysop
