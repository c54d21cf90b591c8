// A whole door on the recording fake: a scratch door directory with its
// control file, credits file, screens and drop files, a run of the door's
// entry over it, and the bytes each screen step is expected to send.
//
// The expected bytes are written down here from what each step shows, with
// their own colour table, not taken from the door's code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/fake_platform.h"
#include "testkit/fake_door_run.h"

namespace doortest {

using testkit::Arrival;

// --- the wire, spelled out ---

// Cursor to (column, row); nothing for a column above 79 or a row above 24.
std::string Cup(int column, int row);
// PC colours: the foreground (which also resets the attributes), then the
// background; nothing for a value out of range.
std::string Color(int foreground, int background);
inline const std::string kClear = "\x1b[0m\x1b[2J";
// Column, row, colours, text.
std::string ColoredAt(int column, int row, int fg, int bg,
                      std::string_view text);
// The cursor parked at column 1, row 2.
inline std::string Park() { return Cup(1, 2); }
// The screen wipe of pattern 0 (bottom to top), the one the fake's clock at
// midnight picks: 24 steps of 5 retraces.
std::string Wipe();
inline constexpr int kWipeRetraces = 120;
// A fade of the text at (column, row): five steps and the erasing blanks.
std::string Fade(int column, int row, std::string_view text);
inline constexpr int kFadeRetraces = 70;

// A cursor key as the caller's terminal sends it (one whole sequence), or
// as the local keyboard layer hands it over (a 0 and the scan code
// together). kUnknown is a key the door knows no use for.
enum class CursorKey { kUp, kDown, kRight, kLeft, kHome, kUnknown };
std::string Press(CursorKey key, testkit::Mode mode);

// --- the door directory ---

// One board of the list, as its nine fields.
struct Board {
  std::string name, number, sysop, hours, size, info1, info2, info3, info4;
};
using Boards = std::array<Board, 15>;
// The placeholder list of a new BBS.DAT.
Boards PlaceholderBoards();
// Fifteen boards whose every field names its entry ("Name 1", "555-0101").
Boards NumberedBoards();
// The 2820-byte record of a list.
std::string Record(const Boards& boards);
// The list a record holds.
Boards BoardsIn(const std::string& record);

// The control file's values, by setting name. The defaults place every
// screen element in a different spot with different colours, so that a
// value taken from the wrong line shows.
class ControlValues {
 public:
  ControlValues();
  void Set(std::string_view name, std::string value);
  void Set(std::string_view name, int value);
  // A text value as written, or a number value as a number.
  const std::string& Text(std::string_view name) const;
  int Number(std::string_view name) const;
  // The 66 lines, CR LF after each.
  std::string File() const;

 private:
  std::array<std::string, 66> lines_;
};

// The five credit lines of the fixture's credits file.
struct Credits {
  std::string title = "The Fixture List of Boards";
  std::string prefix = "** ";
  std::string first = "first credit";
  std::string second = "second credit";
  std::string damaged = "credits damaged";
};

// The screens the door types: plain markers that stand out in a stream.
inline const std::string kListScreen = "[list screen]";
inline const std::string kBoardScreen = "[board screen]";
inline const std::string kEntryScreen = "[entry screen]";

class DoorFixture {
 public:
  // Writes the control file, the credits file, the three screens and the
  // drop files of node 1 with its caller on COM2; no BBS.DAT.
  DoorFixture();

  testkit::FakeDoorRun& run() { return run_; }
  platform::FakePlatform& fake() { return run_.fake(); }
  ControlValues& control() { return control_; }
  Credits& credits() { return credits_; }

  // Writes the files again after a change of the values above.
  void WriteDoorFiles();
  void WriteList(const Boards& boards);
  // BBS.DAT as it stands now; empty when there is none.
  std::string ListFile() const;

  // Runs the door's entry with the arguments ("1" for node 1, "!" for a
  // local run, then "/list" or others) and the scripted keys; returns the
  // exit code.
  int Visit(const std::vector<std::string>& args,
            const std::vector<Arrival>& local,
            const std::vector<Arrival>& remote);

  // --- what the door's screens send, from the fixture's values ---

  // The start-up: the screen clear (after the drop files were read).
  std::string StartUp() const { return kClear; }
  // One menu item (1 quit, 2 browse, 3 add) at its place.
  std::string MenuItem(int item, bool highlighted) const;
  // The title line at its place and colours.
  std::string TitleLine() const;
  // PaintList: the title line, the fifteen rows of the list, the park.
  std::string PaintList(const Boards& boards) const;
  // PaintRow of entry (1 to 15).
  std::string PaintRow(const Boards& boards, int entry,
                       bool highlighted) const;
  // The interactive screen as the driver first builds it.
  std::string InteractiveScreen(const Boards& boards) const;
  // The first steps of MainMenu: quit highlighted, add normal, park.
  std::string MenuStart() const;
  // The exit sequence: wipe, two fades, white on black.
  std::string ExitSequence() const;

 private:
  testkit::FakeDoorRun run_;
  ControlValues control_;
  Credits credits_;
};

// The port's opens and closes in order ("Open(1) Close(1)"); the polls,
// reads and sends of a visit are left out.
std::string OpenClose(const platform::FakePlatform& fake);

}  // namespace doortest
