// The door's own files as a sysop's machine may lay them out: the two ways
// a save writes BBS.DAT, links planted in a shared door directory, a twin
// directory in other letter case, FIFOs, terminals and devices among the
// door's files, the door's log among them, and a machine without /proc.
// Each runs the built door.
//
// Some cases need users of their own (a door run by a user who may not add
// files to the door directory, a link planted by one user and visited by
// another). The tests run as root: they make the users listdoor-t1 and
// listdoor-t2 and the group listdoor-tg when these are missing, and leave
// them for the next run; without root they are skipped.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testkit/sanitizer.h"
#include "tests/faults/fault_run.h"

namespace faults {
namespace {

namespace fs = e2e::fs;
using e2e::SteadyClock;

// What a door that does not hang does in its first second: a file refused
// at start is reported at once.
constexpr Millis kNoHang{1000};

constexpr const char* kGroup = "listdoor-tg";

struct TestUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  // The wrapper that runs the door as this user, with the user's groups.
  std::vector<std::string> RunAs() const {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
            "--regid=" + std::to_string(gid), "--init-groups", "--"};
  }
};

// The user (made with the group kGroup if missing), or why there is none.
std::optional<TestUser> EnsureUser(const std::string& name, std::string* why) {
  if (geteuid() != 0) {
    *why = "running the door as another user needs root";
    return std::nullopt;
  }
  if (getgrnam(kGroup) == nullptr &&
      std::system((std::string("groupadd -f ") + kGroup).c_str()) != 0) {
    *why = std::string("cannot make the group ") + kGroup;
    return std::nullopt;
  }
  if (getpwnam(name.c_str()) == nullptr) {
    std::string add = "useradd --system --no-create-home --user-group "
                      "--shell /usr/sbin/nologin --groups " +
                      std::string(kGroup) + " " + name;
    if (std::system(add.c_str()) != 0) {
      *why = "cannot make the user " + name;
      return std::nullopt;
    }
  } else if (std::system(("usermod -a -G " + std::string(kGroup) + " " + name)
                             .c_str()) != 0) {
    *why = "cannot put " + name + " in " + kGroup;
    return std::nullopt;
  }
  passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr) {
    *why = "the user " + name + " is not to be found";
    return std::nullopt;
  }
  return TestUser{name, entry->pw_uid, entry->pw_gid};
}

#define REQUIRE_USER(variable, name)                          \
  std::string variable##Why;                                  \
  std::optional<TestUser> variable = EnsureUser(name, &variable##Why); \
  if (!variable) GTEST_SKIP() << variable##Why

gid_t GroupId() { return getgrnam(kGroup)->gr_gid; }

void Own(const fs::path& path, uid_t uid, gid_t gid) {
  if (lchown(path.c_str(), uid, gid) != 0)
    throw std::runtime_error("cannot chown " + path.string());
}

void Mode(const fs::path& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot chmod " + path.string());
}

// The scratch tree open to the test users: the door directory readable,
// the node directory (the shim's log) writable, the drop files (the door
// writes EXITINFO.BBS) the visitor's.
void OpenToUsers(DoorPlace& place, const TestUser& visitor) {
  Mode(place.door().parent_path(), 0755);
  Mode(place.folders().node(), 0777);
  for (const fs::directory_entry& file :
       fs::directory_iterator(place.folders().node()))
    Own(file.path(), visitor.uid, visitor.gid);
}

// The list record of fifteen boards, the way the door stores it.
std::string RecordOf(const std::vector<Board>& boards) {
  std::string record;
  auto array = [&](std::string Board::*field, std::size_t capacity) {
    for (const Board& board : boards) {
      std::string text = (board.*field).substr(0, capacity);
      record += static_cast<char>(text.size());
      record += text;
      record.append(capacity - text.size(), '\0');
    }
  };
  array(&Board::name, 20);
  array(&Board::number, 18);
  array(&Board::sysop, 20);
  array(&Board::hours, 11);
  array(&Board::size, 10);
  array(&Board::info1, 25);
  array(&Board::info2, 25);
  array(&Board::info3, 25);
  array(&Board::info4, 25);
  return record;
}

std::vector<Board> BoardsNamed(const std::string& prefix) {
  std::vector<Board> boards;
  for (int i = 1; i <= 15; ++i) {
    std::string n = std::to_string(i);
    boards.push_back({prefix + " " + n, "555010" + n, "Sysop " + n,
                      "00:00-23:59", "10" + n + " MB", "a" + n, "b" + n,
                      "c" + n, "d" + n});
  }
  return boards;
}

Board NewBoard(const std::string& name) {
  return {name, "5551234", "Pat", "24h", "2 GB", "one", "two", "three",
          "four"};
}

// Ends a run that stands at the menu (Ctrl-C at the sysop's keyboard).
void Stop(FaultRun& run) {
  run.TypeAtConsole("\x03");
  std::optional<Ending> ending = run.End();
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 255");
}

// The entries of the door's log (listdoor.log in the door directory), each
// line's stamp and run checked and taken off: every run here is node 1's,
// remote.
std::vector<std::string> LogEntries(const DoorPlace& place) {
  std::ifstream in(place.door() / "listdoor.log", std::ios::binary);
  const std::regex stamp(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} node 1 remote (.*))");
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);) {
    std::smatch parts;
    if (std::regex_match(line, parts, stamp))
      entries.push_back(parts[1]);
    else
      entries.push_back("NOT A LOG LINE: " + line);
  }
  return entries;
}

