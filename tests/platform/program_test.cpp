// The program's path and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux_program.h"

namespace platform {
namespace {

struct ArgumentCase {
  std::vector<std::string> argv;  // after the program name
  std::vector<std::string> expected;
};

TEST(SplitArguments, SplitsTheJoinedCommandLineAtControlBytesAndBlanks) {
  const ArgumentCase cases[] = {
      {{"!", "/list"}, {"!", "/list"}},
      {{"! /list"}, {"!", "/list"}},
      {{"1\t/list"}, {"1", "/list"}},
      {{"  2  ", "", " /LIST"}, {"2", "/LIST"}},
      {{"a\x01" "b\x1f" "c"}, {"a", "b", "c"}},
      {{"\xff\x80!"}, {"\xff\x80!"}},
      {{}, {}},
      {{"", " "}, {}},
  };
  for (const ArgumentCase& c : cases) {
    std::vector<std::string> storage = {"listdoor"};
    storage.insert(storage.end(), c.argv.begin(), c.argv.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    EXPECT_EQ(SplitArguments(static_cast<int>(argv.size()), argv.data()),
              c.expected)
        << "first argument: " << (c.argv.empty() ? "(none)" : c.argv[0]);
  }
}

TEST(ProgramPath, IsTheResolvedExecutableInDosForm) {
  EXPECT_EQ(DosFormOf("/opt/doors/list/listdoor"),
            "\\opt\\doors\\list\\listdoor");
  std::string file = ProgramFile(nullptr);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), '/');
  EXPECT_TRUE(file.ends_with("/platform_tests")) << file;
}

}  // namespace
}  // namespace platform
