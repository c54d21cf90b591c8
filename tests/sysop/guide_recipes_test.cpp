// The sysop guide's recipes run as the guide writes them, on a scratch door
// directory: the crontab line that keeps a copy of the list and the
// commands that put it back ("Backing up and restoring the list"), and the
// logrotate snippet ("Rotating the log") followed by a door run that logs.
// Each is taken from the guide's own code blocks, with only the example
// paths and names replaced by the scratch ones, so that a recipe edited in
// the guide is the recipe tested.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "listdoor/board_fields.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "testkit/process.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/callers_list.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using listdoor::BbsList;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

// The example names the guide's recipes use.
constexpr std::string_view kGuideDoorDir = "/srv/bbs/doors/list";
constexpr std::string_view kGuideBackupDir = "/var/backups/listdoor";

// The indented code blocks of the guide that start at the left margin,
// each without its four spaces of indent.
std::vector<std::string> CodeBlocks() {
  std::istringstream in(testkit::ReadFile(LISTDOOR_SYSOP_GUIDE));
  std::vector<std::string> blocks;
  std::string block;
  bool afterBlank = true;
  for (std::string line; std::getline(in, line);) {
    const bool code = line.starts_with("    ") && (afterBlank || !block.empty());
    if (code) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
    afterBlank = !code && line.find_first_not_of(' ') == std::string::npos;
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// The one block of the guide that the test names; empty (after a failure
// naming what is missing) when there is none or more than one.
std::string TheBlock(const std::string& what,
                     const std::function<bool(const std::string&)>& is) {
  std::vector<std::string> found;
  for (const std::string& block : CodeBlocks())
    if (is(block)) found.push_back(block);
  if (found.size() != 1) {
    ADD_FAILURE() << "the guide should show exactly one block of " << what
                  << "; it shows " << found.size();
    return "";
  }
  return found[0];
}

std::string Replaced(std::string text, std::string_view from,
                     const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The command of a crontab line as cron hands it to the shell: the five
// time fields taken off, "\%" made "%". A bare "%" would end the command
// there (and make the rest its standard input), so there must be none.
std::string CronCommand(const std::string& line) {
  std::smatch parts;
  const std::regex entry(R"(^(?:[0-9*/,-]+ +){5}(.*)\n$)");
  if (!std::regex_match(line, parts, entry)) {
    ADD_FAILURE() << "not a crontab line of five time fields: " << line;
    return "";
  }
  std::string command;
  const std::string written = parts[1];
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 1 < written.size() && written[i + 1] == '%') {
      command += '%';
      ++i;
    } else {
      EXPECT_NE(written[i], '%') << "a bare % in the crontab line: " << line;
      command += written[i];
    }
  }
  return command;
}

// A list as callers leave it: placeholders in the oldest slots, boards
// after them, one with a code page 437 letter (82h, "é"), one with empty
// fields, and a slot holding the bytes of a longer, older text behind its
// own.
BbsList CallersList() {
  BbsList list = sysop::FiveBoardsAfterPlaceholders();
  list.name[12].Assign("Caf\x82 BBS");
  list.sysop[13].Assign("A sysop of long name");
  list.sysop[13].Assign("Ann");
  list.info3[14].Assign("");
  list.info4[14].Assign("");
  return list;
}

// Every field of every entry, as the door shows them.
std::vector<std::string> Entries(const std::string& bytes) {
  BbsList list{};
  if (bytes.size() < sizeof list) return {};
  std::memcpy(&list, bytes.data(), sizeof list);
  std::vector<std::string> texts;
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      texts.push_back(std::string(field.get(list, i)));
  return texts;
}

mode_t ModeOf(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class GuideBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door_.path());
    door_.Write("BBS.DAT", sysop::Bytes(CallersList()));
  }

  // The guide's commands with its example directories made the scratch
  // ones, run by the shell as cron runs them, the tools found on PATH.
  ToolResult Shell(std::string commands) {
    commands = Replaced(commands, kGuideDoorDir, door_.path());
    commands = Replaced(commands, kGuideBackupDir, backups_.path());
    const std::string path =
        fs::path(LISTDOOR_LIST_TOOL).parent_path().string() + ":" +
        fs::path(LISTDOOR_CHECK_TOOL).parent_path().string() + ":/usr/bin:/bin";
    return RunTool({"/usr/bin/env", "PATH=" + path, "/bin/sh", "-e", "-c",
                    commands},
                   door_.path());
  }
  ToolResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), {LISTDOOR_LIST_TOOL, "--dir=" + door_.path()});
    return RunTool(args, door_.path());
  }
  // The copies in the backup directory.
  std::vector<std::string> Copies() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(backups_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  ScratchDir door_;
  ScratchDir backups_;
};

