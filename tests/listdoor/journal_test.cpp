// The list's journal on the recording fake: the line a caller's add leaves
// on each kind of run, the caller's name as the drop file gives it and
// never trusted, the bound and the older file, and the journals the door
// refuses to write, with the save going ahead all the same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doorkit/drop_files.h"
#include "listdoor/board_fields.h"
#include "listdoor/list_journal.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "testkit/fake_door_run.h"

namespace {

namespace fs = std::filesystem;
using listdoor::BbsList;
using nlohmann::json;
using platform::FakePlatform;
using testkit::FakeDoorRun;
using FileCall = FakePlatform::FileCall;

constexpr std::string_view kJournal = "listdoor.journal";
constexpr std::string_view kOlder = "listdoor.journal.1";
const std::string kExitInfo(doorkit::kExitInfoRecordSize, '\0');

// A DORINFO<n>.DEF as a BBS writes it, the caller's names on lines 7 and 8.
std::string DorInfo(const std::string& port, const std::string& first,
                    const std::string& last) {
  return "THE BOARD\r\nJOHN\r\nSYSOP\r\n" + port +
         "\r\n19200 BAUD,N,8,1\r\n0\r\n" + first + "\r\n" + last +
         "\r\nSOMEWHERE\r\n1\r\n100\r\n60\r\n";
}

// A DOOR32.SYS for a caller on a telnet socket, the real name on line 6.
std::string Door32(const std::string& name, const std::string& node) {
  return "2\r\n5\r\n38400\r\nA BBS 1.0\r\n7\r\n" + name +
         "\r\njane\r\n20\r\n60\r\n1\r\n" + node + "\r\n";
}

// The list a sysop has had for a while: fifteen boards named for their
// entry.
BbsList OldList() {
  BbsList list{};
  for (int i = 0; i < BbsList::kEntries; ++i) {
    const std::string n = std::to_string(i + 1);
    list.name[i].Assign("Old Board " + n);
    list.number[i].Assign("555-01" + n);
    list.sysop[i].Assign("Sysop " + n);
    list.hours[i].Assign("08:00-18:00");
    list.size[i].Assign(n + "0 MB");
    list.info1[i].Assign("First " + n);
    list.info2[i].Assign("Second " + n);
    list.info3[i].Assign("Third " + n);
    list.info4[i].Assign("Fourth " + n);
  }
  return list;
}

std::string Bytes(const BbsList& list) {
  return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}

BbsList ListOf(const std::string& bytes) {
  BbsList list{};
  std::memcpy(&list, bytes.data(), std::min(bytes.size(), sizeof list));
  return list;
}

// A door directory on the fake with the drop files the case lays, and
// the caller's add saved as the add form saves it.
struct JournalRun {
  JournalRun() {
    run.fake().SetProgramPath(run.dir().DosName("LISTDOOR"));
    run.dir().Write("BBS.DAT", Bytes(OldList()));
  }

  // Reads the drop files as a start does, then saves the board typed.
  int Add(const std::string& name) {
    return run.Run([&](doorkit::Kit& kit) {
      doorkit::ReadDropFiles(kit);
      BbsList list{};
      listdoor::LoadList(kit, list);
      listdoor::MakeRoom(list);
      for (const listdoor::BoardField& field : listdoor::kBoardFields)
        field.set(list, BbsList::kEntries - 1,
                  field.name == "name" ? name : "typed " + std::string(field.name));
      listdoor::SaveList(kit, list);
    });
  }

