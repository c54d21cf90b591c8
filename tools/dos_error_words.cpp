#include "tools/dos_error_words.h"

namespace sysop_text {

std::string DosErrorInWords(platform::ErrorCode code) {
  switch (code) {
    case platform::kFileNotFound:
      return "it is missing";
    case platform::kPathNotFound:
      return "its directory is missing";
    case platform::kAccessDenied:
      // The door's files layer also refuses a file that is not a regular
      // one, or another user's link in a shared door directory, this way.
      return "access denied (or not a regular file)";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace sysop_text
