// Eight copies of the built door on one door directory, each started as a
// BBS starts a native door on standard I/O: "listdoor !" on a pseudo-
// terminal of its own, with a node directory of its own as the current
// directory. In one visit every node adds several boards; the nodes type
// their forms at the same time and get the form's last Enter together, so
// that their saves race. Meanwhile a watcher in this process reads BBS.DAT
// without pause and keeps every record it sees.
//
// Both ways a save writes the list are raced: replacing the file (the door
// directory writable, BBS.DAT with one name) and writing the record in
// place (BBS.DAT hard-linked into a second door directory, where a replace
// would leave the old list under the other name).
//
// The list's journal is checked afterwards against what the watcher saw:
// one line for each save, each starting from the record the one before it
// left, and every entry that ever left the list in exactly one of them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "listdoor/list_journal.h"
#include "listdoor/records.h"
#include "testkit/built_door_run.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "testkit/screen.h"
#include "tests/listdoor/e2e/door_visit.h"
#include "tests/nodes/record_chain.h"

namespace nodes {
namespace {

namespace fs = std::filesystem;
using testkit::Millis;

constexpr int kNodes = 8;
// Twenty-four saves in all: the list turns over, and the first nine boards
// are gone from it by the end.
constexpr int kBoardsEach = 3;

// A screen that comes after a wipe (up to 1.7 s of retraces), on a machine
// that runs the other tests too.
constexpr Millis kScreenPatience{20000};
// The quit path: a wipe and two fades, about four seconds.
constexpr Millis kEndPatience{30000};
// How long each look for a door's end may wait; the harness rounds the
// time left down to whole milliseconds, so with one it would not look.
constexpr Millis kEndPoll{2};
// At most this many troubles of the watcher are kept.
constexpr std::size_t kMostTroubles = 20;

// How the watcher reads: without a lock, or under a shared lock as the
// door's own load does.
enum class Reading { kUnlocked, kSharedLock };

// Reads the list file over and over without pause, as a door's load does
// (open, read one record, close), and keeps every record that differs from
// the one read before it.
//
// Where the saves replace the file it takes no lock: the file is replaced
// in one step, so even a reader that does not lock (a sysop's tool, an old
// copy of the door) must never see a record that is part old and part new;
// a shared lock would hide a save that wrote the record in place. Where
// the saves write in place it takes the shared lock the door's readers
// take, which the exclusive lock of a save keeps out until the record is
// whole.
class ListWatcher {
 public:
  ListWatcher(fs::path file, Reading reading)
      : file_(std::move(file)),
        reading_(reading),
        thread_([this] { Watch(); }) {}
  ~ListWatcher() { Stop(); }
  ListWatcher(const ListWatcher&) = delete;
  ListWatcher& operator=(const ListWatcher&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t recordsSoFar() const { return count_; }

  // Once stopped: the records, every one different from the one before it.
  const std::vector<std::string>& records() const { return records_; }
  // Once stopped: a failed open or read, or a list file that went missing
  // after it had been there.
  const std::vector<std::string>& troubles() const { return troubles_; }
  std::size_t reads() const { return reads_; }

 private:
  void Trouble(const std::string& what) {
    if (troubles_.size() < kMostTroubles)
      troubles_.push_back(what + ": " + std::strerror(errno));
  }

  void Watch() {
    bool existed = false;
    std::string record;
    while (!stop_) {
      int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        // Before the first door has made the list it is simply not there.
        if (errno != ENOENT || existed) Trouble("open of the list file");
        continue;
      }
      existed = true;
      if (reading_ == Reading::kSharedLock && !LockShared(fd)) {
        Trouble("shared lock on the list file");
        close(fd);
        continue;
      }
      record.assign(kRecordSize, '\0');
      std::size_t got = 0;
      while (got < kRecordSize) {
        ssize_t n = read(fd, record.data() + got, kRecordSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Trouble("read of the list file");
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      close(fd);
      record.resize(got);
      ++reads_;
      if (records_.empty() || records_.back() != record) {
        records_.push_back(record);
        count_ = records_.size();
      }
    }
  }

  // Dropped with the descriptor's close.
  static bool LockShared(int fd) {
    struct flock request;
    std::memset(&request, 0, sizeof request);
    request.l_type = F_RDLCK;
    request.l_whence = SEEK_SET;
    for (;;) {
      if (fcntl(fd, F_OFD_SETLKW, &request) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  fs::path file_;
  const Reading reading_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> count_{0};
  std::size_t reads_ = 0;
  std::vector<std::string> records_;
  std::vector<std::string> troubles_;
  // Last, so that it starts once everything it uses is made.
  std::thread thread_;
};

// The two lines the quit path fades in and out on rows 1 and 2.
struct ExitCredits {
  std::string first;
  std::string second;
};

// From the plain-text source of the credits file (line 2 the prefix, 3 and
// 4 the credits) and the exit text, line 1 of the control file.
ExitCredits ReadExitCredits(const fs::path& controlFile) {
  std::ifstream credits(LISTDOOR_CREDITS_SOURCE, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(credits, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(testkit::Cp437FromUtf8(line));
  }
  std::ifstream control(controlFile, std::ios::binary);
  std::string exitText;
  std::getline(control, exitText, '\r');
  if (lines.size() < 4 || exitText.empty())
    throw std::runtime_error("cannot read the exit credits");
  return {lines[1] + lines[2], lines[1] + lines[3] + exitText};
}

// The board a node's caller types as its seq-th, field by field.
e2e::Board Board(BoardId id) {
  Entry t = BoardTexts(id);
  return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]};
}

// One node: its current directory, the terminal the door runs on, what
// that terminal shows, and the door.
struct Node {
  Node(int number, fs::path directory)
      : number(number), directory(std::move(directory)) {}

  // Feeds what has arrived into the screen.
  void CatchUp() {
    screen.Feed(std::string_view(pty.output()).substr(fed));
    fed = pty.output().size();
  }
  // The same, a control sequence at a time, noting whether the exit
  // credits stood on their rows at any moment in between.
  void CatchUpWatchingCredits(const ExitCredits& credits) {
    std::string_view rest = std::string_view(pty.output()).substr(fed);
    while (!rest.empty()) {
      std::size_t next = rest.find('\x1b', 1);
      std::size_t piece = next == std::string_view::npos ? rest.size() : next;
      screen.Feed(rest.substr(0, piece));
      rest.remove_prefix(piece);
      sawFirstCredit = sawFirstCredit ||
                       screen.Cells(0, 0, static_cast<int>(
                                              credits.first.size())) ==
                           credits.first;
      sawSecondCredit = sawSecondCredit ||
                        screen.Cells(1, 0, static_cast<int>(
                                               credits.second.size())) ==
                            credits.second;
    }
    fed = pty.output().size();
  }

  const int number;
  const fs::path directory;
  testkit::Pty pty;
  testkit::Screen screen;
  std::size_t fed = 0;
  // After the terminal, so that the door is stopped before it closes.
  std::unique_ptr<testkit::Process> door;
  std::optional<testkit::Ending> ending;
  bool sawFirstCredit = false;
  bool sawSecondCredit = false;
};

// The two ways a save writes the list.
enum class SaveWay { kReplace, kInPlace };

struct SaveWayCase {
  const char* name;
  SaveWay way;
};

void PrintTo(const SaveWayCase& row, std::ostream* out) { *out << row.name; }

// The shipped door directory with the binary copied into it once, and the
// nodes that share it. For the saves in place, BBS.DAT is there from the
// start, with the placeholder list, under a second name in a second door
// directory.
class SharedDoor {
  // First, so that the tree goes last, after every door has been stopped.
  testkit::DoorFolders folders_;

 public:
  explicit SharedDoor(SaveWay way) : folders_(LISTDOOR_PATH) {
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, folders_.door());
    if (way == SaveWay::kInPlace) {
      folders_.WriteFile(ListFile(), EncodeRecord(PlaceholderEntries()));
      fs::create_directory(SecondName().parent_path());
      fs::create_hard_link(ListFile(), SecondName());
    }
    layout = e2e::ReadLayout(folders_.door() / "TAV!LIST.CTL");
    credits = ReadExitCredits(folders_.door() / "TAV!LIST.CTL");
    for (int n = 1; n <= kNodes; ++n) {
      fs::path directory =
          folders_.door().parent_path() / ("node" + std::to_string(n));
      fs::create_directory(directory);
      nodes.push_back(std::make_unique<Node>(n, directory));
      ptys_.push_back(&nodes.back()->pty);
    }
  }

  fs::path ListFile() const { return folders_.door() / "BBS.DAT"; }
  fs::path SecondName() const {
    return folders_.door().parent_path() / "other-door" / "BBS.DAT";
  }
  // Names in the door directory that start with "BBS.DAT." (new copies of
  // a save that did not finish).
  std::vector<std::string> NewCopies() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folders_.door()))
      if (entry.path().filename().string().rfind("BBS.DAT.", 0) == 0)
        names.push_back(entry.path().filename().string());
    return names;
  }

