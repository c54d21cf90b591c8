// The sysop tools' command lines as a sysop types them, one row each, run
// as processes: options before or after the command, --NAME VALUE and
// --NAME=VALUE alike, "--" before a value that starts with "-", --help and
// --version on every tool, and a line a tool cannot read named on the
// first line of standard error, the usage after it, exit code 2.
// (listdoor-setup is installed and run in package_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/tool_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

// Drives one table, kRows, through one test that starts the real executables and compares exit
// code and both output streams. For each row the test builds a new door directory, puts its path
// where the row says "{dir}", runs the tool from an unrelated empty directory and checks the
// result. Expected texts are built from the string constants and refusal helpers above the table.
// Those constants must stay above kRows, since objects of one file are initialised in the order
// they are defined and the table copies their text.
struct Row {
  const char* tool;
  std::vector<std::string> args;  // "{dir}" stands for the door directory
  int code;
  // What standard output holds, and what standard error starts with; an
  // empty one is an empty stream. "{version}" stands for the door's
  // version, "{dir}" for the door directory.
  std::string out;
  // The two marks are not interchangeable: the test fills in "{version}" only in out and "{dir}"
  // only in args and err, so the other mark would be compared literally.
  std::string err;
};

constexpr const char* kList = LISTDOOR_LIST_TOOL;
constexpr const char* kCheck = LISTDOOR_CHECK_TOOL;
constexpr const char* kCredits = LISTDOOR_CREDITS_TOOL;

// What follows this line in the real usage goes unchecked, because help is matched as a substring
// and refusals as a prefix.
const std::string kListUsage = "usage: listdoor-list [--dir=DIR] show [N]\n";
const std::string kCheckUsage = "usage: listdoor-check [DIR | --dir=DIR]\n";
// Stops in the middle of the line, so the operands after "encode" can change without breaking a
// row.
const std::string kCreditsUsage = "usage: listdoor-credits encode";

// The usage must follow the newline directly. With "listdoor-check", "unknown option '--bogus'"
// and kCheckUsage the result is "listdoor-check: unknown option '--bogus'", then on the next line
// "usage: listdoor-check [DIR | --dir=DIR]".
std::string Refusal(const std::string& program, const std::string& line,
                    const std::string& usage) {
  return program + ": " + line + "\n" + usage;
}
// Runs while kRows is being initialised, so it needs kListUsage to be constructed by then.
std::string ListRefusal(const std::string& line) {
  return Refusal("listdoor-list", line, kListUsage);
}

// Holds only because the test fills every slot with placeholders before each run; the same goes
// for kOneShown, which asks for the last slot.
const std::string kShown = " 1  noname";
const std::string kOneShown = "Entry 15 of 15 (placeholder)\n";
// Ends in a comma, so the columns after sysop are left open.
const std::string kCsv = "entry,placeholder,name,number,sysop,";
const std::string kJson = "[\n  {\n    \"entry\": 1,";