// The door's file as the refusal in the log names it: the Linux path.
std::string LinuxName(const DoorPlace& place, const std::string& name) {
  return (fs::canonical(place.door()) / name).string();
}

const std::string kForeignLinkReason =
    ": a symbolic link of another user in a door directory that other users "
    "may write";
const std::string kNotRegularReason =
    ": not a regular file (a FIFO, a terminal or a device)";
const std::string kCtrlCEntry = "exit 255: (Ctrl-C at the local keyboard)";

// A BBS.DAT the door may not open (a link refused, a FIFO) is the run-time
// error stop with access denied: its exit code, its report and the report's
// entry in the log.
using platform::kAccessDenied;
std::string DeniedListReport(const std::string& dosListName) {
  return RuntimeErrorReport(kAccessDenied, "open of " + dosListName);
}
std::string DeniedEntry(const std::string& report) {
  return "exit " + std::to_string(kAccessDenied) + ": " + report;
}

// The run-time error report as the console showed it, and as the log must
// hold it.
std::string ReportOnConsole(const FaultRun& run) {
  const std::string& shown = run.ConsoleOutput();
  std::size_t at = shown.rfind("Runtime error ");
  if (at == std::string::npos) return "NO REPORT";
  std::size_t end = shown.find("\r\n", at);
  return shown.substr(at, end == std::string::npos ? end : end - at);
}

// --- the save's two ways ---

