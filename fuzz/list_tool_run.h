// listdoor-list run in-process for the fuzz targets of its import and its
// journal: one command line, what it printed taken whole.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/list_editor.h"

namespace fuzzsupport {

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

inline ToolRun RunListTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  ToolRun run;
  run.code = list_editor::Run(args);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  std::cout.clear();
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace fuzzsupport
