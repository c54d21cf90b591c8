// The door's screens as its caller sees them, without anybody dialling in:
// the whole door runs in this process on the recording fake, as node 1's
// caller on COM1, with a short script of the caller's keys. When the door
// waits for a key the script does not have, the run stops there, and what
// was sent to the caller's line up to that moment is the screen.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace preview {

// A failure a sysop can act on; the text says what is wrong.
struct PreviewError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One screen of the preview and the visit that leads to it.
struct ScreenVisit {
  // The file name of the pictures, without extension: "01-list".
  std::string name;
  // What the screen shows, for the messages.
  std::string what;
  // The door's command line: the node, then "/list" for the bulletin.
  std::vector<std::string> arguments;
  // The caller's keys in the order typed, each as the caller's terminal
  // sends it (a cursor key is one whole escape sequence).
  std::vector<std::string> keys;
};

// The five screens: the list with the menu, the browse bar a few rows down,
// that board's details, the add form with a board partly typed and the
// give-up question showing, and the bulletin.
const std::vector<ScreenVisit>& DoorScreens();

// Runs the door once in doorDir, which holds the door's own files and is
// taken for the program's directory and the node's current directory; the
// drop files of node 1 are written there. Returns every byte sent to the
// caller's line until the door waited for one key more than the visit has.
// Throws PreviewError when the door ended before that (its message to the
// sysop's console is in the text).
std::string CallerBytes(const std::string& doorDir, const ScreenVisit& visit);

}  // namespace preview
