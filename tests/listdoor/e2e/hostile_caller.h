// A hostile caller on the built list door: floods of bytes that no honest
// terminal sends (random bytes, half escape sequences, NULs, 255s, the three
// forms of Enter), sent over the caller's pseudo-terminal as fast as it takes
// them while both screens are read all the time, so that the door never
// blocks on a full terminal. Then what the door shows is read back through
// libvterm: which screen it stands on, whether it still answers a key, and
// what it saved in BBS.DAT.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/listdoor/e2e/door_visit.h"

namespace e2e::hostile {

// --- what the caller sends ---

// The bytes a caller may send at one screen, chosen so that the door stays
// there (no Enter at the menu, no Escape in the browse, ...).
struct Alphabet {
  // Bytes that never appear in the flood, not even inside a sequence.
  std::string forbidden;
  // Whether the flood may hold two Escapes in a row. With every byte of a
  // flood already waiting, that is the one way an Escape key comes out of
  // the caller's bytes: an Escape with anything else behind it is taken as
  // the start of a sequence, or dropped.
  bool escapeKey = false;
  // Parts of the mix, in tokens out of a hundred or so: the forms of Enter
  // (CR, CR LF, CR NUL), two Escapes, and runs of the phone characters.
  int enters = 0;
  int escapes = 0;
  int phoneRuns = 0;
};

// Bytes of a flood, and where each token (a byte, a sequence, a run) ends,
// so that a write never splits a sequence that the door would then find
// half there.
struct Flood {
  std::string bytes;
  std::vector<std::size_t> tokenEnds;
  void Add(std::string_view token);
};

// Makes floods from a seeded generator; the same seed gives the same bytes.
class FloodMaker {
 public:
  explicit FloodMaker(std::uint64_t seed) : random_(seed) {}
  // About size bytes of the alphabet, ended by two 255s that no screen acts
  // on: whatever half sequence the flood ends with, they complete it, so
  // that the door has taken every byte once it answers the next key.
  Flood Make(const Alphabet& alphabet, std::size_t size);
  // A whole number from first to last.
  int Between(int first, int last);
  // One of the texts.
  std::string_view OneOf(const std::vector<std::string_view>& texts);

 private:
  std::string Token(const Alphabet& alphabet, char last);
  char AnyByte(const Alphabet& alphabet, char last);
  std::mt19937_64 random_;
};

// The bytes as C escapes, for a failure message.
std::string Escaped(std::string_view bytes);

// --- where the door stands ---

enum class Where {
  kMenu,     // at the menu; index: the highlighted item, 1 to 3
  kBrowse,   // in the browse; index: the entry under the bar, 1 to 15
  kDetail,   // in the detail view; index: the entry shown
  kField,    // in the add form, editing; index: the field, 0 to 8
  kPrompt,   // at the add form's give-up question
  kGone,     // the door has ended
  kUnknown,  // none of these
};

struct State {
  Where where = Where::kUnknown;
  int index = 0;
  bool operator==(const State&) const = default;
};
std::string Describe(const State& state);

// The field of the add form with this index (0 to 8), in the form's order;
// index 1 is the phone number.
FormField FieldAt(const Layout& layout, int index);
bool IsPhoneField(int index);

// --- the list file ---

// Fifteen different boards, every text within its field's rules; entry 3
// has a name of the full twenty characters.
std::vector<Board> SeedBoards();
// The 2820-byte record of these boards.
std::string RecordOf(const std::vector<Board>& boards);
// The fifteen boards of a record (texts cut to their capacity); empty
// boards when the record is short.
std::vector<Board> BoardsOf(std::string_view record);
// The text of a board that the form's field with this index fills.
const std::string& FormText(const Board& board, int field);
// Every breach of the field rules in a record, in words, one per line: a
// length byte above its field's capacity, a character outside the field's
// set (32 to 175; 40 to 57 for the phone number), a record too short.
// Empty when there is none.
std::string RecordFaults(std::string_view record);
// The boards as a terminal shows them: a DEL (127, which the field editor
// takes as a character) shows nothing on a VT terminal, and blanks at the
// end of a text cannot be told from the blanks behind it.
std::vector<Board> AsShown(std::vector<Board> boards);

// --- the visit ---

// One terminal the test reads: everything that arrives is fed to a screen
// and then dropped, so that a long flood holds no memory; the console's
// bytes are searched for a sanitizer's report on the door's standard error.
class Watch {
 public:
  Watch(const char* name, Pty& pty, bool searchReports);
  const char* name() const { return name_; }
  Pty& pty() { return pty_; }
  // The master to poll, or -1 once the terminal has ended or hung up.
  int fd() const;
  // Takes whatever has arrived, without waiting; true when bytes came.
  bool Take();
  bool ended() const { return ended_; }
  const Screen& screen() const { return screen_; }
  // From now on the screen marks every cell the door writes.
  void StartMarking() { screen_.StartMarking(); }
  // The sanitizer's report as far as it has come; empty when none.
  const std::string& report() const { return report_; }
  SteadyClock::time_point lastOutput() const { return lastOutput_; }
  std::uint64_t received() const { return received_; }

