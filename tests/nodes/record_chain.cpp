#include "tests/nodes/record_chain.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace nodes {

namespace {

std::size_t SlotSize(const RecordField& field) {
  return static_cast<std::size_t>(field.capacity) + 1;
}

// Calls visit(field index, entry index, offset of the slot) for every slot
// of the record in file order.
template <typename Visit>
void ForEachSlot(Visit&& visit) {
  std::size_t offset = 0;
  for (int f = 0; f < kFields; ++f) {
    const RecordField& field = kRecordFields[static_cast<std::size_t>(f)];
    for (int e = 0; e < kEntries; ++e) {
      visit(f, e, offset);
      offset += SlotSize(field);
    }
  }
}

// What one entry of a record was found to be.
struct Seen {
  enum class Kind { kPlaceholder, kBoard, kTorn };
  Kind kind = Kind::kPlaceholder;
  BoardId id;
  bool operator==(const Seen&) const = default;
};

// One short word per entry: "-" a placeholder, "node/seq" a board, "?" a
// torn entry.
std::string Sketch(const std::vector<Seen>& record) {
  std::string out = "[";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += ' ';
    switch (record[i].kind) {
      case Seen::Kind::kPlaceholder: out += '-'; break;
      case Seen::Kind::kTorn: out += '?'; break;
      case Seen::Kind::kBoard:
        out += std::to_string(record[i].id.node) + "/" +
               std::to_string(record[i].id.seq);
        break;
    }
  }
  return out + "]";
}

std::string SeqList(const std::vector<int>& seqs) {
  std::string out = "[";
  for (std::size_t i = 0; i < seqs.size(); ++i)
    out += (i > 0 ? " " : "") + std::to_string(seqs[i]);
  return out + "]";
}

}  // namespace

std::string EncodeRecord(const Entries& entries) {
  std::string record(kRecordSize, '\0');
  ForEachSlot([&](int f, int e, std::size_t offset) {
    const std::string& text =
        entries[static_cast<std::size_t>(e)][static_cast<std::size_t>(f)];
    record[offset] = static_cast<char>(text.size());
    record.replace(offset + 1, text.size(), text);
  });
  return record;
}

Entries DecodeRecord(std::string_view record) {
  Entries entries;
  ForEachSlot([&](int f, int e, std::size_t offset) {
    auto capacity = static_cast<std::size_t>(
        kRecordFields[static_cast<std::size_t>(f)].capacity);
    std::size_t length = std::min<std::size_t>(
        static_cast<unsigned char>(record[offset]), capacity);
    entries[static_cast<std::size_t>(e)][static_cast<std::size_t>(f)] =
        std::string(record.substr(offset + 1, length));
  });
  return entries;
}

std::string Describe(const BoardId& id) {
  return "node " + std::to_string(id.node) + " board " +
         std::to_string(id.seq);
}

Entry BoardTexts(BoardId id) {
  std::string n = std::to_string(id.node);
  std::string s = std::to_string(id.seq);
  return {
      "Node " + n + " board " + s,            // name
      "(" + n + ")" + s + "-" + n + s,        // number
      "Sysop " + n + " of board " + s,        // sysop
      "N" + n + "/S" + s + " hrs",            // hours
      "n" + n + " s" + s + " MB",             // size
      "first line, node " + n + ", no " + s,  // info1
      "second line, node " + n + " no " + s,  // info2
      "third line: " + n + " / " + s,         // info3
      "fourth line: " + n + " / " + s,        // info4
  };
}

Entry PlaceholderTexts() {
  return {"noname",  "nonumber", "nobody", "00:00-00:00", "0000 MB",
          "none",    "none",     "none",   "no-co"};
}

Entries PlaceholderEntries() {
  Entries entries;
  entries.fill(PlaceholderTexts());
  return entries;
}

BoardCatalog::BoardCatalog(int nodeCount, int boardsEach)
    : nodeCount_(nodeCount), boardsEach_(boardsEach) {
  for (int node = 1; node <= nodeCount; ++node)
    for (int seq = 1; seq <= boardsEach; ++seq) {
      Entry texts = BoardTexts({node, seq});
      for (std::size_t f = 0; f < kFields; ++f)
        owners_[f].emplace(texts[f], BoardId{node, seq});
    }
}

std::optional<BoardId> BoardCatalog::Identify(const Entry& entry,
                                              std::string* why) const {
  why->clear();
  const Entry placeholder = PlaceholderTexts();
  if (entry == placeholder) return std::nullopt;
  std::set<BoardId> owners;
  bool whole = true;
  std::ostringstream fields;
  for (std::size_t f = 0; f < kFields; ++f) {
    fields << (f > 0 ? ", " : "") << kRecordFields[f].name << " \""
           << entry[f] << "\" ";
    auto owner = owners_[f].find(entry[f]);
    if (owner != owners_[f].end()) {
      owners.insert(owner->second);
      fields << "(" << Describe(owner->second) << ")";
    } else {
      whole = false;
      fields << (entry[f] == placeholder[f] ? "(placeholder)" : "(unknown)");
    }
  }
  if (whole && owners.size() == 1) return *owners.begin();
  *why = "fields of different boards: " + fields.str();
  return std::nullopt;
}