  std::string Journal() const { return run.dir().Read(kJournal); }
  std::vector<std::string> Lines(std::string_view file = kJournal) const {
    std::vector<std::string> lines;
    std::string text = run.dir().Read(file);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  BbsList List() const { return ListOf(run.dir().Read("BBS.DAT")); }
  std::string Logged() {
    std::string all;
    for (const std::string& line : run.fake().logLines()) all += line + "\n";
    return all;
  }

  FakeDoorRun run;
};

// The line's JSON, or a test failure.
json Parsed(const std::string& line) {
  json parsed = json::parse(line, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << line;
  return parsed;
}

// --- who made the change ---

struct CallerCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> door32;  // the file --door32 names
  std::vector<std::pair<std::string, std::string>> files;
  // The members of the line that name who made the change, as written.
  std::string maker;
};

// A caller's add on each kind of run leaves one line, with the node, the
// side of the run and the caller's name as the drop file gives it.
TEST(Journal, ACallersAddOnEachKindOfRunNamesNodeSideAndCaller) {
  const CallerCase cases[] = {
      {"a local run", {"!"}, std::nullopt, {},
       R"("node":null,"run":"local","who":"local","what":"add")"},
      {"DORINFO3.DEF, a caller on COM2", {"3"}, std::nullopt,
       {{"DORINFO3.DEF", DorInfo("COM2", "JANE", "CALLER")},
        {"EXITINFO.BBS", kExitInfo}},
       R"("node":3,"run":"remote","who":"JANE CALLER","what":"add")"},
      {"DORINFO2.DEF with COM0: the sysop at the keyboard", {"2"},
       std::nullopt,
       {{"DORINFO2.DEF", DorInfo("COM0", "JANE", "CALLER")},
        {"EXITINFO.BBS", kExitInfo}},
       R"("node":2,"run":"local","who":"local","what":"add")"},
      {"DOOR32.SYS, a caller on a socket", {}, "DOOR32.SYS",
       {{"DOOR32.SYS", Door32("Jane Q. Caller", "7")}},
       R"("node":7,"run":"remote","who":"Jane Q. Caller","what":"add")"},
      {"a DORINFO1.DEF without the caller's names", {"1"}, std::nullopt,
       {{"DORINFO1.DEF", "THE BOARD\r\nJOHN\r\nSYSOP\r\nCOM1\r\n"},
        {"EXITINFO.BBS", kExitInfo}},
       R"("node":1,"run":"remote","who":"","what":"add")"},
      // The name is the drop file's text and nothing more: escape
      // sequences, quotes and backslashes are escaped as JSON escapes them,
      // code page 437 is written as UTF-8, and a name past 64 bytes is cut.
      {"a name with an escape sequence, quotes and code page 437", {"1"},
       std::nullopt,
       {{"DORINFO1.DEF",
         DorInfo("COM1", "\x1b[2J\"Bob\\", "Caf\x82\x07\x7f")},
        {"EXITINFO.BBS", kExitInfo}},
       "\"node\":1,\"run\":\"remote\",\"who\":\"\\u001b[2J\\\"Bob\\\\ "
       "Caf\xC3\xA9\\u0007\\u007f\",\"what\":\"add\""},
      {"a name of 100 characters", {"1"}, std::nullopt,
       {{"DORINFO1.DEF", DorInfo("COM1", std::string(60, 'a'),
                                 std::string(40, 'b'))},
        {"EXITINFO.BBS", kExitInfo}},
       "\"who\":\"" + std::string(60, 'a') + " bbb\",\"what\""},
      {"a DOOR32.SYS name that names a file and an option", {}, "DOOR32.SYS",
       {{"DOOR32.SYS", Door32("../../etc/passwd --dir=/", "2")}},
       R"("who":"../../etc/passwd --dir=/","what":"add")"},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(c.name);
    JournalRun run;
    for (const auto& [name, bytes] : c.files) run.run.dir().Write(name, bytes);
    run.run.fake().SetArguments(c.args);
    if (c.door32) {
      platform::DoorOptions options;
      options.door32File = *c.door32;
      run.run.fake().SetOptions(options);
    }
    ASSERT_EQ(run.Add("Night Owl BBS"), 0) << run.run.fake().console();
    std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 1u) << run.Journal();
    EXPECT_NE(lines[0].find(c.maker), std::string::npos) << lines[0];
    // No byte of the line acts on a terminal, and the line is JSON.
    for (char byte : lines[0])
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f)
          << lines[0];
    json line = Parsed(lines[0]);
    EXPECT_EQ(line["out"][0]["name"], "Old Board 1");
    EXPECT_EQ(line["in"][0]["name"], "Night Owl BBS");
    // No file or option came of the name: the directory holds what it held
    // and the journal.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run.run.dir().path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"BBS.DAT", "listdoor.journal"};
    for (const auto& [name, bytes] : c.files) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// The whole line of a caller's add: its id, the time with its zone, the
// board that came in and the one that dropped off with their nine fields
// and places, and the digests of the record before and after, which are
// those of BBS.DAT as it was and as it is now.
TEST(Journal, TheLineOfAnAddHoldsTheBoardInAndTheBoardOut) {
  JournalRun run;
  run.run.dir().Write("DORINFO1.DEF", DorInfo("COM1", "JANE", "CALLER"));
  run.run.dir().Write("EXITINFO.BBS", kExitInfo);
  run.run.fake().SetArguments({"1"});
  run.run.fake().SetWallTime({2024, 3, 9, 21, 30, 5, -(4 * 3600 + 30 * 60)});
  const BbsList before = run.List();
  ASSERT_EQ(run.Add("Night Owl BBS"), 0);
  const BbsList after = run.List();
  ASSERT_EQ(after.name[14].view(), "Night Owl BBS");
  const std::string expected =
      R"({"id":1,"time":"2024-03-09T21:30:05-04:30","node":1,"run":"remote",)"
      R"("who":"JANE CALLER","what":"add","in":[{"entry":15,)"
      R"("placeholder":false,"name":"Night Owl BBS","number":"typed number",)"
      R"("sysop":"typed sysop","hours":"typed hours","size":"typed size",)"
      R"("info1":"typed info1","info2":"typed info2","info3":"typed info3",)"
      R"("info4":"typed info4"}],"out":[{"entry":1,"placeholder":false,)"
      R"("name":"Old Board 1","number":"555-011","sysop":"Sysop 1",)"
      R"("hours":"08:00-18:00","size":"10 MB","info1":"First 1",)"
      R"("info2":"Second 1","info3":"Third 1","info4":"Fourth 1"}],)"
      R"("list_before":")" +
      listdoor::DigestText(listdoor::RecordDigest(before)) +
      R"(","list_after":")" +
      listdoor::DigestText(listdoor::RecordDigest(after)) + "\"}\n";
  EXPECT_EQ(run.Journal(), expected);
}

// The lines follow each other, each id one more than the last, each
// starting from the record the one before it left; a placeholder that
// drops off is marked so.
TEST(Journal, LinesOfSuccessiveSavesChainUp) {
  JournalRun run;
  BbsList mixed = OldList();
  listdoor::SetPlaceholders(mixed);
  mixed.name[1].Assign("Kept");
  run.run.dir().Write("BBS.DAT", Bytes(mixed));
  run.run.fake().SetArguments({"!"});
  ASSERT_EQ(run.Add("First"), 0);
  ASSERT_EQ(run.Add("Second"), 0);
  std::vector<std::string> lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u);
  json first = Parsed(lines[0]), second = Parsed(lines[1]);
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(second["id"], 2);
  EXPECT_EQ(first["out"][0]["placeholder"], true);
  EXPECT_EQ(first["out"][0]["name"], "noname");
  EXPECT_EQ(second["out"][0]["name"], "Kept");
  EXPECT_EQ(second["out"][0]["entry"], 1);
  EXPECT_EQ(first["list_after"], second["list_before"]);
  EXPECT_EQ(second["list_after"],
            listdoor::DigestText(listdoor::RecordDigest(run.List())));
}

