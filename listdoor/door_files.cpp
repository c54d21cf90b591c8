#include "listdoor/door_files.h"

namespace listdoor {

doorkit::Text ProgramDirOf(std::string_view programPath) {
  std::size_t lastBackslash = programPath.rfind('\\');
  if (lastBackslash == std::string_view::npos) return {};
  // The letters stay as they are: upper-cased, the directory would be
  // looked up without regard to case too, and a twin directory in other
  // letters (…/LIST/ beside …/list/), made by anyone who may write the
  // parent, would take the door's files over.
  return doorkit::Text(std::string(programPath.substr(0, lastBackslash + 1)));
}

doorkit::Text ProgramDir(doorkit::Kit& kit) {
  return ProgramDirOf(kit.os.program.Path());
}

std::string DoorFileName(doorkit::Kit& kit, std::string_view name) {
  return ProgramDir(kit).str() + std::string(name);
}

}  // namespace listdoor
