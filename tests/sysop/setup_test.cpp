// listdoor-setup --group against a member of the group who plants links in
// the door directory, before the setup and while it runs: whatever is
// planted, no file outside the directory changes owner, mode or content.
// The member is a user of the test's own, so this runs only as root (the
// CI machine).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testkit/scratch_dir.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

constexpr const char* kGroup = "listdoor-st";
constexpr const char* kMember = "listdoor-planter";

int Shell(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

// The member of kGroup who plants the links, made if missing; nullopt when
// the test cannot make one.
std::optional<passwd> EnsureMember() {
  if (geteuid() != 0) return std::nullopt;
  if (getgrnam(kGroup) == nullptr && Shell(std::string("groupadd -f ") + kGroup) != 0)
    return std::nullopt;
  if (getpwnam(kMember) == nullptr &&
      Shell(std::string("useradd --system --no-create-home --gid ") + kGroup +
            " --shell /usr/sbin/nologin " + kMember) != 0)
    return std::nullopt;
  passwd* entry = getpwnam(kMember);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

// What the setup must never change in a file of root's.
struct FileState {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return {};
  return {status.st_uid, status.st_gid, status.st_mode, testkit::ReadFile(path)};
}

// A shell loop, run as the member, that plants links to victim under every
// name the setup makes and one of its own in dir, as fast as it can, until
// it is killed.
class Planter {
 public:
  Planter(const passwd& member, const fs::path& dir, const fs::path& victim) {
    const std::string loop =
        "while :; do for n in zz 'TAV!LIST.CTL' 'TAV!LIST.DAT' 'TAV!LIST.ANS' "
        "'TAV!BBS.ANS' 'TAV!ADD.ANS' BBS.DAT; do ln -s \"$1\" \"$0/$n\"; "
        "done; done 2>/dev/null";
    const std::string uid = "--reuid=" + std::to_string(member.pw_uid);
    const std::string gid = "--regid=" + std::to_string(member.pw_gid);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/setpriv", "setpriv", uid.c_str(), gid.c_str(),
            "--clear-groups", "--", "/bin/sh", "-c", loop.c_str(),
            dir.c_str(), victim.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Planter() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Planter(const Planter&) = delete;
  Planter& operator=(const Planter&) = delete;

 private:
  pid_t pid_ = -1;
};

struct PlantCase {
  const char* name;
  bool dirExists;     // DIR made beforehand, empty, writable by the group
  bool plantedFirst;  // a link in DIR before the setup starts
  bool whileRunning;  // the member plants links while the setup runs
};

TEST(Setup, LinksPlantedByAMemberOfTheGroupNeverReachAFileOutsideTheDirectory) {
  std::optional<passwd> member = EnsureMember();
  if (!member)
    GTEST_SKIP() << "planting links as another user needs root (the CI "
                    "machine) and a user of the test's own; skipped here";
  ScratchDir prefix;
  fs::permissions(prefix.path(), fs::perms(0755));
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" LISTDOOR_BUILD_DIR
                  "' --prefix '" + prefix.path() + "'"),
            0);
  const std::string setup = prefix / "bin/listdoor-setup";
  const fs::path victim = prefix / "victim";
  prefix.Write("victim", "root's own\n");
  fs::permissions(victim, fs::perms(0600));
  const FileState before = StateOf(victim);
  const gid_t group = getgrnam(kGroup)->gr_gid;

  const PlantCase cases[] = {
      {"an existing directory with a link in it", true, true, false},
      {"an existing empty directory, links planted meanwhile", true, false, true},
      {"a new directory, links planted meanwhile", false, false, true},
      {"an existing directory with a link, and more planted", true, true, true},
  };
  for (const PlantCase& c : cases) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      const fs::path dir = prefix / ("doors-" + std::to_string(round));
      fs::remove_all(dir);
      if (c.dirExists) {
        fs::create_directory(dir);
        ASSERT_EQ(chown(dir.c_str(), 0, group), 0);
        fs::permissions(dir, fs::perms(02775));
      }
      if (c.plantedFirst) fs::create_symlink(victim, dir / "zz");
      std::optional<Planter> planter;
      if (c.whileRunning) planter.emplace(*member, dir, victim);
      ToolResult result = RunTool({setup, dir.string(), std::string("--group=") + kGroup});
      planter.reset();
      EXPECT_THAT(result.code, ::testing::AnyOf(0, 1)) << result.err;
      if (c.plantedFirst) {
        EXPECT_EQ(result.code, 1) << "a directory holding a link was taken over";
        EXPECT_TRUE(fs::is_symlink(dir / "zz")) << "the member's link was changed";
      }
      if (result.code == 0)
        for (const char* name : {"TAV!LIST.CTL", "BBS.DAT"})
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
      ASSERT_EQ(StateOf(victim), before) << "a file outside the door directory "
                                            "changed; setup said: " << result.err;
    }
  }
  // Nothing of the setup's own is left beside the directories.
  for (const fs::directory_entry& e : fs::directory_iterator(prefix.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".listdoor-setup", 0),
              std::string::npos) << e.path();
}

TEST(Setup, RefusesADirectoryThatHoldsAnythingAndTakesAnEmptyOne) {
  ScratchDir prefix;
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" LISTDOOR_BUILD_DIR
                  "' --prefix '" + prefix.path() + "'"),
            0);
  const std::string setup = prefix / "bin/listdoor-setup";
  prefix.MakeDirectory("full");
  prefix.Write("full/notes.txt", "the sysop's\n");
  ToolResult full = RunTool({setup, prefix / "full"});
  EXPECT_EQ(full.code, 1);
  EXPECT_THAT(full.err, ::testing::HasSubstr("holds files already"));
  EXPECT_EQ(prefix.Read("full/notes.txt"), "the sysop's\n");
  EXPECT_FALSE(prefix.Exists("full/BBS.DAT"));

  prefix.MakeDirectory("empty");
  ToolResult empty = RunTool({setup, prefix / "empty"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_TRUE(prefix.Exists("empty/BBS.DAT"));
  EXPECT_TRUE(prefix.Exists("empty/TAV!LIST.CTL"));
}

}  // namespace