TEST_F(GuideBackup, TheNightlyCopyPutsBackTheListAsItWas) {
  const std::string cronLine =
      TheBlock("the crontab line of the copy", [](const std::string& block) {
        return block.find(" export ") != std::string::npos &&
               block.find(kGuideBackupDir) != std::string::npos;
      });
  const std::string restore =
      TheBlock("the import of a copy", [](const std::string& block) {
        return block.starts_with("listdoor-list ") &&
               block.find(" import ") != std::string::npos &&
               block.find(kGuideBackupDir) != std::string::npos;
      });
  const std::string restoreShort =
      TheBlock("the import over a short list", [](const std::string& block) {
        return block.starts_with("mv ") &&
               block.find(" import ") != std::string::npos;
      });
  ASSERT_FALSE(cronLine.empty() || restore.empty() || restoreShort.empty());

  const std::string original = door_.Read("BBS.DAT");
  ToolResult copied = Shell(CronCommand(cronLine));
  ASSERT_EQ(copied.code, 0) << copied.err;
  EXPECT_EQ(copied.out + copied.err, "");
  const std::vector<std::string> copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_THAT(copies[0], ::testing::MatchesRegex("BBS-.+\\.json"));
  const std::string copy = backups_.Read(copies[0]);

  // The guide names one day's copy; here it is the copy just made.
  auto withThisCopy = [&](const std::string& commands) {
    return std::regex_replace(commands,
                              std::regex(std::string(kGuideBackupDir) +
                                         "/BBS-[A-Za-z]+\\.json"),
                              std::string(kGuideBackupDir) + "/" + copies[0]);
  };

  // Since the copy, the list changed: a name longer than before, a board
  // taken off, a placeholder's sysop set.
  ASSERT_EQ(Tool({"set", "15", "name", "A much longer name"}).code, 0);
  ASSERT_EQ(Tool({"remove", "12"}).code, 0);
  ASSERT_EQ(Tool({"set", "1", "sysop", "Someone"}).code, 0);
  ASSERT_NE(Entries(door_.Read("BBS.DAT")), Entries(original));

  ToolResult restored = Shell(withThisCopy(restore));
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(Entries(door_.Read("BBS.DAT")), Entries(original));
  // The list as the copy holds it: its export is the copy, byte for byte.
  EXPECT_EQ(Tool({"export"}).out, copy);

  // A list cut short (run-time error 100 in the door): the import refuses
  // it, as the guide says, and the guide's way round it puts it back.
  door_.Write("BBS.DAT", original.substr(0, 100));
  ToolResult refused = Shell(withThisCopy(restore));
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("short: 100 bytes of 2820"));
  ToolResult putBack = Shell(withThisCopy(restoreShort));
  ASSERT_EQ(putBack.code, 0) << putBack.out << putBack.err;
  EXPECT_EQ(Entries(door_.Read("BBS.DAT")), Entries(original));
  EXPECT_EQ(ModeOf(door_ / "BBS.DAT"), 0664u);
  EXPECT_EQ(door_.Read("BBS.DAT.damaged"), original.substr(0, 100));
}

// Who logrotate works as in the door directory: as root, the unprivileged
// nobody of the group nogroup, as a node's user of a shared door directory
// is; otherwise the test's own user and group.
struct Owner {
  uid_t uid;
  gid_t gid;
  std::string user;
  std::string group;
};