// --- what a change put in and took out ---

struct DifferenceCase {
  const char* name;
  std::function<void(BbsList&)> before;
  std::function<void(BbsList&)> change;
  std::optional<listdoor::EntryMoves> moves;
  std::vector<int> in;   // places, from 1
  std::vector<int> out;  // places, from 1
};

// Of several copies of an entry (the placeholders, a board added twice),
// the one the change meant is the one in or out: the oldest at an add, the
// one edited at a set, the one taken off at a removal; without moves (an
// import), the ones at the old end.
TEST(Journal, WhatAChangePutInAndTookOutOfSeveralCopies) {
  auto placeholders = [](BbsList& list) { listdoor::SetPlaceholders(list); };
  auto twoCopies = [](BbsList& list) {
    listdoor::SetPlaceholders(list);
    list.name[5].Assign("Twice");
    list.name[9].Assign("Twice");
  };
  auto add = [](BbsList& list) {
    listdoor::MakeRoom(list);
    listdoor::SetPlaceholders(list);
    list.name[14].Assign("New");
  };
  const DifferenceCase cases[] = {
      {"an add onto placeholders", placeholders, add, listdoor::MovesOfAdd(),
       {15}, {1}},
      {"a set of one placeholder", placeholders,
       [](BbsList& list) { list.sysop[3].Assign("Grace"); },
       listdoor::MovesInPlace(), {4}, {4}},
      {"a set of the older of two copies", twoCopies,
       [](BbsList& list) { list.sysop[5].Assign("Grace"); },
       listdoor::MovesInPlace(), {6}, {6}},
      {"the removal of the older of two copies", twoCopies,
       [](BbsList& list) {
         for (int i = 5; i > 0; --i)
           for (const listdoor::BoardField& field : listdoor::kBoardFields)
             field.set(list, i, std::string(field.get(list, i - 1)));
         list.name[0].Assign("noname");
       },
       listdoor::MovesOfRemoval(5), {1}, {6}},
      {"an add onto two copies, the older one first", [](BbsList& list) {
         listdoor::SetPlaceholders(list);
         list.name[0].Assign("Twice");
         list.name[9].Assign("Twice");
       },
       [](BbsList& list) {
         listdoor::MakeRoom(list);
         listdoor::SetPlaceholders(list);
         list.name[8].Assign("Twice");
         list.name[14].Assign("New");
       },
       listdoor::MovesOfAdd(), {15}, {1}},
      {"an import of placeholders onto placeholders and boards",
       [](BbsList& list) {
         listdoor::SetPlaceholders(list);
         list.name[13].Assign("Board 14");
         list.name[14].Assign("Board 15");
       },
       placeholders, std::nullopt, {1, 2}, {14, 15}},
      {"moving every entry is no change", twoCopies,
       [](BbsList& list) {
         BbsList turned = list;
         for (int i = 0; i < BbsList::kEntries; ++i)
           for (const listdoor::BoardField& field : listdoor::kBoardFields)
             field.set(turned, i, std::string(field.get(list, 14 - i)));
         list = turned;
       },
       std::nullopt, {}, {}},
  };
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    BbsList before{};
    c.before(before);
    BbsList after = before;
    c.change(after);
    listdoor::ListDifference difference =
        listdoor::DifferenceOf(before, after, c.moves);
    for (int& place : difference.in) ++place;
    for (int& place : difference.out) ++place;
    EXPECT_EQ(difference.in, c.in);
    EXPECT_EQ(difference.out, c.out);
  }
}