 private:
  void Search(std::string_view bytes);

  const char* name_;
  Pty& pty_;
  bool searchReports_;
  bool ended_ = false;
  Screen screen_;
  std::string tail_;
  std::string report_;
  SteadyClock::time_point lastOutput_;
  std::uint64_t received_ = 0;
};

// How sending a flood went.
enum class Sent { kAll, kDoorEnded, kStalled };
void PrintTo(Sent sent, std::ostream* out);

// The built door in a scratch copy of the shipped door directory, with the
// fifteen seed boards in BBS.DAT, started as "listdoor 1" with the caller's
// pseudo-terminal linked as COM1.
class HostileVisit {
 public:
  HostileVisit();
  ~HostileVisit();
  HostileVisit(const HostileVisit&) = delete;
  HostileVisit& operator=(const HostileVisit&) = delete;

  const Layout& layout() const { return layout_; }
  Watch& caller() { return *caller_; }
  Watch& console() { return *console_; }

  // Writes the flood as fast as the caller's terminal takes it, reading
  // both screens meanwhile. kStalled when the door took nothing for the
  // patience while it ran.
  Sent Send(const Flood& flood, Millis patience = Millis(20000));
  Sent Type(std::string_view keys);
  // Reads until neither screen has had output for the settling time, which
  // is longer than any pause of a door that has work left (the longest is a
  // fade step of 50 retraces), and the door has read every byte sent; or
  // until the door has ended. False when that did not come within the
  // patience.
  bool Settle(Millis patience = Millis(60000));
  // Reads both screens until each shows the sight; empty then, otherwise
  // what differs on which screen, with its picture.
  std::string WaitToSee(const Sight& sight, Millis patience = kPatience);
  // Where the door stands, as both screens show it; kUnknown when the two
  // screens disagree.
  State Observe();
  // Both screens mark the cells the door writes from now on.
  void StartMarking();
  // The pictures of both screens, for a failure message.
  std::string Pictures() const;

  // The door's end, when it has come.
  std::optional<Ending> Ended();
  // How the door ended, or that it still runs, in words.
  std::string DescribeDoor();
  // Reads both screens until the door ends by itself; then the rest of the
  // console, with any report written at the end.
  std::optional<Ending> WaitForEnd(Millis patience);
  // Closes the caller's terminal and reads the console until the door ends;
  // then the rest of the console, with any report written at the end.
  std::optional<Ending> HangUp(Millis patience = kPatience);
  // The time from the hang-up to the end the last HangUp saw.
  Millis hangUpToEnd() const { return hangUpToEnd_; }

  fs::path ListFile() const { return run_.folders.door() / "BBS.DAT"; }
  std::string ListRecord() const { return testkit::ReadFile(ListFile()); }
  // The boards as BBS.DAT holds them now.
  std::vector<Board> Boards() const;
  // The sanitizer's report on the console; empty when none.
  std::string Report() const { return console_->report(); }

 private:
  // Waits at most timeoutMs for output on either screen and takes it.
  void Pump(int timeoutMs);
  std::vector<Watch*> watches();
  // The caller's bytes the door has not read yet.
  int BytesWaiting();
  // Reads the console to its end once the door has gone.
  void DrainConsole();

  BuiltDoorRun run_;
  Layout layout_;
  std::optional<Ending> ending_;
  std::unique_ptr<Watch> console_;
  std::unique_ptr<Watch> caller_;
  Millis hangUpToEnd_{0};
};

// --- what the screens should show ---

// The add form with the field's editor started: its heading, the field all
// blanks, the cursor on its first cell, no question.
Sight FieldStarted(const Layout& layout, int field);
// The field's first cells show the text, the cursor stands just after it,
// and the door wrote those cells since the screen started marking.
Sight FieldBegins(const Layout& layout, int field, std::string_view text);
// Every cell of the field holds a character the field takes, or a blank.
std::string FieldCellFaults(const Screen& screen, const Layout& layout,
                            int field);
// The cells of the field as the screen shows them.
std::string FieldCells(const Screen& screen, const Layout& layout,
                       int field);
// Where a screen shows the door to stand, with these boards on the list
// (as shown, see AsShown).
State ObserveScreen(const Screen& screen, const Layout& layout,
                    const std::vector<Board>& shown);
// The door stands in this state, with the list that the list file holds.
Sight StateIs(const Layout& layout, const fs::path& listFile, State state);

}  // namespace e2e::hostile
