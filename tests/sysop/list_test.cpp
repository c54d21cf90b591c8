// listdoor-list on a real door directory: each command, every refusal
// leaving BBS.DAT as it was byte for byte, an export read back giving the
// same file, a removal whose placeholder is the next to drop off, and an
// edit made while four nodes add boards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/kit.h"
#include "listdoor/board_fields.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "testkit/fake_platform.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/callers_list.h"
#include "tests/sysop/tool_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using listdoor::BbsList;
using sysop::Bytes;
using sysop::ListOf;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

constexpr int kLast = BbsList::kEntries - 1;

// A list as callers leave it: the oldest slots still placeholders, real
// boards after them, one with code page 437 letters (82h is "é", 9Bh "¢":
// bytes an 8-bit Latin terminal would take as C1 controls), and slots
// whose bytes past the text hold what an earlier, longer text left there.
BbsList CallersList() {
  BbsList list = sysop::FiveBoardsAfterPlaceholders();
  for (int i = 10; i < BbsList::kEntries; ++i) {
    const std::string name(list.name[i].view());
    list.name[i].Assign("A very long board " + std::to_string(i + 1));
    list.name[i].Assign(name);
  }
  list.name[12].Assign("Caf\x82 \x9B" "BBS");
  return list;
}

// A list from before the add form asked for every field, or edited by
// hand: the door holds and shows its empty fields. The slots whose text
// is now empty still hold the old text's bytes.
BbsList ListWithEmptyFields() {
  BbsList list = CallersList();
  list.info3[10].Assign("");
  list.info4[10].Assign("");
  list.number[13].Assign("");
  list.size[13].Assign("");
  for (const listdoor::BoardField& field : listdoor::kBoardFields)
    field.set(list, kLast, "");
  return list;
}

class ListTool : public ::testing::Test {
 protected:
  void SetUp() override { door_.Write("BBS.DAT", Bytes(CallersList())); }

  // Puts the program and --dir in front, so args holds just the command and what follows it. The
  // tool runs with the door directory as its working directory.
  ToolResult Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {LISTDOOR_LIST_TOOL, "--dir=" + door_.path()});
    return RunTool(args, door_.path(), input);
  }
  std::string List() const { return door_.Read("BBS.DAT"); }

  ScratchDir door_;
};

TEST_F(ListTool, ShowsTheFifteenEntriesDecodedAndMarksThePlaceholders) {
  ToolResult shown = Run({"show"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("13  Café ¢BBS"));
  EXPECT_THAT(shown.out, HasSubstr(" 1  noname"));
  EXPECT_THAT(shown.out, HasSubstr("Sysop 15              +1(555)010-15"));
  // Ten placeholders, and no byte of code page 437 reaches the terminal.
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = shown.out.find("(placeholder)", at)) !=
                           std::string::npos; ++at)
    ++marks;
  EXPECT_EQ(marks, 10u);
  EXPECT_EQ(shown.out.find('\x82'), std::string::npos);
  EXPECT_EQ(shown.out.find('\x9B'), std::string::npos);

  ToolResult one = Run({"show", "15"});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_THAT(one.out, HasSubstr("Entry 15 of 15\n"));
  // Each field by its name, and by the label the screens give it where
  // that is another: the names set takes.
  for (const char* line : {"\n  name (board name)      Board 15\n",
                           "\n  number (phone number)  +1(555)010-15\n",
                           "\n  sysop                  Sysop 15\n",
                           "\n  hours                  22:00-06:00\n",
                           "\n  size                   1500 MB\n",
                           "\n  info1 (speeds)         files\n",
                           "\n  info2 (notes)          echomail\n",
                           "\n  info3 (software)       v.34\n",
                           "\n  info4 (networks)       since 1994\n"})
    EXPECT_THAT(one.out, HasSubstr(line));
  EXPECT_THAT(Run({"show", "2"}).out, HasSubstr("Entry 2 of 15 (placeholder)"));
}