// --- the bound ---

// A journal of whole lines of about the length of an add's, `size` bytes
// in all, the last one's id `last`.
std::string JournalOf(std::size_t size, int last) {
  constexpr std::size_t kLineLength = 900;
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (int id = last; total < size; --id) {
    std::string line = R"({"id":)" + std::to_string(id) +
                       R"(,"what":"add","pad":")";
    std::size_t length = std::min(kLineLength, size - total);
    if (length < line.size() + 3) {
      // Too little is left for a line of its own: the first one grows.
      lines.back().insert(lines.back().size() - 3, length, 'x');
      break;
    }
    line.append(length - line.size() - 3, 'x');
    line += "\"}\n";
    total += line.size();
    lines.push_back(std::move(line));
  }
  std::string journal;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    journal += *line;
  return journal;
}

struct BoundCase {
  const char* name;
  std::size_t size;  // of the journal before the save
  bool startsAnew;
};

// A line that would take the journal past 1 MiB goes into a new one: the
// old one becomes listdoor.journal.1 byte for byte (an older file of that
// name goes), the new one has the old one's permissions, and the ids go
// on from the old one's.
TEST(Journal, PastItsBoundTheJournalStartsAnewAndKeepsTheOlderOne) {
  const BoundCase cases[] = {
      {"room for the line", listdoor::kJournalBound - 4000, false},
      {"one byte of room", listdoor::kJournalBound - 1, true},
      {"at the bound", listdoor::kJournalBound, true},
      {"past the bound (a journal that could not start anew)",
       listdoor::kJournalBound + 5000, true},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    JournalRun run;
    run.run.fake().SetArguments({"!"});
    const std::string old = JournalOf(c.size, 41);
    ASSERT_EQ(old.size(), c.size);
    run.run.dir().Write(kJournal, old);
    run.run.dir().Write(kOlder, "an older journal, which goes\n");
    ASSERT_EQ(chmod((run.run.dir() / kJournal).c_str(), 0640), 0);
    ASSERT_EQ(run.Add("Night Owl BBS"), 0);
    EXPECT_EQ(run.List().name[14].view(), "Night Owl BBS");
    std::vector<std::string> lines = run.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Parsed(lines.back())["id"], 42);
    if (c.startsAnew) {
      EXPECT_EQ(run.run.dir().Read(kOlder), old);
      EXPECT_EQ(lines.size(), 1u);
    } else {
      EXPECT_EQ(run.run.dir().Read(kOlder), "an older journal, which goes\n");
      EXPECT_EQ(run.Journal().substr(0, old.size()), old);
    }
    struct stat info;
    ASSERT_EQ(stat((run.run.dir() / kJournal).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(run.Logged(), "");
  }
}

// The ids go on across the two files: a journal begun anew, or removed by
// the sysop, takes the next id after the older file's last.
TEST(Journal, IdsGoOnFromTheOlderFile) {
  JournalRun run;
  run.run.fake().SetArguments({"!"});
  run.run.dir().Write(kOlder, JournalOf(500, 7));
  ASSERT_EQ(run.Add("Night Owl BBS"), 0);
  ASSERT_EQ(run.Lines().size(), 1u);
  EXPECT_EQ(Parsed(run.Lines()[0])["id"], 8);
}

// A line cut short (a disk that filled up, a crash before the sync) stays
// on its own: the next one starts on a line of its own, with the next id.
TEST(Journal, ALineCutShortIsLeftOnALineOfItsOwn) {
  JournalRun run;
  run.run.fake().SetArguments({"!"});
  const std::string torn = JournalOf(300, 4) + R"({"id":5,"time":"2024-0)";
  run.run.dir().Write(kJournal, torn);
  ASSERT_EQ(run.Add("Night Owl BBS"), 0);
  std::vector<std::string> lines = run.Lines();
  ASSERT_EQ(lines.size(), 3u) << run.Journal();
  EXPECT_EQ(run.Journal().substr(0, torn.size() + 1), torn + "\n");
  EXPECT_EQ(Parsed(lines[2])["id"], 6);
}