ChainFindings CheckChain(const std::vector<std::string>& records,
                         const BoardCatalog& catalog) {
  ChainFindings findings;
  auto fault = [&](const std::string& what) {
    findings.faults.push_back(what);
  };
  if (records.empty()) {
    fault("no record was read");
    return findings;
  }

  // Every record read, entry by entry. A short or torn record is reported
  // and left out of the chain, which then runs from the record before it
  // to the one after.
  std::vector<std::pair<std::size_t, std::vector<Seen>>> whole;
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::string label = "record " + std::to_string(r + 1) + " read";
    if (records[r].size() != kRecordSize) {
      fault(label + " holds " + std::to_string(records[r].size()) +
            " bytes, not " + std::to_string(kRecordSize));
      continue;
    }
    Entries entries = DecodeRecord(records[r]);
    std::vector<Seen> seen;
    bool torn = false;
    for (int e = 0; e < kEntries; ++e) {
      std::string why;
      std::optional<BoardId> id =
          catalog.Identify(entries[static_cast<std::size_t>(e)], &why);
      if (id) {
        seen.push_back({Seen::Kind::kBoard, *id});
      } else if (why.empty()) {
        seen.push_back({Seen::Kind::kPlaceholder, {}});
      } else {
        seen.push_back({Seen::Kind::kTorn, {}});
        fault(label + ", entry " + std::to_string(e + 1) + ": " + why);
        torn = true;
      }
    }
    if (!torn) whole.emplace_back(r, std::move(seen));
  }
  if (whole.empty()) return findings;

  const std::vector<Seen> placeholders(kEntries, Seen{});
  if (whole.front().second != placeholders)
    fault("the first record read is not the placeholder list but " +
          Sketch(whole.front().second));

  // Every board that has ever been on the list: one that comes back after
  // it dropped off is an old record written again, not a save.
  std::set<BoardId> onList;
  for (const Seen& entry : whole.front().second)
    if (entry.kind == Seen::Kind::kBoard) {
      onList.insert(entry.id);
      findings.saveOrder.push_back(entry.id);
    }
  for (std::size_t i = 1; i < whole.size(); ++i) {
    const std::vector<Seen>& before = whole[i - 1].second;
    const std::vector<Seen>& after = whole[i].second;
    std::vector<BoardId> arrived;
    for (const Seen& entry : after)
      if (entry.kind == Seen::Kind::kBoard && !onList.count(entry.id))
        arrived.push_back(entry.id);
    // k saves: the first k entries gone, the rest moved up by k, the k new
    // boards at the end in the order they were saved.
    std::size_t k = arrived.size();
    std::vector<Seen> expected(before.begin() + static_cast<long>(k),
                               before.end());
    for (const BoardId& id : arrived)
      expected.push_back({Seen::Kind::kBoard, id});
    if (k == 0 || after != expected)
      fault("record " + std::to_string(whole[i].first + 1) + " read, " +
            Sketch(after) + ", does not follow the one before it, " +
            Sketch(before) + ", as " + std::to_string(k) + " save(s)");
    for (const BoardId& id : arrived) {
      onList.insert(id);
      findings.saveOrder.push_back(id);
    }
  }

  // Each node saved its boards one after the other, 1 first; each must have
  // come onto the list once, in that order.
  for (int node = 1; node <= catalog.nodeCount(); ++node) {
    std::vector<int> seqs;
    for (const BoardId& id : findings.saveOrder)
      if (id.node == node) seqs.push_back(id.seq);
    std::vector<int> planned;
    for (int seq = 1; seq <= catalog.boardsEach(); ++seq)
      planned.push_back(seq);
    if (seqs != planned)
      fault("the boards of node " + std::to_string(node) +
            " came onto the list as " + SeqList(seqs) + ", not " +
            SeqList(planned));
  }

  // The last record: the last fifteen saves, oldest first, after as many
  // placeholders as there were fewer saves.
  std::vector<Seen> last(kEntries, Seen{});
  std::size_t saves = findings.saveOrder.size();
  std::size_t shown = std::min<std::size_t>(saves, kEntries);
  for (std::size_t i = 0; i < shown; ++i)
    last[kEntries - shown + i] = {Seen::Kind::kBoard,
                                  findings.saveOrder[saves - shown + i]};
  if (whole.back().second != last)
    fault("the last record read, " + Sketch(whole.back().second) +
          ", is not the last fifteen saves, " + Sketch(last));
  return findings;
}

}  // namespace nodes
