// DOOR32.SYS as hosts write it: the four lines the door reads, either kind
// of line end, and every bad file as a row with the line and the fault.
#include "doorkit/door32_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace doorkit {
namespace {

// A DOOR32.SYS with the given comm type, handle, minutes and node lines,
// the others as a host fills them, each line ended by `end`.
std::string Door32(const std::string& type, const std::string& handle,
                   const std::string& minutes, const std::string& node,
                   const std::string& end = "\r\n") {
  const std::vector<std::string> lines = {
      type,    handle,  "38400", "ENiGMA 0.0.14", "7", "Jane Caller",
      "jane",  "20",    minutes, "1",             node};
  std::string file;
  for (const std::string& line : lines) file += line + end;
  return file;
}

// The first `count` lines of a good file.
std::string FirstLines(int count) {
  const std::string whole = Door32("2", "5", "60", "1", "\n");
  std::size_t at = 0;
  for (int line = 0; line < count; ++line) at = whole.find('\n', at) + 1;
  return whole.substr(0, at);
}

std::string WithoutLastLineEnd(std::string file) {
  file.resize(file.size() - 2);
  return file;
}

struct GoodCase {
  const char* name;
  std::string file;
  CommType commType;
  int handle;
  std::optional<int> minutesLeft;
  int node;
};

TEST(Door32File, TheLinesTheDoorReads) {
  const std::vector<GoodCase> cases = {
      {"a telnet socket", Door32("2", "5", "60", "3"), CommType::kTelnet, 5,
       60, 3},
      {"a serial line", Door32("1", "7", "45", "2"), CommType::kSerial, 7, 45,
       2},
      {"LF line ends", Door32("2", "9", "30", "4", "\n"), CommType::kTelnet,
       9, 30, 4},
      {"the last line without its end",
       WithoutLastLineEnd(Door32("2", "5", "60", "12")),
       CommType::kTelnet, 5, 60, 12},
      {"lines past the eleventh", Door32("2", "5", "60", "1") + "extra\r\n",
       CommType::kTelnet, 5, 60, 1},
      {"blanks around the numbers", Door32(" 2", "5 ", "\t60 ", " 8 "),
       CommType::kTelnet, 5, 60, 8},
      {"descriptor 0", Door32("2", "0", "60", "1"), CommType::kTelnet, 0, 60,
       1},
      {"the highest node", Door32("1", "3", "60", "32767"), CommType::kSerial,
       3, 60, 32767},
      // Minutes that are not a whole number above 0 set no time limit.
      {"no minutes", Door32("2", "5", "", "1"), CommType::kTelnet, 5,
       std::nullopt, 1},
      {"zero minutes", Door32("2", "5", "0", "1"), CommType::kTelnet, 5,
       std::nullopt, 1},
      {"negative minutes", Door32("2", "5", "-5", "1"), CommType::kTelnet, 5,
       std::nullopt, 1},
      {"minutes in words", Door32("2", "5", "lots", "1"), CommType::kTelnet,
       5, std::nullopt, 1},
      {"too many minutes for a number",
       Door32("2", "5", "99999999999999", "1"), CommType::kTelnet, 5,
       std::nullopt, 1},
      // A local run is a run with "!": neither handle nor node is read.
      {"local", Door32("0", "0", "60", "1"), CommType::kLocal, -1, 60, 0},
      {"local with no handle or node", Door32("0", "", "60", "none"),
       CommType::kLocal, -1, 60, 0},
  };
  for (const GoodCase& c : cases) {
    const Door32Reading got = ReadDoor32(c.file);
    ASSERT_EQ(got.fault, Door32Fault::kNone)
        << c.name << ": line " << got.faultLine;
    EXPECT_EQ(got.info.commType, c.commType) << c.name;
    EXPECT_EQ(got.info.handle, c.handle) << c.name;
    EXPECT_EQ(got.info.minutesLeft, c.minutesLeft) << c.name;
    EXPECT_EQ(got.info.node, c.node) << c.name;
  }
}

struct BadCase {
  const char* name;
  std::string file;
  Door32Fault fault;
  int line;
};

TEST(Door32File, EachBadFileNamesItsLineAndFault) {
  const std::vector<BadCase> cases = {
      {"empty", "", Door32Fault::kMissingLine, 1},
      {"one line", FirstLines(1), Door32Fault::kMissingLine, 2},
      {"ends before the minutes", FirstLines(8), Door32Fault::kMissingLine,
       9},
      {"ends before the node", FirstLines(10), Door32Fault::kMissingLine, 11},
      {"local but short", "0\r\n0\r\n", Door32Fault::kMissingLine, 3},
      {"comm type blank", Door32("", "5", "60", "1"),
       Door32Fault::kNotANumber, 1},
      {"comm type in words", Door32("telnet", "5", "60", "1"),
       Door32Fault::kNotANumber, 1},
      {"comm type 3", Door32("3", "5", "60", "1"),
       Door32Fault::kUnknownCommType, 1},
      {"comm type -1", Door32("-1", "5", "60", "1"),
       Door32Fault::kUnknownCommType, 1},
      {"handle blank", Door32("2", "", "60", "1"), Door32Fault::kNotANumber,
       2},
      {"handle in words", Door32("2", "socket", "60", "1"),
       Door32Fault::kNotANumber, 2},
      {"handle negative", Door32("1", "-1", "60", "1"),
       Door32Fault::kBadHandle, 2},
      {"handle beyond any descriptor", Door32("2", "4294967296", "60", "1"),
       Door32Fault::kBadHandle, 2},
      {"node blank", Door32("2", "5", "60", ""), Door32Fault::kNotANumber,
       11},
      {"node in words", Door32("1", "5", "60", "one"),
       Door32Fault::kNotANumber, 11},
      {"node 0", Door32("2", "5", "60", "0"), Door32Fault::kBadNode, 11},
      {"node past the highest", Door32("2", "5", "60", "32768"),
       Door32Fault::kBadNode, 11},
      // Numbers longer than 64 bits are their line's own fault, never
      // wrapped round into some node or descriptor.
      {"comm type of 20 digits", Door32("18446744073709551618", "5", "60", "1"),
       Door32Fault::kUnknownCommType, 1},
      {"handle of 23 digits", Door32("2", "18446744073709551616005", "60", "1"),
       Door32Fault::kBadHandle, 2},
      {"handle of 20 hexadecimal digits",
       Door32("2", "$10000000000000000005", "60", "1"), Door32Fault::kBadHandle, 2},
      {"node of 25 digits", Door32("2", "5", "60", "1000000000000000000000001"),
       Door32Fault::kBadNode, 11},
      {"node of 25 digits below zero",
       Door32("2", "5", "60", "-9223372036854775809000001"), Door32Fault::kBadNode,
       11},
      // The first fault in line order is the one named.
      {"handle and node both bad", Door32("2", "x", "60", "y"),
       Door32Fault::kNotANumber, 2},
      // Old Macintosh line ends are not line ends: the file is one line.
      {"CR alone", Door32("2", "5", "60", "1", "\r"),
       Door32Fault::kMissingLine, 2},
  };
  for (const BadCase& c : cases) {
    const Door32Reading got = ReadDoor32(c.file);
    EXPECT_EQ(got.fault, c.fault) << c.name;
    EXPECT_EQ(got.faultLine, c.line) << c.name;
    EXPECT_FALSE(DescribeDoor32Fault(got.fault).empty()) << c.name;
  }
}

TEST(Door32File, MinutesLeftAsAnyDropFileWritesThem) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"60", 60},    {"1", 1},           {" 90 ", 90},
      {"0", {}},     {"", {}},           {"-1", {}},
      {"1.5", {}},   {"60 minutes", {}}, {"2147483647", 2147483647},
      {"2147483648", {}},     {"18446744073709551676", {}},
      {"99999999999999999999999999", {}},
  };
  for (const auto& [line, minutes] : cases)
    EXPECT_EQ(MinutesLeftFromLine(line), minutes) << "'" << line << "'";
}