// --- journals the door does not write ---

struct RefusedCase {
  const char* name;
  std::function<void(JournalRun&)> lay;
  // What the log says of it.
  std::vector<std::string> logged;
  // What must stand unchanged afterwards (a link's target, a second name).
  std::string untouched;
};

// A journal the door must not or cannot write leaves the save as it is:
// the board is saved, the log says why there is no line, and nothing the
// journal's name led to is written.
TEST(Journal, AJournalThatCannotBeWrittenNeverStopsTheSave) {
  const RefusedCase cases[] = {
      {"a symbolic link to another user's file",
       [](JournalRun& run) {
         run.run.dir().Write("victim", "someone's file\n");
         fs::create_symlink(run.run.dir() / "victim",
                            run.run.dir() / kJournal);
       },
       {"refused: ", "listdoor.journal: a symbolic link",
        "listdoor.journal: cannot be opened (error 5); the list is saved "
        "without its line"},
       "victim"},
      {"a symbolic link to nowhere",
       [](JournalRun& run) {
         fs::create_symlink(run.run.dir() / "nowhere",
                            run.run.dir() / kJournal);
       },
       {"listdoor.journal: a symbolic link", "cannot be opened (error 5)"},
       ""},
      {"a FIFO",
       [](JournalRun& run) {
         ASSERT_EQ(mkfifo((run.run.dir() / kJournal).c_str(), 0666), 0);
       },
       {"listdoor.journal: not a regular file", "cannot be opened (error 5)"},
       ""},
      {"a file with a second name",
       [](JournalRun& run) {
         run.run.dir().Write("elsewhere", "another directory's file\n");
         fs::create_hard_link(run.run.dir() / "elsewhere",
                              run.run.dir() / kJournal);
       },
       {"listdoor.journal: a file with a second name",
        "cannot be opened (error 5)"},
       "elsewhere"},
      {"a directory",
       [](JournalRun& run) { run.run.dir().MakeDirectory(kJournal); },
       {"cannot be opened (error 5)"}, ""},
      {"a journal this node may not write",
       [](JournalRun& run) {
         run.run.dir().Write(kJournal, "");
         run.run.fake().FailFileCall(FileCall::kOpen, "listdoor.journal",
                                     platform::kAccessDenied);
       },
       {"cannot be opened (error 5)"}, ""},
      {"a full disk",
       [](JournalRun& run) {
         run.run.fake().ShortWrite("listdoor.journal", 40);
       },
       {"cannot be written (error 101); the list is saved without its line"},
       ""},
      {"a sync that fails",
       [](JournalRun& run) {
         run.run.fake().FailFileCall(FileCall::kSync, "listdoor.journal",
                                     platform::kDiskWriteError);
       },
       {"cannot be written (error 101)"}, ""},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    JournalRun run;
    run.run.fake().SetArguments({"!"});
    c.lay(run);
    const std::string untouched =
        c.untouched.empty() ? "" : run.run.dir().Read(c.untouched);
    ASSERT_EQ(run.Add("Night Owl BBS"), 0) << run.run.fake().console();
    EXPECT_EQ(run.List().name[14].view(), "Night Owl BBS");
    EXPECT_EQ(run.List().name[0].view(), "Old Board 2");
    std::string logged = run.Logged();
    EXPECT_NE(logged.find("journal "), std::string::npos) << logged;
    for (const std::string& part : c.logged) {
      EXPECT_NE(logged.find(part), std::string::npos)
          << "no \"" << part << "\" in the log:\n" << logged;
    }
    if (!c.untouched.empty()) {
      EXPECT_EQ(run.run.dir().Read(c.untouched), untouched);
    }
  }
}

