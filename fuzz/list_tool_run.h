// listdoor-list run in-process for the fuzz targets of its import and its
// journal: one command line, what it printed taken whole; and BBS.DAT's
// record as bytes and back.
#pragma once

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "listdoor/records.h"
#include "tools/list_editor.h"

namespace fuzzsupport {

// The list's name in the door directory the targets make.
inline const std::string kList = "BBS.DAT";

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

inline std::string RecordBytes(const listdoor::BbsList& list) {
  return std::string(reinterpret_cast<const char*>(&list),
                     listdoor::BbsList::kRecordSize);
}

// The record at the start of a BBS.DAT's bytes; a shorter file breaks the
// target's invariant.
inline listdoor::BbsList RecordOf(const std::string& bytes) {
  listdoor::BbsList list{};
  FUZZ_CHECK(bytes.size() >= listdoor::BbsList::kRecordSize,
             "BBS.DAT holds " + std::to_string(bytes.size()) + " bytes");
  std::memcpy(static_cast<void*>(&list), bytes.data(),
              listdoor::BbsList::kRecordSize);
  return list;
}

}  // namespace fuzzsupport