// The caller's name for the list's journal: line 6 of a remote run's file,
// trimmed and cut, its bytes otherwise as the host wrote them; a local run
// reads no name, as a run with "!".
TEST(Door32File, TheCallersNameFromLineSix) {
  auto withName = [](const std::string& type, const std::string& name) {
    std::string file = Door32(type, "5", "60", "3");
    std::size_t start = 0;
    for (int line = 1; line < 6; ++line) start = file.find('\n', start) + 1;
    return file.replace(start, file.find('\r', start) - start, name);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {withName("2", "Jane Caller"), "Jane Caller"},
      {withName("1", "  Jane Caller\t"), "Jane Caller"},
      {withName("2", ""), ""},
      {withName("2", std::string(80, 'n')), std::string(kMostCallerName, 'n')},
      {withName("2", "\x1b[2J--dir=/tmp"), "\x1b[2J--dir=/tmp"},
      {withName("0", "Jane Caller"), ""},
  };
  for (const auto& [file, name] : cases) {
    Door32Reading reading = ReadDoor32(file);
    ASSERT_EQ(reading.fault, Door32Fault::kNone) << file;
    EXPECT_EQ(reading.info.callerName, name) << file;
  }
  EXPECT_EQ(CallerNameOf(" Jane ", " Caller "), "Jane Caller");
  EXPECT_EQ(CallerNameOf("", "Caller"), "Caller");
  EXPECT_EQ(CallerNameOf("Jane", ""), "Jane");
}

}  // namespace
}  // namespace doorkit
