// The program's path and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "platform/linux/program.h"
#include "testkit/scratch_dir.h"
#include "tests/platform/test_support.h"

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

namespace platform {
namespace {

// Without /proc (a chroot), the program is found from the path it was
// started by. A link that is not there plays the missing /proc/self/exe.
TEST(ProgramPath, WithoutProcIsThePathTheProgramWasStartedBy) {
  namespace fs = std::filesystem;
  testkit::ScratchDir dir;
  fs::create_directories(dir / "opt/doors/list");
  const std::string program = dir / "opt/doors/list/listdoor";
  { std::ofstream(program) << "#!/bin/sh\n"; }
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(dir / "bin");
  fs::create_symlink(program, dir / "bin/listdoor");
  const std::string real = fs::canonical(program);
  const std::string missingProc = dir / "no-proc/self/exe";
  struct Case {
    const char* argv0;
    std::string startDirectory;
    std::string searchPath;
    std::string expected;
  };
  const Case cases[] = {
      {program.c_str(), "/", "", real},
      {"./listdoor", dir / "opt/doors/list", "", real},
      {"../list/listdoor", dir / "opt/doors/nodes", "", real},
      // Found along PATH, through a link, as the shell found it.
      {"listdoor", "/", "/nonexistent:" + (dir / "bin"), real},
      {"listdoor", "/", "/nonexistent", ""},
      {"", "/", "", ""},
  };
  fs::create_directories(dir / "opt/doors/nodes");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("started as \"") + c.argv0 + "\" in " +
                 c.startDirectory);
    EXPECT_EQ(ProgramFileFrom(missingProc.c_str(), c.argv0, c.startDirectory,
                              c.searchPath.c_str()),
              c.expected);
  }
  // /proc, where it can be read, comes first.
  EXPECT_EQ(ProgramFileFrom("/proc/self/exe", program.c_str(), "/", ""),
            ProgramFile(nullptr));
}

}  // namespace
}  // namespace platform
