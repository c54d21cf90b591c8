// The list's journal and listdoor-list: the line each of the tool's changes
// leaves, with the Linux user who made it; sixteen adds and the board the
// last one pushed off brought back; the history table and its JSON; and a
// journal whose lines did not all reach the list, or are damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doorkit/kit.h"
#include "listdoor/board_fields.h"
#include "listdoor/list_journal.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "testkit/fake_platform.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/callers_list.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using listdoor::BbsList;
using nlohmann::json;
using sysop::Bytes;
using sysop::ListOf;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

constexpr int kLast = BbsList::kEntries - 1;

// The user the journal must name: the real user, from the password
// database.
std::string ThisUser() {
  passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(getuid());
}

// Board n as a caller types it; board 1 holds the bytes a journal must
// carry back exactly: a quote, a backslash, code page 437 letters and the
// house (7Fh).
void PutBoard(BbsList& list, int slot, int n) {
  const std::string tag = std::to_string(n);
  for (const listdoor::BoardField& field : listdoor::kBoardFields)
    field.set(list, slot, std::string(field.name).substr(0, 3) + " " + tag);
  list.name[slot].Assign("Board " + tag);
  list.number[slot].Assign("555-01" + tag);
  if (n == 1) {
    list.name[slot].Assign("Board 1 \"Caf\x82\"");
    list.info1[slot].Assign("back\\slash \x7f house");
    list.info4[slot].Assign("\xAE\xAF 1994");
  }
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    BbsList list{};
    listdoor::SetPlaceholders(list);
    door_.Write("BBS.DAT", Bytes(list));
  }

  ToolResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {LISTDOOR_LIST_TOOL, "--dir=" + door_.path()});
    return RunTool(args, door_.path());
  }
  BbsList List() const { return ListOf(door_.Read("BBS.DAT")); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = door_.Read("listdoor.journal");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  json LastLine() const {
    std::vector<std::string> lines = Lines();
    if (lines.empty()) return json();
    return json::parse(lines.back());
  }

  // Caller's adds, as the door saves them, on node 2.
  void Add(int first, int last) {
    platform::FakePlatform fake(door_.path());
    fake.SetProgramPath(door_.DosName("LISTDOOR"));
    int code = doorkit::RunProgram(fake.platform(), [&](doorkit::Kit& kit) {
      kit.info.node = 2;
      kit.info.callerName = "Test Caller";
      for (int n = first; n <= last; ++n) {
        BbsList list{};
        listdoor::LoadList(kit, list);
        listdoor::MakeRoom(list);
        PutBoard(list, kLast, n);
        listdoor::SaveList(kit, list);
      }
    });
    ASSERT_EQ(code, 0) << fake.console();
    ASSERT_TRUE(fake.logLines().empty()) << fake.logLines().front();
  }

  ScratchDir door_;
};

// An entry of a line, by its place and name.
std::string Named(const json& entry) {
  return std::to_string(entry["entry"].get<int>()) + " " +
         entry["name"].get<std::string>() +
         (entry["placeholder"].get<bool>() ? " (placeholder)" : "");
}
std::vector<std::string> NamesOf(const json& entries) {
  std::vector<std::string> names;
  for (const json& entry : entries) names.push_back(Named(entry));
  return names;
}

struct ToolCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;  // a file to import, when the case has one
  std::string what;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

// Each of the tool's changes leaves one line: what it did, the entries it
// put in and took out, and the Linux user who ran it, whatever the
// environment says the user is.
TEST_F(Journal, EachChangeOfTheToolLeavesItsLineWithTheLinuxUser) {
  const std::string import =
      R"([{"name":"Imported A","number":"1","sysop":"s","hours":"h",)"
      R"("size":"1","info1":"a","info2":"b","info3":"c","info4":"d"},)"
      R"({"name":"Board 15","number":"555-0115","sysop":"sys 15",)"
      R"("hours":"hou 15","size":"siz 15","info1":"inf 15","info2":"inf 15",)"
      R"("info3":"inf 15","info4":"inf 15"}])";
  const ToolCase cases[] = {
      {"set", {"set", "15", "sysop", "Grace"}, "", "set",
       {"15 Board 15"}, {"15 Board 15"}},
      {"remove", {"remove", "12"}, "", "remove",
       {"1 noname (placeholder)"}, {"12 Board 12"}},
      // The whole list given back: what it already held stays out of the
      // line, the placeholders it puts in the oldest slots go in.
      {"import", {"import", "list.json"}, import, "import",
       {"1 noname (placeholder)", "2 noname (placeholder)",
        "3 noname (placeholder)", "14 Imported A"},
       {"11 Board 11", "12 Board 12", "13 Board 13", "14 Board 14"}},
  };
  setenv("USER", "mallory", 1);
  setenv("LOGNAME", "mallory", 1);
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    door_.Write("listdoor.journal", "");
    Add(11, 15);
    const std::size_t before = Lines().size();
    if (!c.input.empty()) door_.Write("list.json", c.input);
    ToolResult result = Run(c.args);
    ASSERT_EQ(result.code, 0) << result.err;
    ASSERT_EQ(Lines().size(), before + 1);
    json line = LastLine();
    EXPECT_EQ(line["what"], c.what);
    EXPECT_EQ(line["run"], "tool");
    EXPECT_TRUE(line["node"].is_null());
    EXPECT_EQ(line["who"], ThisUser());
    EXPECT_EQ(NamesOf(line["in"]), c.in);
    EXPECT_EQ(NamesOf(line["out"]), c.out);
    EXPECT_EQ(line["list_after"],
              listdoor::DigestText(listdoor::RecordDigest(List())));
    EXPECT_EQ(line["id"], before + 1);
  }
  unsetenv("USER");
  unsetenv("LOGNAME");
  // A change that changes nothing, and a refused one, leave no line.
  const std::size_t lines = Lines().size();
  EXPECT_EQ(Run({"set", "14", "name", "Imported A"}).code, 0);
  EXPECT_EQ(Run({"set", "14", "number", "letters"}).code, 1);
  EXPECT_EQ(Lines().size(), lines);
}

