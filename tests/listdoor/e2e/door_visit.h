// A visit to the built list door: a scratch copy of the shipped door
// directory with the binary in it, the door started on pseudo-terminals in
// a local or a remote run, and what the sysop's and the caller's screens
// show, read through libvterm.
//
// Places and texts come from the scratch directory's TAV!LIST.CTL, so that
// redrawn art with a new control file needs no change here.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/built_door_run.h"
#include "testkit/control_lines.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "testkit/screen.h"

namespace e2e {

// What the visits take from the test kit.
namespace fs = std::filesystem;
using testkit::BuiltDoorRun;
using testkit::Colours;
using testkit::ControlLines;
using testkit::Cp437FromUtf8;
using testkit::DescribeDifference;
using testkit::DoorFolders;
using testkit::Ending;
using testkit::kPatience;
using testkit::Millis;
using testkit::Place;
using testkit::Process;
using testkit::Pty;
using testkit::ReadAny;
using testkit::SameBytes;
using testkit::Screen;
using testkit::SteadyClock;
using testkit::SysopSettings;
using testkit::Utf8FromCp437;

// Keys as a terminal sends them.
inline constexpr std::string_view kCursorRight = "\x1b[C";
inline constexpr std::string_view kCursorDown = "\x1b[B";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kCtrlC = "\x03";

// What the tests need of the control file.
struct Layout {
  std::string quitText, addText, browseText, viewHeader, addHeader,
      abortPrompt;
  Colours menuHi, menu, row, rowHi, field;
  Place title, quit, browse, add, viewHeaderAt, addHeaderAt, list, abort;
  Place name, number, sysop, hours, size, info1, info2, info3, info4;
};

// Reads TAV!LIST.CTL: line N holds setting N; a number is the first token
// of its line, the rest is a comment; a text is the whole line.
Layout ReadLayout(const fs::path& controlFile);

// The title line: the first line of the credits file's plain-text source,
// in code page 437.
std::string TitleLine();

// One board of the list.
struct Board {
  std::string name, number, sysop, hours, size, info1, info2, info3, info4;
  bool operator==(const Board&) const = default;
};
void PrintTo(const Board& board, std::ostream* out);

// The board that fills every entry of a new list file.
Board PlaceholderBoard();
// Entry 1 to 15 of a list file.
Board ReadBoard(const fs::path& listFile, int entry);
// The record of a list file that holds these fifteen boards, each text no
// longer than its slot takes.
std::string ListRecord(const std::vector<Board>& boards);

// A field of the detail view and the add form, in the form's order.
struct FormField {
  const char* name;
  Place place;
  std::string text;
  // The most characters the field takes, also its width in cells.
  int capacity;
};
std::vector<FormField> FormFields(const Layout& layout, const Board& board);

// The menu items by number.
enum MenuItem { kQuitItem = 1, kBrowseItem = 2, kAddItem = 3 };

// What a screen should show. The answer lists what differs, in words; it is
// empty when the screen shows it.
using Sight = std::function<std::string(const Screen&)>;

// The list screen at the menu: the title line, the fifteen boards with no
// bar, the three items with only this one highlighted, the cursor parked at
// column 1, row 2.
Sight MenuScreen(const Layout& layout, const std::vector<Board>& boards,
                 MenuItem highlighted);
// The browse: the fifteen boards with the bar on this entry and the browse
// item highlighted.
Sight BrowseBar(const Layout& layout, const std::vector<Board>& boards,
                int entry);
// The detail view of a board, the cursor parked.
Sight DetailView(const Layout& layout, const Board& board);
// The add form: its heading, the fields accepted so far, the text typed so
// far in the field being edited and the cursor just after it (on its last
// cell once the field is full).
Sight AddForm(const Layout& layout, const std::vector<FormField>& accepted,
              const FormField& editing);
// The give-up question of the add form, the cursor just after it.
Sight GiveUpQuestion(const Layout& layout);
// Nothing on any row.
Sight EmptyScreen();
// The lost-carrier message and nothing else. The clear before it does not
// move the cursor on a VT terminal, so the message starts where the cursor
// stood and may wrap onto the next row; the screen is read as one run of
// cells.
Sight CarrierLostMessage();
// Every one of the sights.
Sight AllOf(std::vector<Sight> sights);

// A terminal the test looks at: its pseudo-terminal and the emulator fed
// with everything it has read.
struct Terminal {
  Terminal(const char* name, Pty& pty,
           Screen::Bytes bytes = Screen::Bytes::kCodePage437)
      : name(name), pty(pty), screen(bytes) {}
  const char* name;
  Pty& pty;
  Screen screen;
  std::size_t fed = 0;
  void CatchUp();
};

class DoorVisit {
 public:
  enum class Mode { kLocal, kRemote };

  // Lays out the door directory, gives both terminals settings of their own
  // (so that a door that restores some default instead is caught), and
  // starts "listdoor !" or "listdoor 1", with the door's own options
  // before; a side that --utf8 makes UTF-8 is read by a UTF-8 terminal.
  // wrapper (a tracer and its options) runs the door; a list record given
  // is BBS.DAT from the start, as in a door directory that has had visits.
  explicit DoorVisit(Mode mode, std::vector<std::string> options = {},
                     const std::vector<std::string>& wrapper = {},
                     std::string_view listRecord = {});

  // Where the visitor types: the console in a local run, the caller's
  // terminal in a remote run.
  Terminal& keyboard();
  // Every screen that shows the door: the console, and the caller's.
  std::vector<Terminal*> screens();
  void Type(std::string_view keys) { keyboard().pty.Type(keys); }

  // Reads every terminal until each screen shows the sight. Empty then;
  // otherwise, once the patience has run out or the door has gone, what
  // differs and the picture.
  std::string WaitToSee(const Sight& sight, Millis patience = kPatience);
  std::string WaitToSee(Terminal& terminal, const Sight& sight,
                        Millis patience = kPatience);

  // Waits for the end. At the end the terminals' settings are taken, then
  // everything left on them is read into their screens.
  std::optional<Ending> End(Millis patience = kPatience);

  fs::path ListFile() const { return run.folders.door() / "BBS.DAT"; }

  const Mode mode;
  BuiltDoorRun run;
  Layout layout;
  std::unique_ptr<Terminal> console;
  std::unique_ptr<Terminal> caller;
  termios consoleBefore{};
  termios callerBefore{};
  // Filled by End.
  termios consoleAfter{};
  termios callerAfter{};
  SteadyClock::time_point endedAt;
};

void PrintTo(DoorVisit::Mode mode, std::ostream* out);

// Types the board into the add form, each of its nine fields awaited at
// its place before Enter; firstKeys, when given, are typed for the first
// field instead of its text (the bytes of a UTF-8 terminal). Empty when
// every field showed; otherwise the field and what differed.
std::string TypeIntoTheForm(DoorVisit& visit, const Board& board,
                            std::string_view firstKeys = {});

}  // namespace e2e