  void StartAll() {
    for (auto& node : nodes)
      node->door = std::make_unique<testkit::Process>(
          std::vector<std::string>{folders_.program().string(), "!"},
          node->directory, node->pty);
  }

  // Takes what has arrived on every terminal, waiting at most timeoutMs.
  void Pump(int timeoutMs) {
    testkit::ReadAny(ptys_, timeoutMs);
    for (auto& node : nodes) node->CatchUp();
  }

  // Reads every terminal until each node's screen shows its sight. Empty
  // then; otherwise, once the patience has run out, what the screens that
  // do not show it differ in, with their pictures.
  std::string WaitForEach(const std::function<e2e::Sight(const Node&)>& sightOf,
                          Millis patience = kScreenPatience) {
    std::string missing;
    auto eachSees = [&] {
      missing.clear();
      for (auto& node : nodes) {
        std::string differences = sightOf(*node)(node->screen);
        if (!differences.empty())
          missing += "node " + std::to_string(node->number) + " shows\n" +
                     node->screen.Picture() + differences;
      }
      return missing.empty();
    };
    testkit::PumpUntil(eachSees, patience,
                       [&](int left) { Pump(std::min(left, 100)); });
    return missing;
  }

  // Waits until every door has ended and everything it sent has been read,
  // reading every terminal all the while.
  void WaitForEnds(Millis patience) {
    auto allEnded = [&] {
      bool all = true;
      for (auto& node : nodes) {
        if (!node->ending)
          node->ending = node->door->WaitForEnd(ptys_, kEndPoll);
        all = all && node->ending.has_value();
      }
      for (auto& node : nodes) node->CatchUpWatchingCredits(credits);
      return all;
    };
    testkit::PumpUntil(allEnded, patience,
                       [&](int) { testkit::ReadAny(ptys_, 20); });
    // The doors are gone: their terminals read as ended once empty.
    for (auto& node : nodes) {
      node->pty.ReadToEnd(Millis{2000});
      node->CatchUpWatchingCredits(credits);
    }
  }

