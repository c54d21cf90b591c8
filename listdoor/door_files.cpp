#include "listdoor/door_files.h"

namespace listdoor {

doorkit::Text ProgramDirOf(std::string_view programPath) {
  std::size_t lastBackslash = programPath.rfind('\\');
  if (lastBackslash == std::string_view::npos) return {};
  std::string dir(programPath.substr(0, lastBackslash + 1));
  for (char& c : dir)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return doorkit::Text(dir);
}

doorkit::Text ProgramDir(doorkit::Kit& kit) {
  return ProgramDirOf(kit.os.program.Path());
}

std::string DoorFileName(doorkit::Kit& kit, std::string_view name) {
  return ProgramDir(kit).str() + std::string(name);
}

}  // namespace listdoor