// A journal that cannot be started anew at its bound (a door directory
// that does not let the node rename) still takes the line: it grows past
// the bound rather than lose it, and the log says so.
TEST(Journal, AJournalThatCannotStartAnewTakesTheLineAllTheSame) {
  JournalRun run;
  run.run.fake().SetArguments({"!"});
  const std::string old = JournalOf(listdoor::kJournalBound - 10, 3);
  run.run.dir().Write(kJournal, old);
  run.run.fake().FailFileCall(FileCall::kStartAnew, "listdoor.journal",
                              platform::kAccessDenied);
  ASSERT_EQ(run.Add("Night Owl BBS"), 0);
  EXPECT_EQ(run.Journal().substr(0, old.size()), old);
  EXPECT_EQ(Parsed(run.Lines().back())["id"], 4);
  EXPECT_FALSE(run.run.dir().Exists(kOlder));
  EXPECT_NE(run.Logged().find("cannot be started anew past its bound"),
            std::string::npos)
      << run.Logged();
  EXPECT_EQ(run.Logged().find("without its line"), std::string::npos);
}

// An add that leaves the record as it was (the board typed is the one
// that drops off, on a list of fifteen copies of it) takes nothing off
// the list and writes no line.
TEST(Journal, ASaveThatChangesNothingWritesNoLine) {
  JournalRun run;
  run.run.fake().SetArguments({"!"});
  BbsList same{};
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      field.set(same, i,
                field.name == "name" ? "Same" : "typed " + std::string(field.name));
  run.run.dir().Write("BBS.DAT", Bytes(same));
  ASSERT_EQ(run.Add("Same"), 0);
  EXPECT_FALSE(run.run.dir().Exists(kJournal));
}

}  // namespace
