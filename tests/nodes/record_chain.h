// What a watcher of BBS.DAT makes of the records it read while several
// nodes added boards: each board names its node and its place in that
// node's visit in all nine fields, each field in a form of its own, so that
// an entry put together from two boards shows; and the records read one
// after the other must be a chain of saves, every board in it once.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodes {

inline constexpr int kEntries = 15;
inline constexpr int kFields = 9;
inline constexpr std::size_t kRecordSize = 2820;

// The nine arrays of the record in file order, with the most characters a
// slot holds (the slot is one length byte more).
struct RecordField {
  const char* name;
  int capacity;
};
inline constexpr std::array<RecordField, kFields> kRecordFields = {{
    {"name", 20},
    {"number", 18},
    {"sysop", 20},
    {"hours", 11},
    {"size", 10},
    {"info1", 25},
    {"info2", 25},
    {"info3", 25},
    {"info4", 25},
}};

// The nine texts of one entry, in file order.
using Entry = std::array<std::string, kFields>;
// The fifteen entries of a record, entry 1 (the oldest) first.
using Entries = std::array<Entry, kEntries>;

// The record of these entries; every byte after a text is zero.
std::string EncodeRecord(const Entries& entries);
// The entries of a record of kRecordSize bytes.
Entries DecodeRecord(std::string_view record);

// Board seq (1, 2, ...) of the visit on node node (1, 2, ...).
struct BoardId {
  int node = 0;
  int seq = 0;
  auto operator<=>(const BoardId&) const = default;
};
std::string Describe(const BoardId& id);

// What a caller on that node types for that board, in file order: every
// field's text differs from the others and from every other board's, and
// fits its slot; the number holds only what a phone number may.
Entry BoardTexts(BoardId id);
// The texts of an entry that no caller has filled.
Entry PlaceholderTexts();
// A record whose fifteen entries are the placeholders.
Entries PlaceholderEntries();

// Tells, field by field, which of the planned boards an entry's texts
// belong to.
class BoardCatalog {
 public:
  // Boards 1 to boardsEach of nodes 1 to nodeCount.
  BoardCatalog(int nodeCount, int boardsEach);

  int nodeCount() const { return nodeCount_; }
  int boardsEach() const { return boardsEach_; }

  // The board whose nine fields these all are. Nothing for the
  // placeholders or a torn entry; why then says which (empty for the
  // placeholders).
  std::optional<BoardId> Identify(const Entry& entry, std::string* why) const;

 private:
  int nodeCount_;
  int boardsEach_;
  std::array<std::map<std::string, BoardId, std::less<>>, kFields> owners_;
};

// What the chain of records shows.
struct ChainFindings {
  // Every fault found, in words; empty when the chain is sound.
  std::vector<std::string> faults;
  // The boards in the order they came onto the list.
  std::vector<BoardId> saveOrder;
};

// Checks the records a watcher read, one after the other, each different
// from the one before it, from the placeholder record on: every record is
// whole, each follows the one before it as one or more saves (entries
// dropped at the front, the rest moved up, as many new boards at the end),
// every planned board comes onto the list exactly once and each node's in
// its own order, and the last record holds the last fifteen saves. Boards
// already in the first record count as saved in the order they stand.
ChainFindings CheckChain(const std::vector<std::string>& records,
                         const BoardCatalog& catalog);

}  // namespace nodes
