// The programs as a sysop gets them: `cmake --install` into a scratch
// prefix (any user can run this part), and the Debian package, built here
// and installed with dpkg -i (only as root: the CI machine), then
// listdoor-setup and a visit of the installed door with --dir, and
// dpkg -r.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/process.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

const char* const kPrograms[] = {"listdoor", "listdoor-list", "listdoor-check",
                                 "listdoor-setup", "listdoor-credits"};

int Shell(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

unsigned ModeOf(const fs::path& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::string MyGroup() {
  group* g = getgrgid(getegid());
  return g ? g->gr_name : std::to_string(getegid());
}

// Sets up a door directory with the listdoor-setup of prefix and checks
// what it made and printed.
void SetUpDoorWith(const fs::path& bin, const fs::path& door) {
  ToolResult setup = RunTool({(bin / "listdoor-setup").string(), door.string(),
                              "--group=" + MyGroup()});
  ASSERT_EQ(setup.code, 0) << setup.err;
  const std::string dir = fs::canonical(door).string();
  EXPECT_THAT(setup.out, HasSubstr("listdoor --dir=" + dir + " NODE\n"));
  EXPECT_THAT(setup.out, HasSubstr("listdoor --dir=" + dir + " !\n"));
  // How to look at the door here, and how to check the directory.
  EXPECT_THAT(setup.out, HasSubstr("Try the door at this console with:\n  "));
  EXPECT_THAT(setup.out, HasSubstr("listdoor-check " + dir + "\n"));
  EXPECT_EQ(ModeOf(door), 02775u);
  for (const char* name : {"TAV!LIST.CTL", "TAV!LIST.DAT", "TAV!LIST.ANS",
                           "TAV!BBS.ANS", "TAV!ADD.ANS", "BBS.DAT"})
    EXPECT_EQ(ModeOf(door / name), 0664u) << name;
  ToolResult check = RunTool({(bin / "listdoor-check").string(), door.string()});
  EXPECT_EQ(check.code, 0) << check.out;
  // A second setup never overwrites the sysop's files.
  ToolResult again = RunTool({(bin / "listdoor-setup").string(), door.string()});
  EXPECT_EQ(again.code, 1);
  EXPECT_THAT(again.err, HasSubstr("is there already"));
}

// A local visit of an installed binary, its door directory named by
// --dir: the menu comes up from that directory's files, and Enter on Quit
// ends it.
void VisitWith(const fs::path& program, const fs::path& door,
               const fs::path& node) {
  fs::create_directories(node);
  testkit::Pty console;
  testkit::Process visit({program.string(), "--dir=" + door.string(), "!"},
                         node, console);
  EXPECT_TRUE(console.WaitFor(" Quit ")) << console.output();
  console.Type("\r");
  std::optional<testkit::Ending> ending =
      visit.WaitForEnd({&console}, testkit::Millis(20000));
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 0") << console.output();
}

TEST(Install, PutsEveryPieceInItsPlaceAndSetupLaysOutADoorThatChecksClean) {
  ScratchDir prefix;
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" LISTDOOR_BUILD_DIR
                  "' --prefix '" + prefix.path() + "'"),
            0);
  const fs::path root = prefix.path();
  for (const char* program : kPrograms)
    EXPECT_EQ(access((root / "bin" / program).c_str(), X_OK), 0) << program;
  for (const char* name : {"TAV!LIST.CTL", "TAV!LIST.DAT", "TAV!LIST.ANS",
                           "TAV!BBS.ANS", "TAV!ADD.ANS"})
    EXPECT_TRUE(fs::is_regular_file(root / "share/listdoor/door" / name)) << name;
  EXPECT_TRUE(fs::is_regular_file(root / "share/doc/listdoor/README.md"));
  for (const char* program : kPrograms) {
    fs::path page = root / "share/man/man1" / (std::string(program) + ".1");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    if (testkit::FindOnPath("man").empty()) continue;
    ToolResult shown = RunTool({"/bin/sh", "-c", "MANWIDTH=80 man -l \"$0\"",
                                page.string()});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr(std::string(program) + " - "));
  }
  ASSERT_NO_FATAL_FAILURE(SetUpDoorWith(root / "bin", root / "doors/list"));
  ASSERT_NO_FATAL_FAILURE(
      VisitWith(root / "bin/listdoor", root / "doors/list", root / "node1"));
}

// The package stays installed only as long as the test runs; one left over
// by an earlier run that failed is taken off first.
struct InstalledPackage {
  InstalledPackage() { Shell("dpkg -r listdoor"); }
  ~InstalledPackage() { Shell("dpkg -r listdoor"); }
};

TEST(Package, InstallsWithDpkgAndTheInstalledDoorServesADirectoryOfItsOwn) {
  if (geteuid() != 0 || testkit::FindOnPath("dpkg").empty())
    GTEST_SKIP() << "the package is installed with dpkg -i only as root "
                    "(the CI machine); skipped here";
  ScratchDir scratch;
  ASSERT_EQ(Shell("'" CPACK_COMMAND "' -G DEB -B '" + scratch.path() +
                  "/package' --config '" LISTDOOR_BUILD_DIR
                  "/CPackConfig.cmake'"),
            0);
  fs::path deb;
  for (const fs::directory_entry& e :
       fs::directory_iterator(scratch.path() + "/package"))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << "cpack made no .deb";

  InstalledPackage installed;
  ASSERT_EQ(Shell("dpkg -i '" + deb.string() + "'"), 0);
  ToolResult help = RunTool({"/usr/bin/listdoor", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: listdoor"));

  const fs::path door = fs::path(scratch.path()) / "door";
  ASSERT_NO_FATAL_FAILURE(SetUpDoorWith("/usr/bin", door));

  ASSERT_NO_FATAL_FAILURE(
      VisitWith("/usr/bin/listdoor", door, fs::path(scratch.path()) / "node"));
}

}  // namespace