TEST_F(ListTool, SetChangesThatFieldAndNothingElse) {
  ToolResult set = Run({"set", "12", "sysop", "Zoë ½"});
  ASSERT_EQ(set.code, 0) << set.err;
  BbsList expected = CallersList();
  // ë is 89h and ½ is ABh in code page 437. Assign on the same starting list also fixes which old
  // bytes stay behind the five new ones, and the whole file must match.
  expected.sysop[11].Assign("Zo\x89 \xAB");
  EXPECT_EQ(List(), Bytes(expected));
}

// A sysop names a field as the tools do or as the screens label it, in
// any letter case, a label's blank typed as it is (one argument, quoted)
// or as "-" or "_".
TEST_F(ListTool, SetTakesAFieldByItsNameOrByTheScreensLabel) {
  using listdoor::BoardFieldRow;
  const struct {
    const char* typed;
    BoardFieldRow row;
  } kNames[] = {
      {"info3", listdoor::kInfo3Field},
      {"INFO3", listdoor::kInfo3Field},
      {"software", listdoor::kInfo3Field},
      {"Software", listdoor::kInfo3Field},
      {"networks", listdoor::kInfo4Field},
      {"speeds", listdoor::kInfo1Field},
      {"NOTES", listdoor::kInfo2Field},
      {"board name", listdoor::kNameField},
      {"Board-Name", listdoor::kNameField},
      {"board_name", listdoor::kNameField},
      {"phone number", listdoor::kNumberField},
      {"phone-number", listdoor::kNumberField},
      {"Sysop", listdoor::kSysopField},
      {"name", listdoor::kNameField},
      {"number", listdoor::kNumberField},
  };
  for (const auto& name : kNames) {
    SCOPED_TRACE(name.typed);
    door_.Write("BBS.DAT", Bytes(CallersList()));
    ToolResult set = Run({"set", "12", name.typed, "42"});
    ASSERT_EQ(set.code, 0) << set.err;
    BbsList expected = CallersList();
    listdoor::kBoardFields[name.row].set(expected, 11, "42");
    EXPECT_EQ(List(), Bytes(expected));
  }
  door_.Write("BBS.DAT", Bytes(CallersList()));
  for (const char* typed :
       {"boardname", "board  name", "board name ", "soft ware", "info 3",
        "phone", "Board.Name"}) {
    SCOPED_TRACE(typed);
    ToolResult refused = Run({"set", "12", typed, "42"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err,
                HasSubstr(std::string("entry 12: unknown field \"") + typed +
                          "\"; the fields are name (board name), number "
                          "(phone number), sysop, hours, size, info1 "
                          "(speeds), info2 (notes), info3 (software), info4 "
                          "(networks)\n"));
    EXPECT_EQ(List(), Bytes(CallersList()));
  }
}

TEST_F(ListTool, RemoveMovesTheOlderEntriesUpAndPutsAPlaceholderFirst) {
  BbsList before = CallersList();
  ToolResult removed = Run({"remove", "13"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  BbsList after = ListOf(List());
  // Entries 1 to 12 each take the next higher number: index 0 goes to 1 and index 11 to 12, over
  // the removed board. Indexes 13 and 14 are newer and stay.
  for (int i = 1; i < 13; ++i)
    EXPECT_EQ(after.name[i].view(), before.name[i - 1].view()) << i;
  EXPECT_EQ(after.name[13].view(), before.name[13].view());
  EXPECT_EQ(after.name[14].view(), before.name[14].view());
  EXPECT_THAT(Run({"show"}).out, ::testing::Not(HasSubstr("Café")));
  EXPECT_THAT(Run({"show", "1"}).out, HasSubstr("(placeholder)"));

  // A caller then adds a board, the door's own way: the placeholder drops
  // off, every real board stays.
  platform::FakePlatform fake(door_.path());
  fake.SetProgramPath(door_.DosName("LISTDOOR"));
  int code = doorkit::RunProgram(fake.platform(), [](doorkit::Kit& kit) {
    BbsList list{};
    listdoor::LoadList(kit, list);
    listdoor::MakeRoom(list);
    listdoor::ForEachListArray(list, [](auto& a) { a[kLast].Assign("New"); });
    listdoor::SaveList(kit, list);
  });
  ASSERT_EQ(code, 0) << fake.console();
  BbsList added = ListOf(List());
  // A multiset, so that a board present twice would show as a count of 2. After the removal there
  // were 11 placeholders and 4 boards; the new board pushes one placeholder off, which leaves 10 +
  // 4 + 1 = 15.
  std::multiset<std::string> names;
  for (int i = 0; i < BbsList::kEntries; ++i)
    names.insert(std::string(added.name[i].view()));
  for (int i : {10, 11, 13, 14})
    EXPECT_EQ(names.count(std::string(before.name[i].view())), 1u) << i;
  EXPECT_EQ(names.count("New"), 1u);
  EXPECT_EQ(names.count("noname"), 10u);
}

TEST_F(ListTool, ExportThenImportGivesTheSameFileByteForByte) {
  const struct {
    const char* name;
    BbsList list;
  } lists[] = {{"callers' list", CallersList()},
               {"a list with empty fields", ListWithEmptyFields()}};
  for (const auto& l : lists)
    for (const char* format : {"json", "csv"}) {
      SCOPED_TRACE(std::string(l.name) + ", " + format);
      const std::string original = Bytes(l.list);
      door_.Write("BBS.DAT", original);
      ToolResult exported =
          Run({"export", std::string("--format=") + format, door_ / "out"});
      ASSERT_EQ(exported.code, 0) << exported.err;
      // Meanwhile entry 13's name changed a letter: only the import can put
      // its "Caf\u00e9" back.
      std::string changed = original;
      const std::size_t letter = offsetof(BbsList, name) +
                                 12 * sizeof(BbsList::name[0]) + 1;
      ASSERT_EQ(changed[letter], 'C');
      changed[letter] = 'X';
      door_.Write("BBS.DAT", changed);
      ToolResult imported =
          Run({"import", std::string("--format=") + format, door_ / "out"});
      ASSERT_EQ(imported.code, 0) << imported.err;
      EXPECT_EQ(imported.err, "");
      EXPECT_EQ(List(), original);
    }
  door_.Write("BBS.DAT", Bytes(CallersList()));
  ToolResult json = Run({"export"});
  EXPECT_THAT(json.out, HasSubstr("\"entry\": 13,\n    \"placeholder\": false,"
                                  "\n    \"name\": \"Café ¢BBS\""));
  EXPECT_THAT(json.out, HasSubstr("\"entry\": 1,\n    \"placeholder\": true"));
  EXPECT_THAT(Run({"export", "--format=csv"}).out,
              HasSubstr("\n13,no,Café ¢BBS,+1(555)010-13,Sysop 13,"));
}

// A list as a hand edit or a damaged copy may leave it: control bytes,
// the house (7Fh), quotes, backslashes and commas, code page 437 letters,
// lines and blocks, and empty fields.
BbsList AwkwardList() {
  BbsList list = ListWithEmptyFields();
  list.name[10].Assign("Quote \" back \\ end");
  list.sysop[10].Assign("a\nb\rc\bd\fe\tf");
  list.info1[10].Assign(std::string("esc \x1b[2J \x07 nul \0!", 17));
  list.info2[10].Assign("house \x7f, \"q\",");
  list.info3[10].Assign("\xc9\xcd\xbb\xb0\xb1\xb2\xe1\xff\x82");
  list.info4[10].Assign("/slash/ \x1f\x01");
  return list;
}

// The exports are the files a sysop keeps as backups and other tools read:
// byte for byte those of tests/sysop/exports/.
TEST_F(ListTool, ExportsAreByteForByteTheFilesOfEachFormat) {
  door_.Write("BBS.DAT", Bytes(AwkwardList()));
  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    ToolResult exported = Run({"export", std::string("--format=") + format});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out,
              testkit::ReadFile(std::string(LISTDOOR_SYSOP_TESTS_DIR) +
                                "/exports/awkward-list." + format));
  }
}

TEST_F(ListTool, AnImportOfFewerEntriesPutsPlaceholdersInTheOldestSlots) {
  // The quoted name holds a comma and the last field doubled quotes: the first must stay one
  // field, and each doubled quote must come back as one mark.
  door_.Write("few.csv",
              "name,number,sysop,hours,size,info1,info2,info3,info4\n"
              "\"One, the first\",555,Ann,24h,1 GB,a,b,c,d\n"
              "Two,556,Bob,24h,2 GB,a,b,c,\"say \"\"hi\"\"\"\n");
  ToolResult imported = Run({"import", "--format=csv", door_ / "few.csv"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  BbsList list = ListOf(List());
  // Two entries fill indexes 13 and 14 in file order, so 15 - 2 = 13 slots are left for
  // placeholders.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(list.name[i].view(), "noname") << i;
  EXPECT_EQ(list.name[13].view(), "One, the first");
  EXPECT_EQ(list.info4[14].view(), "say \"hi\"");
}

// A hand-made file may head its columns, or name its members, with the
// labels the screens show.
TEST_F(ListTool, AnImportTakesTheScreensLabelsForTheFields) {
  const struct {
    const char* name;
    std::string file;
    std::string text;
  } kFiles[] = {
      {"CSV", "labels.csv",
       "Board Name,phone-number,Sysop,Hours,Size,Speeds,Notes,Software,"
       "Networks\n"
       "One,555,Ann,24h,1 GB,v.34,echomail,Maximus,FidoNet\n"},
      {"JSON", "labels.json",
       "[{\"board name\": \"One\", \"Phone_Number\": \"555\", "
       "\"sysop\": \"Ann\", \"hours\": \"24h\", \"size\": \"1 GB\", "
       "\"speeds\": \"v.34\", \"notes\": \"echomail\", "
       "\"SOFTWARE\": \"Maximus\", \"networks\": \"FidoNet\"}]"},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    door_.Write("BBS.DAT", Bytes(CallersList()));
    door_.Write(f.file, f.text);
    ToolResult imported = Run({"import", door_ / f.file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    BbsList list = ListOf(List());
    EXPECT_EQ(list.name[kLast].view(), "One");
    EXPECT_EQ(list.number[kLast].view(), "555");
    EXPECT_EQ(list.info1[kLast].view(), "v.34");
    EXPECT_EQ(list.info2[kLast].view(), "echomail");
    EXPECT_EQ(list.info3[kLast].view(), "Maximus");
    EXPECT_EQ(list.info4[kLast].view(), "FidoNet");
  }
}

// Without --format the file's name tells the format: .json or .csv, in
// any letter case. A name with neither ending is JSON, and the tool says
// so, since the sysop may have meant CSV; --format always wins.
TEST_F(ListTool, ImportAndExportTakeTheFormatFromTheFilesName) {
  const std::string csvStart = "entry,placeholder,name,";
  const std::string jsonStart = "[\n  {\n";
  const struct {
    const char* file;
    std::vector<std::string> options;
    std::string starts;  // the export's first bytes
    std::string note;    // what the export says; the same for the import
  } kNames[] = {
      {"list.csv", {}, csvStart, ""},
      {"LIST.CSV", {}, csvStart, ""},
      {"list.json", {}, jsonStart, ""},
      {"list.Json", {}, jsonStart, ""},
      {"list.csv.json", {}, jsonStart, ""},
      {"list.json", {"--format=csv"}, csvStart, ""},
      {"list.csv", {"--format", "json"}, jsonStart, ""},
      {"list.txt", {"--format=csv"}, csvStart, ""},
      {"list.txt", {}, jsonStart,
       "listdoor-list: {file}: {done} as JSON: its name ends in neither "
       ".json nor .csv (--format=csv {does} CSV)\n"},
      {"list", {}, jsonStart,
       "listdoor-list: {file}: {done} as JSON: its name ends in neither "
       ".json nor .csv (--format=csv {does} CSV)\n"},
  };
  auto said = [](std::string note, const std::string& file, bool import) {
    for (auto [mark, by] :
         {std::pair<std::string, std::string>{"{file}", file},
          {"{done}", import ? "read" : "written"},
          {"{does}", import ? "reads" : "writes"}})
      if (std::size_t at = note.find(mark); at != std::string::npos)
        note.replace(at, mark.size(), by);
    return note;
  };
  for (const auto& n : kNames) {
    std::string options;
    for (const std::string& o : n.options) options += " " + o;
    SCOPED_TRACE(std::string(n.file) + options);
    const std::string file = door_ / n.file;
    door_.Write("BBS.DAT", Bytes(CallersList()));
    std::vector<std::string> args = {"export", file};
    args.insert(args.end(), n.options.begin(), n.options.end());
    ToolResult exported = Run(args);
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.err, said(n.note, file, false));
    EXPECT_THAT(door_.Read(n.file), StartsWith(n.starts));
    // The import reads it back the same way.
    door_.Write("BBS.DAT", Bytes(ListWithEmptyFields()));
    args[0] = "import";
    ToolResult imported = Run(args);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.err, said(n.note, file, true));
    EXPECT_EQ(List(), Bytes(CallersList()));
  }
  // Standard output is JSON, without a word.
  ToolResult out = Run({"export", "-"});
  EXPECT_THAT(out.out, StartsWith(jsonStart));
  EXPECT_EQ(out.err, "");

  // CSV in a file whose name says nothing: the refusal says it was read as
  // JSON and how to read CSV.
  ToolResult csv = Run({"export", "--format=csv"});
  door_.Write("list.txt", csv.out);
  ToolResult refused = Run({"import", door_ / "list.txt"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("list.txt: read as JSON: its name ends in neither "
                        ".json nor .csv (--format=csv reads CSV)\n"));
  EXPECT_THAT(refused.err, HasSubstr("list.txt: not valid JSON: line 1"));
  EXPECT_EQ(List(), Bytes(CallersList()));
}

// Each refusal names the entry, the field and the character or the length,
// and leaves the list as it was.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string file;  // written as "in" before the run, when not empty
  std::string says;
};

// All nine fields with values the tool accepts, so a file built from it is refused for the fault
// added and nothing else. It must stay above kRefusals, which reads it during static
// initialisation.
const std::string kGoodEntry =
    "{\"name\":\"x\",\"number\":\"1\",\"sysop\":\"x\",\"hours\":\"x\","
    "\"size\":\"x\",\"info1\":\"x\",\"info2\":\"x\",\"info3\":\"x\","
    "\"info4\":\"x\"}";

const Refusal kRefusals[] = {
    {"too long", {"set", "3", "name", std::string(21, 'n')}, "",
     "entry 3, field name: 21 characters, more than its 20"},
    {"too long in UTF-8 counts characters", {"set", "3", "size", "ééééééééééé"},
     "", "entry 3, field size: 11 characters, more than its 10"},
    {"a letter in the number", {"set", "4", "number", "555-CALL"}, "",
     "entry 4, field number: character \"C\" (U+0043) cannot be typed"},
    {"a shaded block", {"set", "4", "info1", "a░b"}, "",
     "entry 4, field info1: character \"░\" (U+2591) cannot be typed"},
    {"not in code page 437", {"set", "4", "info1", "€"}, "",
     "entry 4, field info1: character \"€\" (U+20AC) is not in code page 437"},
    {"an escape byte", {"set", "5", "sysop", "a\x1b[2Jb"}, "",
     "entry 5, field sysop: character U+001B cannot be typed"},
    {"a C1 control", {"set", "5", "sysop", "a\xc2\x9b" "b"}, "",
     "entry 5, field sysop: character U+009B is not in code page 437"},
    {"not UTF-8", {"set", "5", "sysop", "caf\x82"}, "",
     "entry 5, field sysop: is not valid UTF-8"},
    {"empty", {"set", "5", "hours", ""}, "", "entry 5, field hours: is empty"},
    {"entry 0", {"set", "0", "name", "x"}, "", "entry 0: there is no such entry"},
    {"entry 16", {"remove", "16"}, "", "entry 16: there is no such entry"},
    {"show 16", {"show", "16"}, "", "entry 16: there is no such entry"},
    {"an unknown field", {"set", "2", "phone", "1"}, "",
     "entry 2: unknown field \"phone\""},
    {"malformed JSON", {"import", "in"}, "[" + kGoodEntry + ",{\"name\":]",
     "in: not valid JSON: line 1: a value expected"},
    {"JSON with an unknown field", {"import", "in"},
     "[{\"name\":\"x\",\"phone\":\"1\"}]",
     "in: entry 1 of the file: unknown field \"phone\""},
    {"JSON with a bad value", {"import", "in"},
     "[" + kGoodEntry + "," +
         std::string(kGoodEntry).replace(kGoodEntry.find("\"1\""), 3,
                                         "\"12a\"") +
         "]",
     "entry 15, field number: character \"a\" (U+0061) cannot be typed"},
    {"sixteen entries", {"import", "in"},
     [] {
       std::string all = "[" + kGoodEntry;
       for (int i = 1; i < 16; ++i) all += "," + kGoodEntry;
       return all + "]";
     }(),
     "in: 16 entries, the list holds 15"},
    {"malformed CSV", {"import", "--format=csv", "in"},
     "name,number\n\"open,1\n", "in: line 2: a quoted field without its"},
    {"CSV with a short row", {"import", "--format=csv", "in"},
     "name,number,sysop\nx,1\n", "in: line 2: 2 fields, the header names 3"},
    {"CSV with a missing field", {"import", "--format=csv", "in"},
     "name,number\nx,1\n", "field sysop is missing"},
    {"an import's value too long", {"import", "--format=csv", "in"},
     "name,number,sysop,hours,size,info1,info2,info3,info4\n"
     ",,,,,,,," + std::string(26, 'i') + "\n",
     "entry 15, field info4: 26 characters, more than its 25"},
    {"an import's escape byte", {"import", "in"},
     "[{\"name\":\"a\\u001b[2Jb\",\"number\":\"\",\"sysop\":\"\","
     "\"hours\":\"\",\"size\":\"\",\"info1\":\"\",\"info2\":\"\","
     "\"info3\":\"\",\"info4\":\"\"}]",
     "entry 15, field name: character U+001B cannot be typed"},
    // Hostile files: nesting that would exhaust a recursive reader's stack,
    // NUL bytes inside and after the text, bytes that are not UTF-8.
    {"JSON nested 200000 deep", {"import", "in"}, std::string(200000, '['),
     "in: not valid JSON: line 1: nested too deep"},
    {"JSON nested one level too deep", {"import", "in"},
     "[\n" + std::string(16, '[') + "1" + std::string(17, ']'),
     "in: not valid JSON: line 2: nested too deep"},
    {"a NUL after the JSON list", {"import", "in"},
     "[" + kGoodEntry + "]" + std::string(1, '\0') + "]",
     "in: not valid JSON: line 1: text after the end of the list"},
    {"a NUL where a JSON value should be", {"import", "in"},
     "[" + kGoodEntry + "," + std::string(1, '\0') + "]",
     "in: not valid JSON: line 1: a value expected"},
    {"a NUL inside a JSON string", {"import", "in"},
     "[{\"name\":\"a" + std::string(1, '\0') + "\"}]",
     "in: not valid JSON: line 1: a control character inside a string"},
    {"a NUL in a CSV field", {"import", "--format=csv", "in"},
     "name,number,sysop,hours,size,info1,info2,info3,info4\n"
     "a" + std::string(1, '\0') + ",1,x,x,x,x,x,x,x\n",
     "entry 15, field name: character U+0000 cannot be typed"},
    {"a CSV field that is not UTF-8", {"import", "--format=csv", "in"},
     "name,number,sysop,hours,size,info1,info2,info3,info4\n"
     "caf\x82,1,x,x,x,x,x,x,x\n",
     "entry 15, field name: is not valid UTF-8"},
    {"a JSON string that is not UTF-8", {"import", "in"},
     "[{\"name\":\"caf\x82\"}]",
     "in: not valid JSON: line 1: a string that is not valid UTF-8"},
    {"a JSON name that is not UTF-8", {"import", "in"},
     "[{\"n\xc0\xa1me\":\"x\"}]",
     "in: not valid JSON: line 1: a string that is not valid UTF-8"},
    // A string of megabytes: the file is refused before it is read whole.
    {"a huge JSON string", {"import", "in"},
     "[{\"name\":\"" + std::string(2 << 20, 'n') + "\"}]",
     "in: larger than 1048576 bytes"},
    {"a huge CSV field", {"import", "--format=csv", "in"},
     "name\n" + std::string(2 << 20, 'n') + "\n",
     "in: larger than 1048576 bytes"},
};

TEST_F(ListTool, RefusalsNameTheProblemAndLeaveTheListByteForByte) {
  const std::string original = List();
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    // The cases share one directory, so a list changed by one case would fail the later ones too.
    if (!r.file.empty()) door_.Write("in", r.file);
    std::vector<std::string> args = r.args;
    for (std::string& a : args)
      if (a == "in") a = door_ / "in";
    ToolResult result = Run(args);
    EXPECT_EQ(result.code, 1);
    EXPECT_THAT(result.err, HasSubstr(r.says));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(List(), original);
  }
}

// An import reads no more of its file than a list could take, and far
// more than any export takes: one byte over the bound is refused.
TEST_F(ListTool, AnImportTakesAFileUpToItsBoundAndNoLarger) {
  constexpr std::size_t kBound = 1 << 20;
  const std::string list = "[" + kGoodEntry + "]";
  door_.Write("in", list + std::string(kBound - list.size(), ' '));
  ToolResult atBound = Run({"import", door_ / "in"});
  EXPECT_EQ(atBound.code, 0) << atBound.err;
  EXPECT_EQ(ListOf(List()).name[kLast].view(), "x");

  door_.Write("BBS.DAT", Bytes(CallersList()));
  door_.Write("in", list + std::string(kBound + 1 - list.size(), ' '));
  ToolResult over = Run({"import", door_ / "in"});
  EXPECT_EQ(over.code, 1);
  EXPECT_THAT(over.err, HasSubstr("in: larger than 1048576 bytes"));
  EXPECT_EQ(List(), Bytes(CallersList()));
}

// Both list tools say the same words for the same failure.
TEST_F(ListTool, AListThatIsNotThereIsSaidToBeMissing) {
  std::filesystem::remove(door_ / "BBS.DAT");
  for (const char* command : {"show", "export"}) {
    SCOPED_TRACE(command);
    ToolResult result = Run({command});
    EXPECT_EQ(result.code, 1);
    EXPECT_THAT(result.err,
                HasSubstr("BBS.DAT: cannot be opened: it is missing (the door "
                          "makes it with placeholders at its first visit)"));
  }
}

TEST_F(ListTool, AShortOrDamagedListIsReportedAndNeverRewritten) {
  std::string damaged = Bytes(CallersList());
  // The names take 15 * 21 = 315 bytes; the number slots after them take 19 each, a length byte
  // and 18 characters, so entry 5 starts at 315 + 76 = 391.
  damaged[315 + 19 * 4] = static_cast<char>(200);  // number of entry 5
  struct Case {
    const char* name;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"short", damaged.substr(0, 2000), "short: 2000 bytes of 2820"},
      {"length byte", damaged,
       "entry 5, field number: length byte 200 is beyond its slot of 18"},
  };
  for (const Case& c : cases)
    for (const char* command : {"show", "export"}) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      door_.Write("BBS.DAT", c.bytes);
      ToolResult result = Run({command});
      EXPECT_EQ(result.code, 1);
      EXPECT_THAT(result.err, HasSubstr(c.says));
      EXPECT_EQ(List(), c.bytes);
    }
  door_.Write("BBS.DAT", damaged.substr(0, 2000));
  EXPECT_EQ(Run({"set", "1", "name", "x"}).code, 1);
  EXPECT_EQ(List(), damaged.substr(0, 2000));
}

