// The watcher's verdict on chains of records made up here: a sound chain
// passes with its save order, and each way a shared list goes wrong (a torn
// entry, a short record, a save lost to a stale write, an old record written
// again, a node's boards out of order) is named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/nodes/record_chain.h"

namespace nodes {
namespace {

constexpr int kNodes = 3;
constexpr int kBoardsEach = 6;

// The list file as saves change it, and what a watcher read of it.
class History {
 public:
  History() : entries_(PlaceholderEntries()) {}

  void Save(BoardId id) {
    for (int e = 0; e + 1 < kEntries; ++e)
      entries_[static_cast<std::size_t>(e)] =
          entries_[static_cast<std::size_t>(e + 1)];
    entries_.back() = BoardTexts(id);
  }
  // The watcher reads the file as it is now.
  void Read() { records_.push_back(EncodeRecord(entries_)); }

  Entries& entries() { return entries_; }
  std::vector<std::string>& records() { return records_; }

 private:
  Entries entries_;
  std::vector<std::string> records_;
};

// All boards, the nodes taking turns: 1/1 2/1 3/1 1/2 2/2 ...
std::vector<BoardId> TakingTurns() {
  std::vector<BoardId> order;
  for (int seq = 1; seq <= kBoardsEach; ++seq)
    for (int node = 1; node <= kNodes; ++node) order.push_back({node, seq});
  return order;
}

// The watcher misses some saves: it reads after one, two or three of them.
std::vector<std::string> SoundChain() {
  History history;
  history.Read();
  int gap = 0;
  int sinceRead = 0;
  for (const BoardId& id : TakingTurns()) {
    history.Save(id);
    if (++sinceRead > gap) {
      history.Read();
      sinceRead = 0;
      gap = (gap + 1) % 3;
    }
  }
  if (sinceRead > 0) history.Read();
  return history.records();
}

// Every save, each read, with a change made to one of the records.
std::vector<std::string> ChangedChain(
    const std::function<void(History&, const BoardId&)>& at) {
  History history;
  history.Read();
  for (const BoardId& id : TakingTurns()) at(history, id);
  return history.records();
}

struct Case {
  const char* name;
  std::function<std::vector<std::string>()> records;
  // A part of the fault found; empty when the chain is sound.
  std::string fault;
};

TEST(RecordChain, NamesEveryWayTheSharedListGoesWrong) {
  const BoardCatalog catalog(kNodes, kBoardsEach);
  const std::vector<Case> cases = {
      {"every save, some seen together", SoundChain, ""},
      {"an entry made of two boards",
       [] {
         return ChangedChain([](History& h, const BoardId& id) {
           h.Save(id);
           if (id == BoardId{2, 3}) h.entries().back()[1] = BoardTexts({1, 3})[1];
           h.Read();
           if (id == BoardId{2, 3}) h.entries().back() = BoardTexts(id);
         });
       },
       "entry 15: fields of different boards: name \"Node 2 board 3\" (node 2 "
       "board 3), number \"(1)3-13\" (node 1 board 3)"},
      {"a short record",
       [] {
         std::vector<std::string> records = SoundChain();
         records[4].resize(2000);
         return records;
       },
       "holds 2000 bytes, not 2820"},
      {"a save lost to a node that wrote back its own old list",
       [] {
         // Node 3 loaded the list before node 2's fourth board came, and
         // its save writes that list back with its own board.
         Entries stale;
         return ChangedChain([&stale](History& h, const BoardId& id) {
           if (id == BoardId{2, 4}) stale = h.entries();
           if (id == BoardId{3, 4}) h.entries() = stale;
           h.Save(id);
           h.Read();
         });
       },
       "1/4 3/4], does not follow the one before it"},
      {"a board lost without a trace",
       [] {
         return ChangedChain([](History& h, const BoardId& id) {
           if (id == BoardId{1, 2}) return;
           h.Save(id);
           h.Read();
         });
       },
       "the boards of node 1 came onto the list as [1 3 4 5 6], not [1 2 3 4 5 "
       "6]"},
      {"an old record written again",
       [] {
         std::vector<std::string> records = SoundChain();
         records.insert(records.begin() + 5, records[3]);
         return records;
       },
       "as 0 save(s)"},
      {"a node's boards out of order",
       [] {
         return ChangedChain([](History& h, const BoardId& id) {
           BoardId saved = id;
           if (id.node == 2 && id.seq == 4) saved.seq = 5;
           if (id.node == 2 && id.seq == 5) saved.seq = 4;
           h.Save(saved);
           h.Read();
         });
       },
       "the boards of node 2 came onto the list as [1 2 3 5 4 6]"},
      {"the first record read is not the placeholders",
       [] {
         std::vector<std::string> records = SoundChain();
         records.erase(records.begin());
         return records;
       },
       "the first record read is not the placeholder list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainFindings findings = CheckChain(c.records(), catalog);
    std::string all;
    for (const std::string& fault : findings.faults) all += fault + "\n";
    if (c.fault.empty()) {
      EXPECT_EQ(all, "");
      std::vector<BoardId> order = TakingTurns();
      EXPECT_TRUE(findings.saveOrder == order);
    } else {
      EXPECT_NE(all.find(c.fault), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace nodes