// Rows are independent, so one may be added, moved or removed freely: a "set" row changes only its
// own directory. A row with two empty texts demands silence on both streams, not just the right
// exit code. The rows that expect bare usage as err pin that no refusal line comes before it. "set
// 15 name -=Cool=-" appears with and without "--", to show that the separator alone decides
// between exit 0 and 2.
const Row kRows[] = {
    // listdoor-list: the door directory and the format, anywhere.
    {kList, {"--dir={dir}", "show"}, 0, kShown, ""},
    {kList, {"--dir", "{dir}", "show"}, 0, kShown, ""},
    {kList, {"show", "--dir={dir}"}, 0, kShown, ""},
    {kList, {"show", "--dir", "{dir}", "15"}, 0, kOneShown, ""},
    {kList, {"show", "15", "--dir", "{dir}"}, 0, kOneShown, ""},
    {kList, {"--dir", "{dir}", "show", "--", "15"}, 0, kOneShown, ""},
    {kList, {"--dir", "{dir}", "export", "--format", "csv"}, 0, kCsv, ""},
    {kList, {"--format=csv", "export", "--dir={dir}"}, 0, kCsv, ""},
    {kList, {"export", "--dir", "{dir}", "--format", "json"}, 0, kJson, ""},
    {kList, {"--dir", "{dir}", "export", "-"}, 0, kJson, ""},
    {kList, {"--dir", "{dir}", "set", "15", "Software", "--", "-BBBS-"}, 0, "",
     ""},
    {kList, {"--dir", "{dir}", "set", "15", "--", "name", "-=Cool=-"}, 0, "",
     ""},
    // history and restore take the same options; no change has made the
    // journal yet.
    {kList, {"history", "--dir", "{dir}"}, 0, "",
     "listdoor-list: {dir}/listdoor.journal: not there yet"},
    {kList, {"--format", "json", "history", "5", "--dir={dir}"}, 0, "",
     "listdoor-list: {dir}/listdoor.journal: not there yet"},
    {kList, {"--dir", "{dir}", "history", "--format=csv"}, 2, "",
     ListRefusal("option '--format': history takes json|table, not \"csv\"")},
    {kList, {"--dir", "{dir}", "history", "x"}, 2, "",
     ListRefusal("history takes a number of changes, 1 or more")},
    {kList, {"--dir", "{dir}", "restore", "1.1", "--format=json"}, 2, "",
     ListRefusal("restore takes no --format")},
    {kList, {"--dir", "{dir}", "restore", "--", "-1.1"}, 2, "",
     ListRefusal("restore takes the ID of an entry a change took out, as "
                 "history shows it (such as 12.1)")},
    // What listdoor-list cannot read.
    {kList, {"--bogus"}, 2, "", ListRefusal("unknown option '--bogus'")},
    {kList, {"--dir", "{dir}", "show", "--bogus"}, 2, "",
     ListRefusal("unknown option '--bogus'")},
    {kList, {"--dir", "{dir}", "set", "15", "name", "-=Cool=-"}, 2, "",
     ListRefusal("unknown option '-=Cool=-'")},
    {kList, {"show", "--dir"}, 2, "",
     ListRefusal("option '--dir' needs a value: --dir=DIR")},
    {kList, {"--dir=", "show"}, 2, "",
     ListRefusal("option '--dir' needs a value: --dir=DIR")},
    {kList, {"--dir", "{dir}", "show", "--format=csv"}, 2, "",
     ListRefusal("show takes no --format")},
    {kList, {"--dir", "{dir}", "export", "--format=xml"}, 2, "",
     ListRefusal("option '--format': export takes json|csv, not \"xml\"")},
    {kList, {"--dir", "{dir}", "export", "--format=table"}, 2, "",
     ListRefusal("option '--format': export takes json|csv, not \"table\"")},
    {kList, {"--dir", "{dir}", "frobnicate"}, 2, "",
     ListRefusal("unknown command \"frobnicate\"")},
    {kList, {"--dir", "{dir}"}, 2, "", kListUsage},
    {kList, {"--dir", "{dir}", "show", "1", "2"}, 2, "",
     ListRefusal("show takes at most one entry number")},
    {kList, {"--help"}, 0, kListUsage, ""},
    {kList, {"--dir", "{dir}", "show", "--help"}, 0, kListUsage, ""},
    {kList, {"-h"}, 0, kListUsage, ""},
    {kList, {"--version"}, 0, "listdoor-list {version}\n", ""},
    {kList, {"show", "--version"}, 0, "listdoor-list {version}\n", ""},

    // listdoor-check: DIR, or --dir as the other tools take it.
    {kCheck, {"{dir}"}, 0, "No problems: the door starts cleanly in", ""},
    {kCheck, {"--dir", "{dir}"}, 0, "No problems", ""},
    {kCheck, {"--dir={dir}"}, 0, "No problems", ""},
    {kCheck, {"--", "{dir}"}, 0, "No problems", ""},
    {kCheck, {"--bogus"}, 2, "",
     Refusal("listdoor-check", "unknown option '--bogus'", kCheckUsage)},
    {kCheck, {"{dir}", "--bogus"}, 2, "",
     Refusal("listdoor-check", "unknown option '--bogus'", kCheckUsage)},
    {kCheck, {"{dir}", "--dir", "{dir}"}, 2, "",
     Refusal("listdoor-check", "one door directory is checked at a time",
             kCheckUsage)},
    {kCheck, {"--dir"}, 2, "",
     Refusal("listdoor-check", "option '--dir' needs a value: --dir=DIR",
             kCheckUsage)},
    {kCheck, {"--help"}, 0, kCheckUsage, ""},
    {kCheck, {"-h"}, 0, kCheckUsage, ""},
    {kCheck, {"--version"}, 0, "listdoor-check {version}\n", ""},

    // listdoor-credits.
    {kCredits, {"decode", "{dir}/TAV!LIST.DAT"}, 0,
     "Other Boards Worth a Call", ""},
    {kCredits, {"--cp437", "decode", "{dir}/TAV!LIST.DAT", "--cp437"}, 0,
     "Other Boards Worth a Call", ""},
    // After "--" a name that starts with "-" is a file, not an option.
    {kCredits, {"decode", "--", "-no-such-file"}, 1, "",
     "listdoor-credits: -no-such-file"},
    {kCredits, {"--bogus"}, 2, "",
     Refusal("listdoor-credits", "unknown option '--bogus'", kCreditsUsage)},
    {kCredits, {"decode", "-x"}, 2, "",
     Refusal("listdoor-credits", "unknown option '-x'", kCreditsUsage)},
    {kCredits, {"--cp437=yes"}, 2, "",
     Refusal("listdoor-credits", "option '--cp437' takes no value",
             kCreditsUsage)},
    {kCredits, {"encode", "one"}, 2, "",
     Refusal("listdoor-credits", "encode takes INPUT OUTPUT", kCreditsUsage)},
    {kCredits, {"recode", "in"}, 2, "",
     Refusal("listdoor-credits", "unknown command \"recode\"", kCreditsUsage)},
    {kCredits, {}, 2, "", kCreditsUsage},
    {kCredits, {"--help"}, 0, kCreditsUsage, ""},
    {kCredits, {"decode", "-h"}, 0, kCreditsUsage, ""},
    {kCredits, {"--version"}, 0, "listdoor-credits {version}\n", ""},
};