// The door's own save on the real files of the directory, as a node does.
int AddBoards(const std::string& dir, int node, int boards) {
  platform::FakePlatform fake(dir);
  std::string program = dir + "/LISTDOOR";
  for (char& c : program)
    if (c == '/') c = '\\';
  fake.SetProgramPath(program);
  return doorkit::RunProgram(fake.platform(), [&](doorkit::Kit& kit) {
    for (int b = 0; b < boards; ++b) {
      BbsList list{};
      // The list is loaded before the pause and saved after it, so the copy in hand may be out of
      // date by then: other nodes and the edit may have written the file. The test demands that
      // SaveList loses none of that.
      listdoor::LoadList(kit, list);
      listdoor::MakeRoom(list);
      // A caller takes a while over the form; the edit comes meanwhile.
      usleep(20000);
      const std::string tag = "n" + std::to_string(node) + "-" + std::to_string(b);
      listdoor::ForEachListArray(list, [&](auto& a) { a[kLast].Assign(tag); });
      listdoor::SaveList(kit, list);
    }
  });
}

TEST_F(ListTool, AnEditWhileFourNodesAddBoardsLosesNeitherTheEditNorABoard) {
  constexpr int kNodes = 4;
  // 4 * 3 = 12 boards fit in 15 slots, so only placeholders drop off. The edited entry moves up by
  // at most 12, from index 14 to 2, and stays on the list too.
  constexpr int kBoardsEach = 3;  // all of them stay on the list
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    BbsList start{};
    listdoor::SetPlaceholders(start);
    door_.Write("BBS.DAT", Bytes(start));
    std::vector<pid_t> nodes;
    for (int n = 0; n < kNodes; ++n) {
      // Text still buffered would be copied into the child and might be printed twice.
      std::fflush(nullptr);
      pid_t pid = fork();
      // _exit ends the child here, without going on into the test or running the parent's
      // destructors and exit handlers on its copy.
      if (pid == 0) _exit(AddBoards(door_.path(), n, kBoardsEach));
      nodes.push_back(pid);
    }
    // 15, 30, 45 and 60 ms in turn, so the edit meets the nodes' 20 ms pauses at different points.
    usleep(15000 * static_cast<useconds_t>(round + 1));
    ToolResult set = Run({"set", "15", "info2", "EDITED"});
    EXPECT_EQ(set.code, 0) << set.err;
    // Every node must have ended before the list is read, or boards still on their way would count
    // as lost.
    for (pid_t pid : nodes) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    BbsList final = ListOf(List());
    // Counted over every slot, since boards added later move the edited entry, and apart from the
    // name, since the edit may have hit a placeholder.
    int edits = 0;
    std::set<std::string> boards;
    for (int i = 0; i < BbsList::kEntries; ++i) {
      if (final.info2[i].view() == "EDITED") ++edits;
      if (final.name[i].view() != "noname")
        boards.insert(std::string(final.name[i].view()));
    }
    EXPECT_EQ(edits, 1) << "the edit was lost or doubled";
    EXPECT_EQ(boards.size(), static_cast<std::size_t>(kNodes * kBoardsEach))
        << "a board was lost";
  }
}

}  // namespace