  e2e::Layout layout;
  ExitCredits credits;
  std::vector<std::unique_ptr<Node>> nodes;

 private:
  std::vector<testkit::Pty*> ptys_;
};

// The form's fields as the caller fills them, for this board.
std::vector<e2e::FormField> FieldsOf(const e2e::Layout& layout, BoardId id) {
  return e2e::FormFields(layout, Board(id));
}

std::string CellsAt(const testkit::Screen& screen, testkit::Place place,
                    std::size_t count) {
  return screen.Cells(place.y - 1, place.x - 1, static_cast<int>(count));
}

// The menu back after the add form: the quit item highlighted, the add item
// not, the cursor parked.
e2e::Sight BackAtMenu(const e2e::Layout& layout) {
  return [layout](const testkit::Screen& screen) {
    std::string differences;
    if (CellsAt(screen, layout.quit, layout.quitText.size()) !=
            layout.quitText ||
        screen.Colours(layout.quit.y - 1, layout.quit.x - 1) != layout.menuHi)
      differences += "the quit item is not highlighted\n";
    if (CellsAt(screen, layout.add, layout.addText.size()) != layout.addText ||
        screen.Colours(layout.add.y - 1, layout.add.x - 1) != layout.menu)
      differences += "the add item is not drawn plain\n";
    if (screen.Cursor() != std::make_pair(1, 0))
      differences += "the cursor is not parked at column 1, row 2\n";
    return differences;
  };
}

// Some row of the list shows the board's name.
bool ListShows(const testkit::Screen& screen, const e2e::Layout& layout,
               const std::string& name) {
  for (int entry = 0; entry < kEntries; ++entry)
    if (CellsAt(screen, {layout.list.x, layout.list.y + entry}, name.size()) ==
        name)
      return true;
  return false;
}

// The journal's entry as the catalog knows it: the board, or none for the
// placeholders (*torn says what else it is).
std::optional<BoardId> BoardOf(const nlohmann::json& entry,
                               const BoardCatalog& catalog, bool* other) {
  Entry texts;
  for (int f = 0; f < kFields; ++f)
    texts[static_cast<std::size_t>(f)] =
        entry.value(kRecordFields[static_cast<std::size_t>(f)].name, "?");
  std::string why;
  std::optional<BoardId> board = catalog.Identify(texts, &why);
  if (!board && !why.empty()) *other = true;
  return board;
}

// Checks the journal of the saves: a line for each, ids one after the
// other, each line starting from the record the one before left and the
// last leading to the list as it stands; every planned board put in by
// exactly one line and, unless it is still on the list, taken out by
// exactly one; and every placeholder that left in a line of its own.
// Returns the faults, in words.
std::string CheckJournal(const fs::path& journal, const std::string& record,
                         const BoardCatalog& catalog, int saves) {
  std::string faults;
  std::ifstream in(journal, std::ios::binary);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) {
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) {
      faults += "a line that is not JSON: " + line + "\n";
      continue;
    }
    lines.push_back(std::move(parsed));
  }
  if (lines.size() != static_cast<std::size_t>(saves))
    faults += std::to_string(lines.size()) + " lines for " +
              std::to_string(saves) + " saves\n";
  std::map<BoardId, int> puts, takes;
  int placeholdersOut = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json& line = lines[i];
    const std::string at = "line " + std::to_string(i + 1) + ": ";
    if (line.value("id", 0u) != i + 1) faults += at + "its id is not " +
                                                 std::to_string(i + 1) + "\n";
    if (line.value("what", "") != "add" || line.value("who", "") != "local" ||
        line.value("run", "") != "local")
      faults += at + "not a local caller's add\n";
    if (i > 0 && line.value("list_before", "") !=
                     lines[i - 1].value("list_after", "-"))
      faults += at + "does not start from the record line " +
                std::to_string(i) + " left\n";
    if (line["in"].size() != 1 || line["out"].size() != 1)
      faults += at + "an add puts in one entry and takes out one\n";
    bool other = false;
    for (const nlohmann::json& entry : line["in"])
      if (std::optional<BoardId> board = BoardOf(entry, catalog, &other))
        ++puts[*board];
    for (const nlohmann::json& entry : line["out"]) {
      if (std::optional<BoardId> board = BoardOf(entry, catalog, &other))
        ++takes[*board];
      else if (entry.value("placeholder", false))
        ++placeholdersOut;
    }
    if (other) faults += at + "an entry that is no board of the visits\n";
  }
  listdoor::BbsList list{};
  std::memcpy(&list, record.data(), std::min(record.size(), sizeof list));
  if (!lines.empty() &&
      lines.back().value("list_after", "") !=
          listdoor::DigestText(listdoor::RecordDigest(list)))
    faults += "the last line does not lead to the list as it stands\n";
  std::set<BoardId> kept;
  for (const Entry& entry : DecodeRecord(record)) {
    std::string why;
    if (std::optional<BoardId> board = catalog.Identify(entry, &why))
      kept.insert(*board);
  }
  for (int node = 1; node <= catalog.nodeCount(); ++node)
    for (int seq = 1; seq <= catalog.boardsEach(); ++seq) {
      BoardId id{node, seq};
      const int out = kept.count(id) != 0 ? 0 : 1;
      if (puts[id] != 1)
        faults += Describe(id) + " put in by " + std::to_string(puts[id]) +
                  " lines\n";
      if (takes[id] != out)
        faults += Describe(id) + (out ? " left the list" : " is on the list") +
                  " and is taken out by " + std::to_string(takes[id]) +
                  " lines\n";
    }
  if (placeholdersOut != kEntries)
    faults += std::to_string(placeholdersOut) +
              " placeholders taken out; the list started with " +
              std::to_string(kEntries) + "\n";
  return faults;
}