// The mark must not be empty: find would match at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& mark,
                     const std::string& by) {
  // Stepping past the inserted text keeps it from being searched again, so a replacement that
  // contains the mark cannot loop. With "{dir}" replaced by "/tmp/x", the search goes on at index
  // 6.
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos;
       at += by.size())
    text.replace(at, mark.size(), by);
  return text;
}

// The version as the door prints it: "listdoor 1.0.0".
std::string DoorVersion() {
  const ToolResult door = RunTool({LISTDOOR_DOOR, "--version"});
  const std::string prefix = "listdoor ";
  // A failed run gives back a readable message instead of a version, so the --version rows then
  // fail with the door's actual output in view.
  if (door.code != 0 || !door.out.starts_with(prefix) ||
      !door.out.ends_with("\n"))
    return "(listdoor --version printed \"" + door.out + "\")";
  // For "listdoor 1.0.0" and its newline, 15 characters less 9 of prefix less 1 leaves the 5 of
  // "1.0.0". The checks above rule out underflow, as the prefix ends in a space and the text in a
  // newline.
  return door.out.substr(prefix.size(), door.out.size() - prefix.size() - 1);
}

TEST(ToolCommandLines, EachToolReadsEachLineAsTheTableSays) {
  const std::string version = DoorVersion();
  ScratchDir elsewhere;  // the current directory, which is no door directory
  for (const Row& row : kRows) {
    // Made anew inside the loop so that no list change or journal carries over; the history rows
    // rely on there being no journal.
    ScratchDir door;
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door.path());
    listdoor::BbsList list{};
    listdoor::SetPlaceholders(list);
    // The file is the record's bytes just as they lie in memory, with no conversion.
    door.Write("BBS.DAT", std::string(reinterpret_cast<const char*>(&list),
                                      sizeof list));
    std::vector<std::string> command = {row.tool};
    // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 wraps to
    // 0, which keeps the whole name.
    std::string shown = std::string(row.tool).substr(
        std::string(row.tool).rfind('/') + 1);
    for (const std::string& arg : row.args) {
      command.push_back(Replaced(arg, "{dir}", door.path()));
      // Takes the argument with its mark still in place, so the trace reads like the table row and
      // not like a scratch path.
      shown += " " + arg;
    }
    // Lasts to the end of this pass of the loop. The checks below are EXPECT, not ASSERT, so a
    // failing row is reported under this text and the remaining rows still run.
    SCOPED_TRACE(shown);
    const ToolResult result = RunTool(command, elsewhere.path());
    EXPECT_EQ(result.code, row.code) << result.err;
    const std::string out = Replaced(row.out, "{version}", version);
    const std::string err = Replaced(row.err, "{dir}", door.path());
    // An empty text needs its own comparison, since every string contains the empty string and
    // HasSubstr would accept any output.
    if (out.empty())
      EXPECT_EQ(result.out, "");
    else
      EXPECT_THAT(result.out, HasSubstr(out));
    // Same reason here: every string starts with the empty one, so StartsWith would let unexpected
    // messages through.
    if (err.empty())
      EXPECT_EQ(result.err, "");
    else
      EXPECT_THAT(result.err, StartsWith(err));
  }
}

}  // namespace