Owner RotationOwner() {
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (nobody != nullptr && nogroup != nullptr)
      return {nobody->pw_uid, nogroup->gr_gid, "nobody", "nogroup"};
  }
  const passwd* self = getpwuid(geteuid());
  const group* own = getgrgid(getegid());
  if (self == nullptr || own == nullptr) return {geteuid(), getegid(), "", ""};
  return {geteuid(), getegid(), self->pw_name, own->gr_name};
}

// The snippet with the user and group of its "su" and "create" lines
// made the owner's.
std::string WithOwner(const std::string& snippet, const Owner& owner) {
  const std::regex named(R"(^(\s*(?:su|create\s+[0-7]+))\s+\S+\s+\S+$)");
  std::istringstream in(snippet);
  std::string out;
  for (std::string line; std::getline(in, line);)
    out += std::regex_replace(line, named,
                              "$1 " + owner.user + " " + owner.group) + "\n";
  return out;
}

std::string Logrotate() {
  std::string found = testkit::FindOnPath("logrotate");
  if (found.empty() && access("/usr/sbin/logrotate", X_OK) == 0)
    found = "/usr/sbin/logrotate";
  return found;
}

TEST(GuideLogRotation, TheSnippetRotatesTheLogOfASharedDoorDirectory) {
  const std::string logrotate = Logrotate();
  if (logrotate.empty()) GTEST_SKIP() << "needs logrotate (Debian: logrotate)";
  const Owner owner = RotationOwner();
  if (owner.user.empty()) GTEST_SKIP() << "the test's user or group has no name";
  std::string snippet =
      TheBlock("the logrotate snippet", [](const std::string& block) {
        return block.starts_with(std::string(kGuideDoorDir) + "/listdoor.log {");
      });
  ASSERT_FALSE(snippet.empty());

  // The door directory as listdoor-setup --group lays it out: group-
  // writable and set-group-ID, so that logrotate needs its "su".
  ScratchDir scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const std::string door = scratch / "door";
  ASSERT_TRUE(fs::create_directory(door));
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door);
  ASSERT_EQ(chown(door.c_str(), static_cast<uid_t>(-1), owner.gid), 0);
  ASSERT_EQ(chmod(door.c_str(), 02775), 0);
  const std::string log = door + "/listdoor.log";
  const std::string lastWeek =
      "2025-03-01 21:14:07 +0100 node 2 remote exit 0: \xE2\x96\xA0 CARRIER LOST!\n";
  scratch.Write("door/listdoor.log", lastWeek);

  // The guide's user and group ("su bbs bbs", "create 0664 bbs bbs") made
  // the owner's.
  snippet = WithOwner(Replaced(snippet, kGuideDoorDir, door), owner);
  scratch.Write("listdoor.conf", snippet);
  ASSERT_EQ(chmod((scratch / "listdoor.conf").c_str(), 0644), 0);

  ToolResult rotated = RunTool(
      {logrotate, "-f", "-s", scratch / "state", scratch / "listdoor.conf"},
      scratch.path());
  ASSERT_EQ(rotated.code, 0) << rotated.err;
  EXPECT_EQ(rotated.err, "") << snippet;
  EXPECT_EQ(scratch.Read("door/listdoor.log.1"), lastWeek);
  struct stat fresh{};
  ASSERT_EQ(lstat(log.c_str(), &fresh), 0) << "no new log after the rotation";
  EXPECT_TRUE(S_ISREG(fresh.st_mode));
  EXPECT_EQ(fresh.st_size, 0);
  // Every node's user of the group may append to it.
  EXPECT_EQ(fresh.st_mode & 07777, 0664u);
  EXPECT_EQ(fresh.st_uid, owner.uid);
  EXPECT_EQ(fresh.st_gid, owner.gid);

  // A door run that ends with a message: its line goes to the new log.
  ToolResult run = RunTool({LISTDOOR_DOOR, "--dir=" + door, "--no-console",
                            "--door32=" + (scratch / "no-such.sys")},
                           scratch.path());
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string line = scratch.Read("door/listdoor.log");
  EXPECT_THAT(line, ::testing::MatchesRegex(
                        ".* node - local exit 0: \xE2\x96\xA0 ERROR READING "
                        ".*no-such\\.sys\n"));
  EXPECT_EQ(scratch.Read("door/listdoor.log.1"), lastWeek);
}

}  // namespace
