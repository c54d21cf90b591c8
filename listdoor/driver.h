// The program driver: start-up in its fixed order and the two modes.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"

namespace listdoor {

// The directory of the program file in DOS form: upper-cased, ending in a
// backslash; empty when the program's path holds no backslash. Every file of
// the door's own is opened as ProgramDir + its name.
doorkit::Text ProgramDir(doorkit::Kit& kit);

// The DOS name of one of the door's own files: ProgramDir + name.
std::string DoorFileName(doorkit::Kit& kit, std::string_view name);

// The program directory as DOS form of a given program path.
doorkit::Text ProgramDirOf(std::string_view programPath);

}  // namespace listdoor