// Two nodes load the list, then save one after the other: the second save
// keeps the first node's board (it reads the list again under its lock),
// whichever way the file is written. In a read-only door directory the
// file cannot be replaced and is written in place; a BBS.DAT hard-linked
// into a second door directory is written in place so that both names keep
// showing one list.
TEST(SaveWays, EveryNodesBoardIsKeptAndEveryNameShowsIt) {
  REQUIRE_USER(user, "listdoor-t1");
  struct Case {
    const char* what;
    bool asUser;      // run by listdoor-t1, the door directory read-only
    bool secondName;  // BBS.DAT also in a second door directory
  };
  const Case cases[] = {
      {.what = "read-only door directory, BBS.DAT writable by the user",
       .asUser = true, .secondName = false},
      {.what = "BBS.DAT hard-linked into a second door directory",
       .asUser = false, .secondName = true},
      {.what = "both", .asUser = true, .secondName = true},
  };
  const std::vector<Board> before = BoardsNamed("Old");
  const Board first = NewBoard("First Node BBS");
  const Board second = NewBoard("Second Node BBS");
  const std::vector<Board> after =
      AfterAdding(AfterAdding(before, first), second);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place;
    if (c.asUser) OpenToUsers(place, *user);
    place.WriteList(RecordOf(before), 0644);
    std::vector<std::string> wrapper;
    uid_t owner = 0;
    if (c.asUser) {
      Own(place.List(), user->uid, user->gid);
      Mode(place.door(), 0755);  // root's: the user may not add files
      wrapper = user->RunAs();
      owner = user->uid;
    }
    fs::path secondName = place.door().parent_path() / "other-door";
    if (c.secondName) {
      fs::create_directory(secondName);
      fs::create_hard_link(place.List(), secondName / "BBS.DAT");
    }

    std::vector<Step> stepsA = AddBoardSteps(place.layout(), before, first);
    std::vector<Step> stepsB = AddBoardSteps(place.layout(), before, second);
    Step lastA = stepsA.back();
    Step lastB = stepsB.back();
    lastB.sight = e2e::MenuScreen(place.layout(), after, e2e::kQuitItem);
    stepsA.pop_back();
    stepsB.pop_back();
    // Each run links its caller as COM1: the second is started once the
    // first has opened its line (its menu shows).
    FaultRun a(place, {}, wrapper, owner);
    Visit visitA(&a, {stepsA.front()});
    WalkTogether({&visitA});
    FaultRun b(place, {}, wrapper, owner);
    visitA.steps = stepsA;
    Visit visitB(&b, stepsB);
    WalkTogether({&visitA, &visitB});
    // Both forms are complete; the first node saves, then the second.
    visitA.steps.push_back(lastA);
    WalkTogether({&visitA});
    visitB.steps.push_back(lastB);
    WalkTogether({&visitB});
    EXPECT_EQ(visitA.seen, visitA.steps.size()) << visitA.missing;
    EXPECT_EQ(visitB.seen, visitB.steps.size()) << visitB.missing;
    Stop(a);
    Stop(b);

    EXPECT_EQ(BoardsIn(place.List()), after);
    if (c.secondName) {
      EXPECT_EQ(BoardsIn(secondName / "BBS.DAT"), after);
      EXPECT_EQ(fs::hard_link_count(place.List()), 2u);
    }
    struct stat info;
    ASSERT_EQ(stat(place.List().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.asUser ? user->uid : 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(place.NewCopies(), std::vector<std::string>{});
  }
}

// --- links in a shared door directory ---

// The guide's layout for several users: the door directory root's, of the
// BBS's group, group-writable with the set-group-ID bit. listdoor-t1 plants
// a link to a private file of listdoor-t2's; a caller on listdoor-t2's node
// must never see that file nor have it written. The sysop's own link (and
// the running user's) is followed.
TEST(SharedDoorDirectory, LinkOfAnotherUserIsNotFollowed) {
  REQUIRE_USER(planter, "listdoor-t1");
  REQUIRE_USER(visitor, "listdoor-t2");
  enum class Expect { kRefusedList, kScreenSkipped, kFollowed };
  // Who made the link (its owner): the sysop (root), the planter or the
  // visitor.
  enum Owner { kSysop, kPlanter, kVisitor };
  struct Case {
    const char* what;
    const char* name;  // the door's file that is a link
    bool toList;       // the link leads to a list (else to a text)
    Owner linkOwner;
    Expect expect;
  };
  const Case cases[] = {
      {.what = "the planter's link as BBS.DAT", .name = "BBS.DAT",
       .toList = true, .linkOwner = kPlanter, .expect = Expect::kRefusedList},
      {.what = "the planter's link as the list screen", .name = "TAV!BBS.ANS",
       .toList = false, .linkOwner = kPlanter,
       .expect = Expect::kScreenSkipped},
      {.what = "the sysop's link as BBS.DAT", .name = "BBS.DAT",
       .toList = true, .linkOwner = kSysop, .expect = Expect::kFollowed},
      {.what = "the visitor's own link as BBS.DAT", .name = "BBS.DAT",
       .toList = true, .linkOwner = kVisitor, .expect = Expect::kFollowed},
  };
  const std::vector<Board> oldBoards = BoardsNamed("Old");
  const std::vector<Board> secretBoards = BoardsNamed("Secret of t2");
  const std::string secretText = "SECRET-TEXT-OF-T2\r\n";
  const Board added = NewBoard("Added Board");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place;
    OpenToUsers(place, *visitor);
    const gid_t group = GroupId();
    Own(place.door(), 0, group);
    Mode(place.door(), 02775);
    fs::path elsewhere = place.door().parent_path() / "elsewhere";
    fs::create_directory(elsewhere);
    Mode(elsewhere, 0755);
    fs::path target = elsewhere / (c.toList ? "list.dat" : "text.ans");
    if (c.toList) {
      place.folders().WriteFile(target, RecordOf(secretBoards));
    } else {
      place.folders().WriteFile(target, secretText);
    }
    // The file belongs to the visitor alone.
    Own(target, visitor->uid, visitor->gid);
    Mode(target, 0600);
    if (std::string(c.name) != "BBS.DAT") {
      place.WriteList(RecordOf(oldBoards), 0664);
      Own(place.List(), 0, group);
    }
    fs::path link = place.door() / c.name;
    fs::remove(link);
    fs::create_symlink(target, link);
    uid_t owners[] = {0, planter->uid, visitor->uid};
    gid_t groups[] = {0, planter->gid, visitor->gid};
    Own(link, owners[c.linkOwner], groups[c.linkOwner]);
    const std::string before = *FileBytes(target);

    FaultRun run(place, {}, visitor->RunAs(), visitor->uid);
    std::string differences;
    switch (c.expect) {
      case Expect::kRefusedList: {
        std::optional<Ending> ending = run.End(kNoHang);
        ASSERT_TRUE(ending) << "the door did not end";
        EXPECT_EQ(ending->Describe(), ExitedWith(kAccessDenied));
        EXPECT_NE(run.ConsoleOutput().find(
                      DeniedListReport(place.DosListName())),
                  std::string::npos)
            << run.ConsoleOutput();
        break;
      }
      case Expect::kScreenSkipped:
        EXPECT_TRUE(run.WaitToSee(
            e2e::MenuScreen(place.layout(), oldBoards, e2e::kQuitItem),
            &differences))
            << differences;
        Stop(run);
        break;
      case Expect::kFollowed: {
        Visit visit(&run,
                    AddBoardSteps(place.layout(), secretBoards, added));
        WalkTogether({&visit});
        EXPECT_EQ(visit.seen, visit.steps.size()) << visit.missing;
        Stop(run);
        EXPECT_EQ(BoardsIn(target), AfterAdding(secretBoards, added));
        EXPECT_TRUE(fs::is_symlink(link));
        break;
      }
    }
    // The log says why the file was refused; a link that is followed is
    // no refusal.
    std::vector<std::string> entries;
    const std::string refusal =
        "refused: " + LinuxName(place, c.name) + kForeignLinkReason;
    switch (c.expect) {
      case Expect::kRefusedList:
        // The run-time error's line says why, and names the real file.
        entries = {refusal, "exit 5: " + ReportOnConsole(run) +
                                kForeignLinkReason + ": " +
                                LinuxName(place, c.name)};
        break;
      case Expect::kScreenSkipped:
        entries = {refusal, kCtrlCEntry};
        break;
      case Expect::kFollowed:
        entries = {kCtrlCEntry};
        break;
    }
    EXPECT_EQ(LogEntries(place), entries);
    if (c.expect != Expect::kFollowed) {
      EXPECT_EQ(*FileBytes(target), before) << "the private file was written";
      for (const std::string& shown : {run.ConsoleOutput(), run.CallerOutput()}) {
        EXPECT_EQ(shown.find("SECRET"), std::string::npos)
            << "the private file was shown";
        EXPECT_EQ(shown.find("Secret of t2"), std::string::npos)
            << "the private list was shown";
      }
    }
  }
}