// A journal the tool must not write is said on standard error, and the
// change is made all the same.
TEST_F(Journal, AJournalThatIsALinkIsNotWrittenAndTheChangeIsMade) {
  door_.Write("elsewhere", "not the journal\n");
  fs::create_symlink(door_ / "elsewhere", door_ / "listdoor.journal");
  ToolResult result = Run({"set", "15", "name", "Linked"});
  EXPECT_EQ(result.code, 0);
  EXPECT_THAT(result.err,
              HasSubstr("listdoor.journal: cannot be opened (error 5) (a "
                        "symbolic link); the change is saved without its "
                        "line"));
  EXPECT_EQ(List().name[kLast].view(), "Linked");
  EXPECT_EQ(door_.Read("elsewhere"), "not the journal\n");
}

// Sixteen adds: the fifteen placeholders drop off, then the first board.
// History shows the ID of every entry taken out; restore puts the first
// board back as the newest byte for byte, the oldest drops off, and that
// is in the journal too.
TEST_F(Journal, SixteenAddsThenRestoreBringsBackTheFirstBoardPushedOff) {
  Add(1, 16);
  BbsList first{};
  PutBoard(first, 0, 1);
  ASSERT_EQ(Lines().size(), 16u);
  ASSERT_THAT(List().name[0].view(), "Board 2");

  ToolResult history = Run({"history", "2"});
  ASSERT_EQ(history.code, 0) << history.err;
  // The last two changes: the fifteenth push took off a placeholder, the
  // sixteenth board 1, each out with the ID restore takes.
  EXPECT_THAT(history.out, HasSubstr("15.1"));
  EXPECT_THAT(history.out, HasSubstr("16.1"));
  EXPECT_THAT(history.out, HasSubstr("Test Caller"));
  EXPECT_THAT(history.out, HasSubstr("+ Board 16"));
  EXPECT_THAT(history.out, HasSubstr("- Board 1 \"Caf\xC3\xA9\""));
  EXPECT_THAT(history.out, Not(HasSubstr("14.1")));
  EXPECT_THAT(history.out, Not(HasSubstr("not saved")));
  EXPECT_THAT(history.out, Not(HasSubstr("unconfirmed")));

  ToolResult restored = Run({"restore", "16.1"});
  ASSERT_EQ(restored.code, 0) << restored.err;
  BbsList list = List();
  for (const listdoor::BoardField& field : listdoor::kBoardFields)
    EXPECT_EQ(field.get(list, kLast), field.get(first, 0)) << field.name;
  EXPECT_EQ(list.name[0].view(), "Board 3");
  json line = LastLine();
  EXPECT_EQ(line["id"], 17);
  EXPECT_EQ(line["what"], "restore");
  EXPECT_EQ(line["restored"], "16.1");
  EXPECT_EQ(line["who"], ThisUser());
  EXPECT_EQ(NamesOf(line["in"]),
            std::vector<std::string>{"15 Board 1 \"Caf\xC3\xA9\""});
  EXPECT_EQ(NamesOf(line["out"]), std::vector<std::string>{"1 Board 2"});
  // What the door dropped, the restore brings back: and so the board it
  // dropped in its turn can come back too.
  ToolResult again = Run({"restore", "17.1"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(List().name[kLast].view(), "Board 2");

  const std::string unchanged = door_.Read("BBS.DAT");
  const std::size_t lines = Lines().size();
  struct Refused {
    const char* id;
    int code;
    const char* says;
  };
  for (const Refused& r : {
           Refused{"16.1", 1, "of the list holds it already"},
           Refused{"99.1", 1, "holds no change 99"},
           Refused{"16.2", 1, "change 16 took out 1 entry"},
           Refused{"1.1", 1, "a placeholder"},
           Refused{"16", 2, "restore takes the ID"},
           Refused{"16.0", 2, "restore takes the ID"},
           Refused{"-1.1", 2, "unknown option '-1.1'"},
       }) {
    SCOPED_TRACE(r.id);
    ToolResult result = Run({"restore", r.id});
    EXPECT_EQ(result.code, r.code);
    EXPECT_THAT(result.err, HasSubstr(r.says));
  }
  EXPECT_EQ(door_.Read("BBS.DAT"), unchanged);
  EXPECT_EQ(Lines().size(), lines);

  // The lines as they stand, the last ones, oldest first.
  ToolResult asJson = Run({"history", "--format=json", "3"});
  ASSERT_EQ(asJson.code, 0) << asJson.err;
  std::vector<std::string> all = Lines();
  EXPECT_EQ(asJson.out, all[all.size() - 3] + "\n" + all[all.size() - 2] +
                            "\n" + all[all.size() - 1] + "\n");
}

// A line whose save never happened (the door stopped between the line and
// the list) is told from one that did: the next line, or the list after
// the last line, starts from the record it found. A list changed outside
// the journal leaves the line unconfirmed; a damaged line is skipped and
// said.
TEST_F(Journal, HistoryTellsChangesTheListNeverTookAndSkipsDamagedLines) {
  Add(1, 2);
  const std::string afterTwo = door_.Read("BBS.DAT");
  Add(3, 3);
  // The third add's line stands, but the list is put back as if its save
  // had never been written.
  door_.Write("BBS.DAT", afterTwo);
  ToolResult history = Run({"history"});
  ASSERT_EQ(history.code, 0) << history.err;
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < history.out.size();) {
    std::size_t end = history.out.find('\n', at);
    rows.push_back(history.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(rows.size(), 7u) << history.out;
  EXPECT_THAT(rows[0], HasSubstr("When"));
  EXPECT_THAT(rows[5], HasSubstr("+ Board 3"));
  EXPECT_THAT(rows[5], HasSubstr("not saved"));
  EXPECT_THAT(rows[3], Not(HasSubstr("not saved")));
  // A later add starts from the list as it stands: the third add still
  // reads as never saved, the fourth as saved.
  Add(4, 4);
  history = Run({"history", "2"});
  EXPECT_THAT(history.out, HasSubstr("not saved"));
  EXPECT_EQ(history.out.find("not saved"), history.out.rfind("not saved"));

  // Changed by hand: the last line is unconfirmed.
  BbsList edited = List();
  edited.name[0].Assign("By hand");
  door_.Write("BBS.DAT", Bytes(edited));
  EXPECT_THAT(Run({"history", "1"}).out, HasSubstr("unconfirmed"));

  // Lines that are no change: cut short, not JSON, nested beyond any line
  // of the journal's.
  std::string journal = door_.Read("listdoor.journal");
  door_.Write("listdoor.journal",
              journal + "{\"id\":9,\"time\":\"2024-0\n" + "not json at all\n" +
                  std::string(100000, '[') + std::string(100000, ']') +
                  "\n");
  ToolResult damaged = Run({"history"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_THAT(damaged.err, HasSubstr("line 5 is not a change"));
  EXPECT_THAT(damaged.err, HasSubstr("line 6 is not a change"));
  EXPECT_THAT(damaged.err, HasSubstr("line 7 is not a change"));
  EXPECT_THAT(damaged.out, HasSubstr("+ Board 4"));
}

// The time of a line as the journal writes it is shown with spaces; one of
// any other shape, as a hand-edited line may hold, is shown whole as it
// stands, never cut inside a character.
TEST_F(Journal, HistoryShowsATimeOfAnotherShapeAsItStands) {
  Add(1, 1);
  const std::string line = Lines().front();
  const std::size_t at = line.find("\"time\":\"") + 8;
  const std::size_t end = line.find('"', at);
  struct TimeCase {
    std::string time;
    std::string shown;
  };
  const std::vector<TimeCase> cases = {
      {"2024-03-09T21:30:05-04:30", "2024-03-09 21:30:05 -04:30"},
      // 25 bytes with the T in its place, a house sign (three bytes) where
      // the offset starts.
      {"2027-01-02T04:14:\xE2\x8C\x82" "00:00",
       "2027-01-02T04:14:\xE2\x8C\x82" "00:00"},
      {"2024-03-09T21:30:05Z", "2024-03-09T21:30:05Z"},
  };
  for (const TimeCase& c : cases) {
    door_.Write("listdoor.journal", line.substr(0, at) + c.time +
                                        line.substr(end) + "\n");
    ToolResult history = Run({"history"});
    EXPECT_EQ(history.code, 0) << c.time << ": " << history.err;
    EXPECT_THAT(history.out, HasSubstr("1       " + c.shown + "  ")) << c.time;
  }
}

// The older file's lines come first, and history reaches into it.
TEST_F(Journal, HistoryReadsTheOlderFileFirst) {
  Add(1, 3);
  std::vector<std::string> lines = Lines();
  door_.Write("listdoor.journal.1", lines[0] + "\n" + lines[1] + "\n");
  door_.Write("listdoor.journal", lines[2] + "\n");
  ToolResult history = Run({"history", "--format=json"});
  ASSERT_EQ(history.code, 0) << history.err;
  EXPECT_EQ(history.out, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
  fs::remove(door_ / "listdoor.journal");
  fs::remove(door_ / "listdoor.journal.1");
  ToolResult none = Run({"history"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("not there yet"));
}

}  // namespace
