// The door's own options: which arguments are options, the record they
// give, what remains for the drop-file rules, and the one line that names
// a bad option.
#include "platform/door_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace platform {
namespace {

using Args = std::vector<std::string>;

// What a good command line gives; every field the row does not name keeps
// its default.
struct Expected {
  // The rows name fields with designated initializers, which C++ accepts only in declaration
  // order, so a field moved here breaks rows such as "every option at once". This one has no
  // default, and each row writes it out, even as an empty list.
  Args rest;
  bool help = false;
  bool version = false;
  // nullopt means the option was not given. An empty name is no possible result, since the bad
  // rows refuse "--door32=" for want of a value.
  std::optional<std::string> door32File = std::nullopt;
  bool noTelnet = false;
  // Taken from the constant the door uses, so a changed default needs no change in the rows. 0 is
  // a value of its own, accepted as "--idle=0".
  int idleMinutes = kDefaultIdleMinutes;
  // A plain "--utf8" sets this flag and utf8Line together. A later choice replaces both rather
  // than adding to them: "--utf8" and then "--utf8=line" leaves this one false.
  bool utf8Console = false;
  bool utf8Line = false;
  std::optional<std::string> doorDirectory = std::nullopt;
  // Good with a node number or a DOOR32.SYS; with "!" as the first argument left over, the same
  // option is an error.
  bool noConsole = false;
};

// The arguments begin with the first one typed, without the program's name: "--idle=5" or "3" is
// element 0.
struct GoodCase {
  const char* name;
  Args arguments;
  Expected expected;
};

// Reading goes from the left and stops at the first argument that is no option. {"--idle=5", "3",
// "/list"} gives 5 minutes and leaves {"3", "/list"}, while {"!", "--idle=5"} leaves both words
// and the default limit.
TEST(DoorOptions, OptionsComeOffTheFrontAndTheRestStaysAsGiven) {
  const std::vector<GoodCase> cases = {
      {"no arguments", {}, {.rest = {}}},
      {"a local run", {"!"}, {.rest = {"!"}}},
      {"a node and the bulletin", {"3", "/list"}, {.rest = {"3", "/list"}}},
      {"an idle limit before the node",
       {"--idle=5", "3", "/list"},
       {.rest = {"3", "/list"}, .idleMinutes = 5}},
      {"no idle limit", {"--idle=0", "!"}, {.rest = {"!"}, .idleMinutes = 0}},
      {"leading zeros", {"--idle=007"}, {.rest = {}, .idleMinutes = 7}},
      {"the last of a repeated option counts",
       {"--idle=5", "--idle=30"},
       {.rest = {}, .idleMinutes = 30}},
      {"a DOOR32.SYS and the bulletin",
       {"--door32=/bbs/node1/door32.sys", "/list"},
       {.rest = {"/list"}, .door32File = "/bbs/node1/door32.sys"}},
      {"a file name holding =",
       {"--door32=a=b"},
       {.rest = {}, .door32File = "a=b"}},
      {"a socket without telnet",
       {"--door32=d.sys", "--no-telnet", "/list"},
       {.rest = {"/list"}, .door32File = "d.sys", .noTelnet = true}},
      {"no telnet said before the DOOR32.SYS",
       {"--no-telnet", "--door32=d.sys"},
       {.rest = {}, .door32File = "d.sys", .noTelnet = true}},
      {"help", {"--help"}, {.rest = {}, .help = true}},
      {"version", {"--version"}, {.rest = {}, .version = true}},
      {"UTF-8 on both sides",
       {"--utf8", "!"},
       {.rest = {"!"}, .utf8Console = true, .utf8Line = true}},
      {"UTF-8 on the console", {"--utf8=console"},
       {.rest = {}, .utf8Console = true}},
      {"UTF-8 on the line", {"--utf8=line"}, {.rest = {}, .utf8Line = true}},
      {"the last UTF-8 choice counts",
       {"--utf8", "--utf8=line"},
       {.rest = {}, .utf8Line = true}},
      {"a door directory", {"--dir=/srv/list", "2"},
       {.rest = {"2"}, .doorDirectory = "/srv/list"}},
      {"no console for a socket door",
       {"--no-console", "--door32=d.sys"},
       {.rest = {}, .door32File = "d.sys", .noConsole = true}},
      {"no console for a node", {"--no-console", "2", "/list"},
       {.rest = {"2", "/list"}, .noConsole = true}},
      {"every option at once",
       {"--door32=d.sys", "--idle=1", "--utf8=console", "--dir=x", "--help",
        "--version", "--no-console", "/list"},
       {.rest = {"/list"}, .help = true, .version = true,
        .door32File = "d.sys", .idleMinutes = 1, .utf8Console = true,
        .doorDirectory = "x", .noConsole = true}},
      // Past the first other argument nothing is an option, not even a
      // word no option has: the drop-file rules read it as before.
      {"an option after the node is the node's business",
       {"!", "--idle=5"}, {.rest = {"!", "--idle=5"}}},
      {"an unknown word after the node",
       {"3", "--bogus"}, {.rest = {"3", "--bogus"}}},
      {"no telnet after the node, without a DOOR32.SYS",
       {"3", "--no-telnet"}, {.rest = {"3", "--no-telnet"}}},
      // A sign before digits is a node number's, as the drop-file rules
      // read it; so is a lone dash, and anything after the node.
      {"a node number with a minus", {"-3"}, {.rest = {"-3"}}},
      {"a node number with a plus", {"+2", "/list"}, {.rest = {"+2", "/list"}}},
      {"a hexadecimal node number with a minus", {"-$1F"}, {.rest = {"-$1F"}}},
      {"a lone dash", {"-"}, {.rest = {"-"}}},
      {"a dash and a letter after the node", {"3", "-h"},
       {.rest = {"3", "-h"}}},
  };
  // The checks are EXPECTs, so one wrong row does not hide the ones after it; the row's name tells
  // them apart in the output.
  for (const GoodCase& c : cases) {
    const CommandLine got = ReadCommandLine(c.arguments);
    const Expected& want = c.expected;
    EXPECT_EQ(got.error, std::nullopt) << c.name;
    // Compares order and spelling too: what remains must reach the drop-file rules exactly as
    // typed, so "+2" may not turn into "2".
    EXPECT_EQ(got.rest, want.rest) << c.name;
    // Each field is compared, also those the row leaves out, so an option that disturbs another
    // one's field fails here. A field added to Expected is tested only once it has its own line in
    // this list.
    EXPECT_EQ(got.options.help, want.help) << c.name;
    EXPECT_EQ(got.options.version, want.version) << c.name;
    EXPECT_EQ(got.options.door32File, want.door32File) << c.name;
    EXPECT_EQ(got.options.noTelnet, want.noTelnet) << c.name;
    EXPECT_EQ(got.options.idleMinutes, want.idleMinutes) << c.name;
    EXPECT_EQ(got.options.utf8Console, want.utf8Console) << c.name;
    EXPECT_EQ(got.options.utf8Line, want.utf8Line) << c.name;
    EXPECT_EQ(got.options.doorDirectory, want.doorDirectory) << c.name;
    EXPECT_EQ(got.options.noConsole, want.noConsole) << c.name;
  }
}

// There is no name here: the expected message doubles as the row's label when a check fails.
struct BadCase {
  Args arguments;
  std::string error;
};

// The messages quote the argument as typed, value included, so "--door32" and "--door32=" fail for
// the same reason with different texts. Rules between options hold for the whole line:
// "--no-telnet" may stand before "--door32=d.sys", so its need can be judged only after the last
// option.
TEST(DoorOptions, ABadOptionGivesOneLineNamingIt) {
  // Both ends of the range are allowed: 1000000 is the largest value and 1000001 is refused. The
  // long row of nines exceeds 64 bits, so the reader has to notice overflow instead of wrapping
  // into the range. Signs, "$" and trailing letters are refused as well.
  const std::string kMinutes =
      ": MINUTES is a whole number from 0 to 1000000";
  // Added when a letter follows the single dash, as in "-h" or "-dir=/srv/list". "-3", "-$1F" and
  // "-" alone are not errors; they stay among the remaining arguments.
  const std::string kOneDash = " (the door's options begin with '--')";
  // The one message that does not depend on the row's other arguments. The clash shows only when
  // the options have ended, because "!" comes after them.
  const std::string kNoConsoleLocal =
      "listdoor: option '--no-console' cannot serve a local run ('!'), "
      "whose caller is at the console";
  const std::vector<BadCase> cases = {
      {{"--bogus"}, "listdoor: unknown option '--bogus'"},
      {{"--"}, "listdoor: unknown option '--'"},
      {{"--Help"}, "listdoor: unknown option '--Help'"},
      {{"--idle5"}, "listdoor: unknown option '--idle5'"},
      {{"--help=yes"}, "listdoor: option '--help=yes' takes no value"},
      {{"--version="}, "listdoor: option '--version=' takes no value"},
      {{"--idle"}, "listdoor: option '--idle' needs a value: --idle=MINUTES"},
      {{"--idle="},
       "listdoor: option '--idle=' needs a value: --idle=MINUTES"},
      {{"--idle=abc"}, "listdoor: option '--idle=abc'" + kMinutes},
      {{"--idle=-1"}, "listdoor: option '--idle=-1'" + kMinutes},
      {{"--idle=+5"}, "listdoor: option '--idle=+5'" + kMinutes},
      {{"--idle=5m"}, "listdoor: option '--idle=5m'" + kMinutes},
      {{"--idle=$A"}, "listdoor: option '--idle=$A'" + kMinutes},
      {{"--idle=1000001"}, "listdoor: option '--idle=1000001'" + kMinutes},
      {{"--idle=99999999999999999999999"},
       "listdoor: option '--idle=99999999999999999999999'" + kMinutes},
      {{"--door32"},
       "listdoor: option '--door32' needs a value: --door32=FILE"},
      {{"--door32=", "3"},
       "listdoor: option '--door32=' needs a value: --door32=FILE"},
      {{"--dir"}, "listdoor: option '--dir' needs a value: --dir=DIR"},
      {{"--door32=d.sys", "--no-telnet=yes"},
       "listdoor: option '--no-telnet=yes' takes no value"},
      // Only a socket from DOOR32.SYS carries telnet.
      {{"--no-telnet"}, "listdoor: option '--no-telnet' needs --door32=FILE"},
      {{"--no-telnet", "3"},
       "listdoor: option '--no-telnet' needs --door32=FILE"},
      {{"--no-telnet", "--help"},
       "listdoor: option '--no-telnet' needs --door32=FILE"},
      {{"--utf8=both"},
       "listdoor: option '--utf8=both': the side is console or line"},
      {{"--utf8="}, "listdoor: option '--utf8=': the side is console or line"},
      {{"--no-console=yes"},
       "listdoor: option '--no-console=yes' takes no value"},
      {{"--noconsole"}, "listdoor: unknown option '--noconsole'"},
      // A local run's caller sits at the console the option gives up,
      // whatever comes after it or between them.
      {{"--no-console", "!"}, kNoConsoleLocal},
      {{"--no-console", "--idle=5", "!", "/list"}, kNoConsoleLocal},
      {{"--no-console", "--door32=d.sys", "!"}, kNoConsoleLocal},
      // The bad one is named wherever it stands among the options, and a
      // good option before it does not save the line.
      {{"--idle=5", "--bogus", "3"}, "listdoor: unknown option '--bogus'"},
      {{"--help", "--bogus"}, "listdoor: unknown option '--bogus'"},
      // One dash and a letter is an option typed short, not a local run.
      {{"-h"}, "listdoor: unknown option '-h'" + kOneDash},
      {{"-dir=/srv/list", "1"},
       "listdoor: unknown option '-dir=/srv/list'" + kOneDash},
      {{"-X"}, "listdoor: unknown option '-X'" + kOneDash},
      {{"--idle=5", "-v", "3"}, "listdoor: unknown option '-v'" + kOneDash},
  };
  for (const BadCase& c : cases) {
    const CommandLine got = ReadCommandLine(c.arguments);
    // An ASSERT, because reading an empty optional below would be undefined behaviour. A row that
    // is wrongly accepted therefore ends the test, and later rows do not run.
    ASSERT_TRUE(got.error.has_value()) << c.error;
    EXPECT_EQ(*got.error, c.error);
    // The equality above would also hold if a line break stood in both the table and the message;
    // this check catches that case.
    EXPECT_EQ(got.error->find('\n'), std::string::npos) << c.error;
  }
}

// The list is kept by hand, so a new option has to be added to it. Each entry may stand anywhere
// in the text, but its spelling must match, placeholder and brackets included.
TEST(DoorOptions, TheUsageNamesEveryOptionTheDoorReads) {
  const std::string usage(UsageText());
  EXPECT_TRUE(usage.starts_with("Usage: listdoor ")) << usage;
  // Unlike the error messages, the usage text brings its own final line break.
  EXPECT_TRUE(usage.ends_with("\n")) << usage;
  for (const char* option :
       {"--door32=FILE", "--no-telnet", "--idle=MINUTES",
        "--utf8[=console|line]", "--dir=DIR", "--no-console", "--help",
        "--version", "/list", "!"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

// regex_match must cover the whole string: "1.2.3" passes, while "1.2", "v1.2.3" or a trailing
// line break fails. No particular number is expected, so a new version needs no change here.
TEST(DoorOptions, TheVersionIsTheBuildsOwn) {
  EXPECT_TRUE(std::regex_match(std::string(VersionText()),
                               std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << VersionText();
}

}  // namespace
}  // namespace platform
