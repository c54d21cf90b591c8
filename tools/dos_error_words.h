// The words for a DOS error code in the sysop tools' messages: the one
// table, so that listdoor-list and listdoor-check say the same of the same
// failure ("TAV!LIST.DAT: cannot be read: it is missing"). The codes are
// the door's own (platform/platform.h); errno becomes one of them in
// platform/linux/files.h.
#pragma once

#include <string>

#include "platform/platform.h"

namespace sysop_text {

// "it is missing", "its directory is missing", "access denied (or not a
// regular file)", or "error N" for a code the tools have no words for.
std::string DosErrorInWords(platform::ErrorCode code);

}  // namespace sysop_text