// --- the door's log ---

// The log is written only as a regular file of its own: a link under its
// name (planted by another user towards a file the visitor may write, or
// even the sysop's own) and a FIFO are never written through, and the
// door's ending is the same. The door has something to log: its control
// file is missing.
TEST(DoorLog, IsNeverWrittenThroughALinkOrIntoAFifo) {
  REQUIRE_USER(planter, "listdoor-t1");
  REQUIRE_USER(visitor, "listdoor-t2");
  enum class Kind { kPlantedLink, kSysopsLink, kHardLink, kFifo };
  struct Case {
    const char* what;
    Kind kind;
  };
  const Case cases[] = {
      {"the planter's link to a file of the visitor's", Kind::kPlantedLink},
      {"the sysop's own link to a file", Kind::kSysopsLink},
      // Where the kernel's protected hard links are off, anyone who may
      // write the door directory may link another user's file there.
      {"a hard link to a file elsewhere", Kind::kHardLink},
      {"a FIFO with a reader", Kind::kFifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place;
    place.WriteList(RecordOf(BoardsNamed("Old")), 0644);
    fs::remove(place.door() / "TAV!LIST.CTL");
    const bool shared = c.kind == Kind::kPlantedLink;
    if (shared) {
      OpenToUsers(place, *visitor);
      Own(place.door(), 0, GroupId());
      Mode(place.door(), 02775);
    }
    const fs::path log = place.door() / "listdoor.log";
    fs::path elsewhere = place.door().parent_path() / "elsewhere";
    fs::create_directory(elsewhere);
    Mode(elsewhere, 0755);
    const fs::path target = elsewhere / "diary.txt";
    const std::string diary = "a line of the visitor's own\n";
    int reader = -1;
    if (c.kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
      // Held open so that a door that wrote into the FIFO would succeed.
      reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else if (c.kind == Kind::kHardLink) {
      place.folders().WriteFile(target, diary);
      fs::create_hard_link(target, log);
    } else {
      place.folders().WriteFile(target, diary);
      fs::create_symlink(target, log);
      if (shared) {
        Own(target, visitor->uid, visitor->gid);
        Mode(target, 0600);
        Own(log, planter->uid, planter->gid);
      }
    }

    FaultRun run(place, {},
                 shared ? visitor->RunAs() : std::vector<std::string>{},
                 shared ? visitor->uid : 0);
    std::optional<Ending> ending = run.End(kNoHang);
    ASSERT_TRUE(ending) << "the door did not end within a second";
    EXPECT_EQ(ending->Describe(), "exit code 0");
    EXPECT_NE(run.ConsoleOutput().find("CTL File Not Found!"),
              std::string::npos)
        << run.ConsoleOutput();
    if (c.kind == Kind::kFifo) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "the door wrote into the FIFO";
      close(reader);
      EXPECT_TRUE(fs::is_fifo(log));
    } else if (c.kind == Kind::kHardLink) {
      EXPECT_EQ(*FileBytes(target), diary) << "the log was written through "
                                              "its second name";
      EXPECT_EQ(*FileBytes(log), diary);
      EXPECT_EQ(fs::hard_link_count(log), 2u);
    } else {
      EXPECT_EQ(*FileBytes(target), diary) << "the log was written through "
                                              "the link";
      EXPECT_TRUE(fs::is_symlink(log));
    }
  }
}

// A door directory whose name holds a terminal's escape sequences and a
// bell, one named in UTF-8, one whose name starts with an x; BBS.DAT is a
// FIFO there, so that two lines name the directory: the refusal with the
// Linux path, the run-time error with the DOS form. Each is written as the
// file system holds its bytes (UTF-8 as it is, not taken for code page
// 437), each control byte as \x and two hex digits, so that `cat` of the
// log on a sysop's terminal runs nothing; a backslash before an x as \x5c,
// so that every \x in the log is an escape.
TEST(DoorLog, NamesTheDoorDirectoryByItsBytesWithControlBytesEscaped) {
  struct Case {
    const char* what;
    std::string name;     // the door directory's own name
    std::string inLinux;  // how the log writes it in the Linux path
    std::string inDos;    // how the log writes "\" and it in the DOS form
  };
  const Case cases[] = {
      {.what = "escape sequences and a bell",
       .name = "list\x1b[2J\x1b]0;owned\x07",
       .inLinux = R"(list\x1b[2J\x1b]0;owned\x07)",
       .inDos = R"(\list\x1b[2J\x1b]0;owned\x07)"},
      {.what = "UTF-8",
       .name = "caf\xC3\xA9 \xE2\x96\xA0",
       .inLinux = "caf\xC3\xA9 \xE2\x96\xA0",
       .inDos = "\\caf\xC3\xA9 \xE2\x96\xA0"},
      {.what = "a name that starts with an x",
       .name = "xlist",
       .inLinux = "xlist",
       .inDos = R"(\x5cxlist)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place(c.name);
    const fs::path list = place.List();
    fs::remove(list);
    ASSERT_EQ(mkfifo(list.c_str(), 0666), 0);
    FaultRun run(place, {});
    std::optional<Ending> ending = run.End(kNoHang);
    ASSERT_TRUE(ending) << "the door did not end within a second";
    EXPECT_EQ(ending->Describe(), ExitedWith(kAccessDenied));
    // The scratch folders above the door directory, plain ASCII.
    const fs::path above = fs::canonical(place.door().parent_path());
    std::string aboveDos;
    for (const auto& part : above.relative_path())
      aboveDos += "\\" + part.string();
    ASSERT_EQ(aboveDos.find("\\x"), std::string::npos) << aboveDos;
    EXPECT_EQ(LogEntries(place),
              (std::vector<std::string>{
                  "refused: " + above.string() + "/" + c.inLinux +
                      "/BBS.DAT" + kNotRegularReason,
                  "exit 5: Runtime error 5 at open of " + aboveDos + c.inDos +
                      "\\BBS.DAT" + kNotRegularReason + ": " +
                      above.string() + "/" + c.inLinux + "/BBS.DAT"}));
    const std::string log = *FileBytes(place.door() / "listdoor.log");
    for (char byte : log) {
      const auto code = static_cast<unsigned char>(byte);
      ASSERT_TRUE((code >= 0x20 && code != 0x7F) || code == '\n')
          << "a control byte " << static_cast<int>(code) << " in the log";
    }
  }
}

// A list the door's user may read but not write, as a sysop who forgot
// the BBS's users meets it: the run-time error stop, and its line in the
// log (which the guide's shared layout lets that user make), the report
// as the console showed it, then Linux's words and the real path.
TEST(DoorLog, ReadOnlyListStopIsLoggedForAnUnprivilegedUser) {
  REQUIRE_USER(visitor, "listdoor-t2");
  DoorPlace place;
  OpenToUsers(place, *visitor);
  Own(place.door(), 0, GroupId());
  Mode(place.door(), 02775);
  place.WriteList(RecordOf(BoardsNamed("Old")), 0644);  // root's
  const std::string before = *FileBytes(place.List());

  FaultRun run(place, {}, visitor->RunAs(), visitor->uid);
  std::optional<Ending> ending = run.End(kNoHang);
  ASSERT_TRUE(ending) << "the door did not end within a second";
  EXPECT_EQ(ending->Describe(), ExitedWith(kAccessDenied));
  const std::string report = ReportOnConsole(run);
  EXPECT_EQ(report, "Runtime error 5 at open of " + place.DosListName());
  EXPECT_EQ(LogEntries(place),
            std::vector<std::string>{"exit 5: " + report +
                                     ": Permission denied: " +
                                     LinuxName(place, "BBS.DAT")});
  EXPECT_EQ(*FileBytes(place.List()), before);
  struct stat info;
  ASSERT_EQ(stat((place.door() / "listdoor.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, visitor->uid);
}

// --- a twin directory in other letter case ---

// Someone who may write beside the door directory ("door") makes a twin of
// it in capitals ("DOOR") with a list of its own. The door keeps to its own
// directory: it shows its own list, saves into it, and leaves the twin
// alone.
TEST(ProgramDirectory, TwinInOtherLetterCaseIsNotUsed) {
  DoorPlace place;
  const std::vector<Board> own = BoardsNamed("Own");
  const std::vector<Board> twins = BoardsNamed("Twin");
  place.WriteList(RecordOf(own), 0644);
  fs::path twin = place.door().parent_path() / "DOOR";
  ASSERT_NE(twin, place.door());
  fs::create_directory(twin);
  for (const fs::directory_entry& file : fs::directory_iterator(place.door()))
    if (file.is_regular_file() && file.path().filename() != "BBS.DAT" &&
        file.path().filename() != "listdoor")
      fs::copy_file(file.path(), twin / file.path().filename());
  place.folders().WriteFile(twin / "BBS.DAT", RecordOf(twins));
  const Board added = NewBoard("Added Board");

  FaultRun run(place, {});
  Visit visit(&run, AddBoardSteps(place.layout(), own, added));
  WalkTogether({&visit});
  EXPECT_EQ(visit.seen, visit.steps.size()) << visit.missing;
  Stop(run);
  EXPECT_EQ(BoardsIn(place.List()), AfterAdding(own, added));
  EXPECT_EQ(BoardsIn(twin / "BBS.DAT"), twins);
}

// --- FIFOs, terminals and devices among the door's files ---

// Each of these made the door wait for ever (a FIFO or a terminal in the
// open or the read) or read without end (a device). A screen that is not a
// regular file is skipped like a missing one; BBS.DAT is the run-time error
// stop with code 5, at once; the control file and the credits file, which
// the door cannot do without, give the stop of a missing one. Each refusal
// leaves its line in the log with the file's path and why.
TEST(SpecialFiles, AreRefusedWithoutHanging) {
  enum class Kind { kFifo, kZero, kTerminal };
  enum class Expect { kListRefused, kMissingStop, kScreenSkipped };
  struct Case {
    const char* what;
    const char* name;
    Kind kind;
    Expect expect;
    const char* stop = "";  // kMissingStop: the message shown and logged
  };
  using enum Kind;
  using enum Expect;
  const Case cases[] = {
      {.what = "BBS.DAT a FIFO", .name = "BBS.DAT", .kind = kFifo,
       .expect = kListRefused},
      {.what = "BBS.DAT a link to /dev/zero", .name = "BBS.DAT",
       .kind = kZero, .expect = kListRefused},
      {.what = "BBS.DAT a link to a terminal", .name = "BBS.DAT",
       .kind = kTerminal, .expect = kListRefused},
      {.what = "the control file a FIFO", .name = "TAV!LIST.CTL",
       .kind = kFifo, .expect = kMissingStop, .stop = "CTL File Not Found!"},
      {.what = "the credits file a link to a terminal", .name = "TAV!LIST.DAT",
       .kind = kTerminal, .expect = kMissingStop,
       .stop = "DataFile Not Found "},
      {.what = "the list screen a FIFO", .name = "TAV!BBS.ANS", .kind = kFifo,
       .expect = kScreenSkipped},
      {.what = "the list screen a link to /dev/zero", .name = "TAV!BBS.ANS",
       .kind = kZero, .expect = kScreenSkipped},
      {.what = "the list screen a link to a terminal", .name = "TAV!BBS.ANS",
       .kind = kTerminal, .expect = kScreenSkipped},
  };
  const std::vector<Board> boards = BoardsNamed("Old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place;
    Pty spare;
    if (c.expect != Expect::kListRefused)
      place.WriteList(RecordOf(boards), 0644);
    fs::path file = place.door() / c.name;
    fs::remove(file);
    switch (c.kind) {
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
        break;
      case Kind::kZero:
        fs::create_symlink("/dev/zero", file);
        break;
      case Kind::kTerminal:
        fs::create_symlink(spare.slavePath(), file);
        break;
    }
    FaultRun run(place, {});
    std::string ended;
    switch (c.expect) {
      case Expect::kListRefused:
      case Expect::kMissingStop: {
        std::optional<Ending> ending = run.End(kNoHang);
        ASSERT_TRUE(ending) << "the door did not end within a second";
        const bool list = c.expect == Expect::kListRefused;
        EXPECT_EQ(ending->Describe(), ExitedWith(list ? kAccessDenied : 0));
        const std::string shown =
            list ? DeniedListReport(place.DosListName())
                 : std::string("\xFE ") + c.stop;
        EXPECT_NE(run.ConsoleOutput().find(shown), std::string::npos)
            << run.ConsoleOutput();
        ended = list ? "exit 5: " + ReportOnConsole(run) + kNotRegularReason +
                           ": " + LinuxName(place, c.name)
                     : std::string("exit 0: \xE2\x96\xA0 ") + c.stop;
        break;
      }
      case Expect::kScreenSkipped: {
        std::string differences;
        EXPECT_TRUE(run.WaitToSee(
            e2e::MenuScreen(place.layout(), boards, e2e::kQuitItem),
            &differences, Millis{3000}))
            << differences;
        Stop(run);
        ended = kCtrlCEntry;
        break;
      }
    }
    const std::string refusal =
        "refused: " + LinuxName(place, c.name) + kNotRegularReason;
    std::vector<std::string> entries = {refusal, ended};
    // Without its control file the door says where it looked.
    if (std::string(c.name) == "TAV!LIST.CTL")
      entries.insert(entries.begin() + 1,
                     "looked for " + LinuxName(place, c.name) +
                         kNotRegularReason +
                         "; --dir=DIR names another door directory");
    EXPECT_EQ(LogEntries(place), entries);
  }
}

// The add form's screen a FIFO: the caller goes into the add form thirty
// times and gives up each time. The screen is refused at every trip, but
// the log holds its refusal once: a caller's keys cannot grow the log.
TEST(SpecialFiles, ARefusedFileIsLoggedOncePerVisit) {
  constexpr int kTrips = 30;
  DoorPlace place;
  const std::vector<Board> boards = BoardsNamed("Old");
  place.WriteList(RecordOf(boards), 0644);
  const fs::path screen = place.door() / "TAV!ADD.ANS";
  fs::remove(screen);
  ASSERT_EQ(mkfifo(screen.c_str(), 0666), 0);
  FaultRun run(place, {});
  const Layout& layout = place.layout();
  e2e::FormField emptyName = e2e::FormFields(layout, boards.front()).front();
  emptyName.text.clear();
  std::vector<Step> steps = {
      {"", e2e::MenuScreen(layout, boards, e2e::kQuitItem), "the menu"}};
  for (int trip = 1; trip <= kTrips; ++trip) {
    const std::string n = " " + std::to_string(trip);
    steps.push_back({"\x1b[C\x1b[C\r", e2e::AddForm(layout, {}, emptyName),
                     "the add form" + n});
    // Enter on the empty name asks the question, without the wait of a
    // lone Escape.
    steps.push_back(
        {"\r", e2e::GiveUpQuestion(layout), "the give-up question" + n});
    steps.push_back({"Y", e2e::MenuScreen(layout, boards, e2e::kQuitItem),
                     "the menu after trip" + n});
  }
  Visit visit(&run, steps);
  WalkTogether({&visit});
  EXPECT_EQ(visit.seen, visit.steps.size()) << visit.missing;
  Stop(run);
  EXPECT_EQ(LogEntries(place),
            (std::vector<std::string>{"refused: " +
                                          LinuxName(place, "TAV!ADD.ANS") +
                                          kNotRegularReason,
                                      kCtrlCEntry}));
}

// --- the caller's port ---

// A port the door cannot open, as a sysop's first hour on a fresh machine
// meets it: the device is root's and the door runs as a user of the BBS,
// or the node's COM1 link leads nowhere. The door used to end with a lost
// carrier. Now the console and the log name the port, the device and the
// system's reason, the exit code is the open's, and the caller's line gets
// nothing: the COM1 of the node's directory is the one the door tries, so
// the caller's terminal linked in the door directory stays untouched.
TEST(CallerPort, APortThatCannotBeOpenedIsSaidAsSuch) {
  REQUIRE_USER(visitor, "listdoor-t2");
  struct Case {
    const char* what;
    bool rootsDevice;  // else a link to a device that is not there
    std::string reason;
    std::string ending;
  };
  const Case cases[] = {
      {"a device only root may open", true, "Permission denied",
       "exit code 5"},
      {"a COM1 link that leads nowhere", false, "No such file or directory",
       "exit code 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorPlace place;
    Pty device;
    const std::string target =
        c.rootsDevice ? device.slavePath() : "/dev/listdoor-no-such-device";
    const fs::path com1 = place.folders().node() / "COM1";
    fs::create_symlink(target, com1);
    OpenToUsers(place, *visitor);
    if (c.rootsDevice) {
      Own(target, 0, 0);
      Mode(target, 0600);
    }
    Own(place.door(), 0, GroupId());
    Mode(place.door(), 02775);

    FaultRun run(place, {}, visitor->RunAs(), visitor->uid);
    std::optional<Ending> ending = run.End();
    ASSERT_TRUE(ending) << "the door did not end";
    EXPECT_EQ(ending->Describe(), c.ending);
    const std::string message =
        "CANNOT OPEN COM1 (./COM1 -> " + target + "): " + c.reason;
    EXPECT_EQ(run.ConsoleOutput(),
              "\x1b[40m\x1b[2J\xFE " + message + "\a\r\n");
    EXPECT_EQ(run.ConsoleOutput().find("CARRIER LOST"), std::string::npos);
    EXPECT_EQ(run.CallerOutput(), "");
    EXPECT_EQ(LogEntries(place),
              std::vector<std::string>{"exit " + ending->Describe().substr(10) +
                                       ": \xE2\x96\xA0 " + message});
  }
}

// --- no /proc ---

// In a chroot without /proc the door found no control file. Here the door
// runs in a mount namespace of its own with an empty /proc; it finds its
// files from the path it was started by.
// AddressSanitizer's runtime reads /proc/self/maps before main, so a door
// built with it cannot start without /proc at all.
constexpr bool kDoorNeedsProc = testkit::kAddressSanitizer;

TEST(NoProc, DoorFindsItsFilesFromThePathItWasStartedBy) {
  if (geteuid() != 0) GTEST_SKIP() << "an empty /proc needs root";
  if (kDoorNeedsProc)
    GTEST_SKIP() << "the sanitized door's runtime needs /proc itself";
  if (std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace to be had here";
  DoorPlace place;
  const std::vector<Board> boards = BoardsNamed("Old");
  place.WriteList(RecordOf(boards), 0644);
  const Board added = NewBoard("Added Board");
  FaultRun run(place, {},
               {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                "mount -t tmpfs none /proc && exec \"$0\" \"$@\""});
  Visit visit(&run, AddBoardSteps(place.layout(), boards, added));
  WalkTogether({&visit});
  EXPECT_EQ(visit.seen, visit.steps.size()) << visit.missing;
  EXPECT_EQ(run.ConsoleOutput().find("CTL File Not Found"), std::string::npos);
  Stop(run);
  EXPECT_EQ(BoardsIn(place.List()), AfterAdding(boards, added));
}

}  // namespace
}  // namespace faults
