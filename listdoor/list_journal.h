// The list's journal: listdoor.journal in the door directory, one line for
// every change to BBS.DAT (a caller's add, each change by the sysop's
// tools), so that a board that drops off the list, or that a tool takes
// out, is still on record: who put it in, who pushed it off, and when.
//
// Each line is one JSON object (docs/sysop-guide.md, "The list's journal",
// gives every member):
//   {"id":17,"time":"2024-03-09T21:30:05+01:00","node":3,"run":"remote",
//    "who":"Ada Lovelace","what":"add","in":[ENTRY],"out":[ENTRY],
//    "list_before":"<16 hex digits>","list_after":"<16 hex digits>"}
// ENTRY is {"entry":N,"placeholder":BOOL,"name":...,"info4":...}: the
// entry's place on the list (1 to 15) and its nine fields as the record
// holds them, code page 437 written as UTF-8, exactly as an export of the
// list writes an entry.
//
// The line is appended while the saver holds the list's exclusive lock, and
// made durable before the list is written: so no entry ever leaves the
// list without a line that holds it. A save that then fails or is killed
// leaves a line for a change that never happened; list_before and
// list_after (digests of the record as read under the lock and as it was
// to be written) tell it: the next line's list_before, or the list as it
// stands after the last line, is the one or the other.
//
// Past kJournalBound the journal is renamed listdoor.journal.1 (one older
// file kept) under the same lock, and a new one begun.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/kit.h"
#include "listdoor/records.h"
#include "platform/platform.h"

namespace listdoor {

// The journal's largest size: a line that would take it past this goes
// into a new journal, the old one kept as the older file.
inline constexpr std::uint64_t kJournalBound = 1024 * 1024;

// Who made a change, and from where.
struct ChangeMaker {
  // The node of a caller's run; none for a run with no node and for the
  // sysop's tools.
  std::optional<int> node;
  // "local", "remote", or "tool" for the sysop's tools.
  std::string_view run;
  // UTF-8: the caller's name from the drop file, "local", or the Linux
  // user who ran the tool. Any text at all: it is escaped as written.
  std::string who;
};

// Where each entry of the list after a change stood before it: its place
// (0 to 14) in the list before, or kNewEntry for one the change put there.
// What a change means to do with the entries it keeps; DifferenceOf takes
// it where the texts agree, so that of two copies of an entry the one that
// stayed is told from the one that went.
using EntryMoves = std::array<int, BbsList::kEntries>;
inline constexpr int kNewEntry = -1;
// An add: entries 2 to 15 up one place, a new entry 15.
EntryMoves MovesOfAdd();
// An edit in place: every entry where it was.
EntryMoves MovesInPlace();
// The removal of the entry at place (0 to 14): the ones before it down one
// place, a new entry (a placeholder) at 1.
EntryMoves MovesOfRemoval(int place);

// One change to the list, as its line names it.
struct ListChange {
  // "add", "set", "remove", "import", "restore".
  std::string_view what;
  ChangeMaker maker;
  platform::WallTime time;
  // A restore: the entry brought back, as the journal's reader names it
  // ("12.1": the first entry that change 12 took out).
  std::string restored;
  // How the change moves the entries it keeps; none for a whole new list
  // (an import).
  std::optional<EntryMoves> moves;
};

// The digest of a record (64-bit FNV-1a over its 2820 bytes), which the
// journal's lines keep as 16 lower-case hexadecimal digits.
std::uint64_t RecordDigest(const BbsList& list);
std::string DigestText(std::uint64_t digest);


// What a change put on the list and took off it: the places (0 to 14) of
// the entries of after that before did not hold, and of the entries of
// before that after no longer holds. An entry is its nine texts, and counts
// as often as it stands on a list; moving an entry is no change to it. Of
// several copies, the ones the moves keep are kept; of the others, the
// ones at the old end are the ones that go and come.
struct ListDifference {
  std::vector<int> in;   // places in after
  std::vector<int> out;  // places in before
};
ListDifference DifferenceOf(const BbsList& before, const BbsList& after,
                            const std::optional<EntryMoves>& moves = {});

// The journal's line for the change from record (the bytes as read under
// the lock, a length byte past its slot included) to after, with its line
// end.
std::string JournalLine(std::uint64_t id, const ListChange& change,
                        const BbsList& record, const BbsList& after);

// The id of the last line of a piece of journal (its end) that names one;
// none when no line of it does.
std::optional<std::uint64_t> LastChangeId(std::string_view tail);

// Where the journal is, by the DOS names of the two files.
struct JournalFiles {
  std::string journal;
  std::string older;
};

// What became of a change's line.
struct JournalOutcome {
  bool written = false;
  // What failed, in a few words, for the log or the sysop; empty when
  // nothing did. A line may be written and a trouble still reported (the
  // journal could not be started anew at its bound).
  std::string trouble;
};

// Writes the line for the change from record (as read under the lock) to
// after into the journal and makes it durable. Called while listHandle
// holds the list's exclusive lock and before after is written. A change
// that leaves the record's bytes as they were writes no line. A journal that cannot be written is reported,
// never a reason to leave the list unsaved.
JournalOutcome JournalChange(platform::Files& files, const JournalFiles& where,
                             platform::Files::Handle listHandle,
                             const ListChange& change, const BbsList& record,
                             const BbsList& after);

// The maker of a change the door saves for its caller: the run's node and
// side, and the caller's name from the drop file ("local" in a local run).
ChangeMaker CallerOf(const doorkit::Kit& kit);

}  // namespace listdoor