const SaveWayCase kSaveWays[] = {
    {"Replacing", SaveWay::kReplace},
    {"InPlace", SaveWay::kInPlace},
};

class EightNodes : public ::testing::TestWithParam<SaveWayCase> {};

TEST_P(EightNodes, BoardsSavedAtOnceAreAllKeptInSaveOrder) {
  const SaveWay way = GetParam().way;
  SharedDoor door(way);
  const e2e::Layout& layout = door.layout;
  ListWatcher watcher(door.ListFile(), way == SaveWay::kInPlace
                                           ? Reading::kSharedLock
                                           : Reading::kUnlocked);
  door.StartAll();

  // Every node finds the placeholder list (one of them made it, or it was
  // there), and the watcher has read it before anyone saves.
  const std::vector<e2e::Board> placeholders(kEntries,
                                             e2e::PlaceholderBoard());
  ASSERT_EQ(door.WaitForEach([&](const Node&) {
    return e2e::MenuScreen(layout, placeholders, e2e::kQuitItem);
  }), "");
  testkit::PumpUntil([&] { return watcher.recordsSoFar() > 0; },
                     kScreenPatience, [&](int) { door.Pump(10); });
  ASSERT_GT(watcher.recordsSoFar(), 0u) << "the watcher never read the list";

  for (int seq = 1; seq <= kBoardsEach; ++seq) {
    SCOPED_TRACE("board " + std::to_string(seq) + " of every node");
    for (auto& node : door.nodes)
      node->pty.Type(std::string(e2e::kCursorRight) +
                     std::string(e2e::kCursorRight) +
                     std::string(e2e::kEnter));
    ASSERT_EQ(door.WaitForEach([&](const Node& node) {
      e2e::FormField first = FieldsOf(layout, {node.number, seq}).front();
      first.text.clear();
      return e2e::AddForm(layout, {}, first);
    }), "");

    // Field after field, node after node, the nodes' order turning with
    // every board; all but the last field taken with Enter.
    for (int field = 0; field < kFields; ++field) {
      for (int i = 0; i < kNodes; ++i) {
        Node& node = *door.nodes[static_cast<std::size_t>((i + seq) % kNodes)];
        std::string keys = FieldsOf(layout, {node.number, seq})
                               [static_cast<std::size_t>(field)].text;
        if (field + 1 < kFields) keys += e2e::kEnter;
        node.pty.Type(keys);
      }
      door.Pump(0);
    }
    ASSERT_EQ(door.WaitForEach([&](const Node& node) {
      std::vector<e2e::FormField> fields =
          FieldsOf(layout, {node.number, seq});
      e2e::FormField last = fields.back();
      fields.pop_back();
      return e2e::AddForm(layout, fields, last);
    }), "");

    // The last Enter on every node at once: eight saves race.
    for (int i = 0; i < kNodes; ++i)
      door.nodes[static_cast<std::size_t>((i + seq) % kNodes)]->pty.Type(
          e2e::kEnter);
    ASSERT_EQ(door.WaitForEach([&](const Node&) { return BackAtMenu(layout); }),
              "");
    // The list painted after the save is read from the file: the node's
    // own board is on it (at most seven others came after it).
    for (auto& node : door.nodes) {
      std::string name = Board({node->number, seq}).name;
      EXPECT_TRUE(ListShows(node->screen, layout, name))
          << "node " << node->number << " does not show " << name << "\n"
          << node->screen.Picture();
    }
  }

  // Quit on every node.
  for (auto& node : door.nodes) node->pty.Type(e2e::kEnter);
  door.WaitForEnds(kEndPatience);
  watcher.Stop();

  for (auto& node : door.nodes) {
    SCOPED_TRACE("node " + std::to_string(node->number));
    ASSERT_TRUE(node->ending) << "the door did not end";
    EXPECT_EQ(node->ending->Describe(), "exit code 0");
    EXPECT_TRUE(node->sawFirstCredit && node->sawSecondCredit)
        << "the exit credits never stood on rows 1 and 2";
    EXPECT_EQ(e2e::EmptyScreen()(node->screen), "");
  }

  std::string troubles;
  for (const std::string& trouble : watcher.troubles())
    troubles += trouble + "\n";
  EXPECT_EQ(troubles, "");

  ChainFindings findings =
      CheckChain(watcher.records(), BoardCatalog(kNodes, kBoardsEach));
  std::string faults;
  for (const std::string& fault : findings.faults) faults += fault + "\n";
  EXPECT_EQ(faults, "") << watcher.records().size() << " records in "
                        << watcher.reads() << " reads";
  EXPECT_EQ(findings.saveOrder.size(),
            static_cast<std::size_t>(kNodes * kBoardsEach));
  ASSERT_FALSE(watcher.records().empty());
  EXPECT_TRUE(testkit::ReadFile(door.ListFile()) == watcher.records().back())
      << "the list file at the end is not the last record the watcher read";
  EXPECT_EQ(door.NewCopies(), std::vector<std::string>{})
      << "a save left a new copy of the list behind";
  EXPECT_EQ(CheckJournal(door.ListFile().parent_path() / "listdoor.journal",
                         testkit::ReadFile(door.ListFile()),
                         BoardCatalog(kNodes, kBoardsEach),
                         kNodes * kBoardsEach),
            "");
  if (way == SaveWay::kInPlace) {
    // Never replaced: both names are still the one file, so the second
    // door directory shows every save too.
    EXPECT_EQ(fs::hard_link_count(door.ListFile()), 2u);
    EXPECT_TRUE(fs::equivalent(door.ListFile(), door.SecondName()))
        << "the second name no longer shows the list the nodes saved";
  }
  RecordProperty("records_seen", static_cast<int>(watcher.records().size()));
  RecordProperty("reads", static_cast<int>(watcher.reads()));
}

INSTANTIATE_TEST_SUITE_P(SaveWays, EightNodes, ::testing::ValuesIn(kSaveWays),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nodes
