// The sysop tools' command-line reader (tools/tool_options.h), in-process:
// each line as a table row, the operands and options it gives or the one
// line that names what it cannot read.
#include "tools/tool_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The options of listdoor-list and listdoor-credits together: two with a
// value, one without.
constexpr tool_options::Option kOptions[] = {
    {"dir", "DIR"}, {"format", "json|csv"}, {"cp437", ""}};

// One command line and what Read must make of it. The rows fill the members in this order and may
// stop after the error, so a new member goes last and needs a default.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // On a faulty line these are the operands read before the fault: "show --bogus" still gives
  // "show", while "--format= export" gives none.
  std::vector<std::string> operands;
  // Keyed by the option's name without its dashes. An option that takes no value maps to "", so
  // the key alone tells that it was given.
  std::map<std::string, std::string> given;
  std::string error;  // empty when the line is read
  // No row has both this and an error: whichever of --help and a fault comes first on the line
  // decides.
  bool help = false;
  bool version = false;
};

// The expected errors repeat the value names of kOptions, such as DIR and json|csv, so changing
// one there means changing these rows.
const Case kCases[] = {
    {"nothing", {}, {}, {}, ""},
    {"an option before the command", {"--dir=/d", "show"}, {"show"},
     {{"dir", "/d"}}, ""},
    {"an option after the command", {"show", "--dir=/d", "3"}, {"show", "3"},
     {{"dir", "/d"}}, ""},
    {"a value as the next argument", {"--dir", "/d", "show"}, {"show"},
     {{"dir", "/d"}}, ""},
    {"a value after the operands", {"export", "out.csv", "--format", "csv"},
     {"export", "out.csv"}, {{"format", "csv"}}, ""},
    {"the next argument is the value whatever it looks like",
     {"--dir", "--format", "show"}, {"show"}, {{"dir", "--format"}}, ""},
    {"a value holding '='", {"--dir=a=b"}, {}, {{"dir", "a=b"}}, ""},
    {"the last of a repeated option", {"--dir=/a", "show", "--dir", "/b"},
     {"show"}, {{"dir", "/b"}}, ""},
    {"an option without a value", {"decode", "--cp437", "in"},
     {"decode", "in"}, {{"cp437", ""}}, ""},
    {"'-' alone is an operand", {"decode", "-", "-"}, {"decode", "-", "-"},
     {}, ""},
    {"'--' ends the options",
     {"set", "3", "name", "--", "-=Cool=-", "--dir=x", "--"},
     {"set", "3", "name", "-=Cool=-", "--dir=x", "--"}, {}, ""},
    {"options before '--' are read", {"--dir=/d", "--", "--help"}, {"--help"},
     {{"dir", "/d"}}, ""},
    {"an unknown long option", {"show", "--bogus"}, {"show"}, {},
     "unknown option '--bogus'"},
    {"an unknown option named with its value", {"--bogus=1"}, {}, {},
     "unknown option '--bogus=1'"},
    {"an unknown short option", {"set", "3", "name", "-x"},
     {"set", "3", "name"}, {}, "unknown option '-x'"},
    {"a value option at the end", {"show", "--dir"}, {"show"}, {},
     "option '--dir' needs a value: --dir=DIR"},
    {"an empty value", {"--format=", "export"}, {}, {},
     "option '--format' needs a value: --format=json|csv"},
    {"an empty value as the next argument", {"--dir", "", "show"}, {}, {},
     "option '--dir' needs a value: --dir=DIR"},
    {"a value for an option without one", {"--cp437=yes"}, {}, {},
     "option '--cp437' takes no value"},
    {"a value for --help", {"--help=all"}, {}, {},
     "option '--help' takes no value"},
    {"the first fault is named", {"--bogus", "--dir"}, {}, {},
     "unknown option '--bogus'"},
    {"--help anywhere", {"show", "--help"}, {"show"}, {}, "", true},
    {"-h", {"-h"}, {}, {}, "", true},
    {"--version", {"--version"}, {}, {}, "", false, true},
    // As getopt does, what stands after --help is not read.
    {"--help before a fault", {"--help", "--bogus"}, {}, {}, "", true},
    {"a fault before --help", {"--bogus", "--help"}, {}, {},
     "unknown option '--bogus'"},
    {"a prefix of an option is not the option", {"--di=/d"}, {}, {},
     "unknown option '--di=/d'"},
};

TEST(ToolOptions, ReadsEachLineAsTheTableSays) {
  for (const Case& c : kCases) {
    // Names the row in a failure's message; all rows fail at the same source lines, which would
    // not tell them apart.
    SCOPED_TRACE(c.name);
    const tool_options::CommandLine line = tool_options::Read(c.args, kOptions);
    // A line without an error compares as "", which is how the rows write it. EXPECT rather than
    // ASSERT lets the other members and the later rows still be checked after a mismatch.
    EXPECT_EQ(line.error.value_or(""), c.error);
    EXPECT_EQ(line.operands, c.operands);
    // Copied into the row's own map type, so that the comparison does not depend on the order in
    // which Read keeps the options.
    const std::map<std::string, std::string> given(line.given.begin(),
                                                   line.given.end());
    EXPECT_EQ(given, c.given);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
  }
}

}  // namespace
