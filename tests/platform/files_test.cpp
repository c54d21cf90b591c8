// The errno table, the DOS names of LinuxFiles, and the files that several
// copies of the door share: a complete create, the lock that follows a
// replaced file, and a replace that never leaves a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/files.h"
#include "testkit/scratch_dir.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using testing_support::Eventually;
using testkit::ScratchDir;

struct ErrnoCase {
  int err;
  FileOperation operation;
  ErrorCode code;
};

TEST(DosErrorFor, MapsErrnoByOperation) {
  const ErrnoCase cases[] = {
      {ENOENT, FileOperation::kOpen, kFileNotFound},
      {ENOTDIR, FileOperation::kOpen, kPathNotFound},
      {EMFILE, FileOperation::kOpen, kTooManyOpenFiles},
      {ENFILE, FileOperation::kCreate, kTooManyOpenFiles},
      {EACCES, FileOperation::kOpen, kAccessDenied},
      {EPERM, FileOperation::kCreate, kAccessDenied},
      {EROFS, FileOperation::kCreate, kAccessDenied},
      {EISDIR, FileOperation::kOpen, kAccessDenied},
      {ETXTBSY, FileOperation::kOpen, kAccessDenied},
      {ENOSPC, FileOperation::kWrite, kDiskWriteError},
      {EDQUOT, FileOperation::kWrite, kDiskWriteError},
      {ENOSPC, FileOperation::kClose, kDiskWriteError},
      // A failed read or write of a record.
      {EIO, FileOperation::kRead, kDiskReadError},
      {EIO, FileOperation::kWrite, kDiskWriteError},
      {EPIPE, FileOperation::kWrite, kDiskWriteError},
      // Anything else: the read fault and the write fault.
      {EIO, FileOperation::kOpen, kReadFault},
      {EIO, FileOperation::kOther, kReadFault},
      {EIO, FileOperation::kCreate, kWriteFault},
      {EIO, FileOperation::kClose, kWriteFault},
  };
  for (const ErrnoCase& c : cases)
    EXPECT_EQ(DosErrorFor(c.err, c.operation), c.code)
        << "errno " << c.err << " operation " << static_cast<int>(c.operation);
}

class LinuxFilesTest : public testing::Test {
 protected:
  ScratchDir dir;
  LinuxFiles files{dir.path()};

  ErrorCode OpenToRead(std::string_view dosName, std::string* contents) {
    Files::Handle handle = -1;
    ErrorCode result = files.Open(dosName, Files::Access::kRead, &handle);
    if (result != kOk) return result;
    char block[256];
    std::size_t got = 0;
    files.Read(handle, block, sizeof block, &got);
    contents->assign(block, got);
    return files.Close(handle);
  }
};

TEST_F(LinuxFilesTest, FindsNamesWithoutRegardToCase) {
  std::filesystem::create_directory(dir / "sub");
  dir.Write("dorinfo1.def", "lower");
  dir.Write("sub/bbs.dat", "nested");
  struct {
    const char* dosName;
    const char* contents;
  } cases[] = {
      {"DORINFO1.DEF", "lower"},
      {"DorInfo1.Def", "lower"},
      {"SUB\\BBS.DAT", "nested"},
      {"sub\\BBS.dat", "nested"},
  };
  for (const auto& c : cases) {
    std::string contents;
    EXPECT_EQ(OpenToRead(c.dosName, &contents), kOk) << c.dosName;
    EXPECT_EQ(contents, c.contents) << c.dosName;
  }
}

TEST_F(LinuxFilesTest, PrefersTheExactName) {
  dir.Write("a.txt", "lower");
  dir.Write("A.TXT", "upper");
  std::string contents;
  ASSERT_EQ(OpenToRead("A.TXT", &contents), kOk);
  EXPECT_EQ(contents, "upper");
  ASSERT_EQ(OpenToRead("a.txt", &contents), kOk);
  EXPECT_EQ(contents, "lower");
}

TEST_F(LinuxFilesTest, TakesAbsoluteDosNames) {
  dir.Write("tav!list.ctl", "control");
  std::string dosName = dir.path() + "/TAV!LIST.CTL";
  for (char& c : dosName)
    if (c == '/') c = '\\';
  std::string contents;
  ASSERT_EQ(OpenToRead(dosName, &contents), kOk);
  EXPECT_EQ(contents, "control");
}

TEST_F(LinuxFilesTest, ReportsMissingFilesAndDirectories) {
  dir.Write("plain", "");
  std::string contents;
  EXPECT_EQ(OpenToRead("MISSING.DAT", &contents), kFileNotFound);
  EXPECT_EQ(OpenToRead("NODIR\\BBS.DAT", &contents), kPathNotFound);
  EXPECT_EQ(OpenToRead("PLAIN\\BBS.DAT", &contents), kPathNotFound);
  Files::Handle handle = -1;
  EXPECT_EQ(files.Create("NODIR\\NEW.DAT", &handle), kPathNotFound);
}

// The door opens its files in one directory again and again: a directory
// that goes away or is renamed between two opens is looked up afresh.
TEST_F(LinuxFilesTest, FollowsADirectoryChangedBetweenOpens) {
  std::filesystem::create_directory(dir / "door");
  dir.Write("door/tav!list.ctl", "first");
  std::string contents;
  ASSERT_EQ(OpenToRead("DOOR\\TAV!LIST.CTL", &contents), kOk);
  EXPECT_EQ(contents, "first");

  std::filesystem::rename(dir / "door", dir / "elsewhere");
  EXPECT_EQ(OpenToRead("DOOR\\TAV!LIST.CTL", &contents), kPathNotFound);

  std::filesystem::create_directory(dir / "Door");
  dir.Write("Door/TAV!List.Ctl", "second");
  ASSERT_EQ(OpenToRead("DOOR\\TAV!LIST.CTL", &contents), kOk);
  EXPECT_EQ(contents, "second");
  EXPECT_EQ(OpenToRead("ELSEWHERE\\TAV!LIST.CTL", &contents), kOk);
  EXPECT_EQ(contents, "first");
}

TEST_F(LinuxFilesTest, CreatedFileKeepsItsNameAsGiven) {
  Files::Handle handle = -1;
  ASSERT_EQ(files.Create("NewList.Dat", &handle), kOk);
  std::size_t put = 0;
  EXPECT_EQ(files.Write(handle, "abc", 3, &put), kOk);
  EXPECT_EQ(files.Close(handle), kOk);
  EXPECT_TRUE(std::filesystem::exists(dir / "NewList.Dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "NEWLIST.DAT"));
  // An existing file in another case is the one created over.
  ASSERT_EQ(files.Create("NEWLIST.DAT", &handle), kOk);
  EXPECT_EQ(files.Close(handle), kOk);
  EXPECT_EQ(std::filesystem::file_size(dir / "NewList.Dat"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "NEWLIST.DAT"));
}

TEST_F(LinuxFilesTest, OpenedFilesAreCloseOnExec) {
  dir.Write("bbs.dat", "x");
  Files::Handle handle = -1;
  ASSERT_EQ(files.Open("BBS.DAT", Files::Access::kReadWrite, &handle), kOk);
  EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  files.Close(handle);
}

std::set<std::string> EntriesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(LinuxFilesTest, CompleteCreateNeverReplacesAFile) {
  ASSERT_EQ(files.CreateComplete("BBS.DAT", "first", 5), kOk);
  EXPECT_EQ(files.CreateComplete("bbs.dat", "second", 6), kFileExists);
  EXPECT_EQ(Contents(dir / "BBS.DAT"), "first");
  EXPECT_EQ(EntriesIn(dir.path()), std::set<std::string>{"BBS.DAT"});
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(dir / "BBS.DAT").permissions(),
            static_cast<std::filesystem::perms>(0666 & ~mask));
}

TEST_F(LinuxFilesTest, ReplaceKeepsTheTailThePermissionsAndTheLink) {
  // The sysop keeps the list elsewhere and links it into the door's folder.
  std::filesystem::create_directory(dir / "shared");
  dir.Write("shared/list.dat", "OLD-RECORD and the bytes after it");
  chmod((dir / "shared/list.dat").c_str(), 0640);
  std::filesystem::create_symlink("shared/list.dat", dir / "BBS.DAT");

  Files::Handle handle = -1;
  ASSERT_EQ(files.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                             Files::Lock::kExclusive, &handle),
            kOk);
  ASSERT_EQ(files.ReplaceStart(handle, "BBS.DAT", "new-record", 10), kOk);
  // The handle still reads the file it locked, the old one.
  char first[10];
  ASSERT_EQ(pread(handle, first, sizeof first, 0), 10);
  EXPECT_EQ(std::string(first, 10), "OLD-RECORD");
  EXPECT_EQ(files.Close(handle), kOk);

  EXPECT_TRUE(std::filesystem::is_symlink(dir / "BBS.DAT"));
  EXPECT_EQ(Contents(dir / "shared/list.dat"),
            "new-record and the bytes after it");
  EXPECT_EQ(std::filesystem::status(dir / "shared/list.dat").permissions(),
            static_cast<std::filesystem::perms>(0640));
  EXPECT_EQ(EntriesIn(dir / "shared"), std::set<std::string>{"list.dat"});
}

// Saves 100 new bytes over BBS.DAT in a child process whose file size
// limit is 50 bytes (the full disk), and gives what judge makes of the
// save's answer as the child's exit status; 1 when the list did not open.
int ExitOfASaveOnAFullDisk(LinuxFiles& files,
                           const std::function<int(ErrorCode)>& judge) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {50, 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    Files::Handle handle = -1;
    if (files.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                         Files::Lock::kExclusive, &handle) != kOk)
      _exit(1);
    const std::string fresh(100, 'n');
    _exit(judge(
        files.ReplaceStart(handle, "BBS.DAT", fresh.data(), fresh.size())));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A full disk while the new contents are written: the failure is reported
// and the old file is there as it was, with no temporary left behind. The
// file size limit of a child process stands in for the full disk.
TEST_F(LinuxFilesTest, ReplaceOnAFullDiskLeavesTheOldFile) {
  const std::string old(100, 'o');
  dir.Write("BBS.DAT", old);
  EXPECT_EQ(ExitOfASaveOnAFullDisk(files, [](ErrorCode code) { return code; }),
            kDiskWriteError);
  EXPECT_EQ(Contents(dir / "BBS.DAT"), old);
  EXPECT_EQ(EntriesIn(dir.path()), std::set<std::string>{"BBS.DAT"});
}

// What the system said of the last call that failed, for the log of the
// run-time error stop: the code, the system's words and the real path (the
// name as found on disk, or where the door looked for a missing one).
TEST_F(LinuxFilesTest, TellsWhatTheSystemSaidOfTheLastFailure) {
  std::filesystem::create_directory(dir / "bbs.dat");
  ASSERT_EQ(mkfifo((dir / "FIFO.ANS").c_str(), 0644), 0);
  dir.Write("REAL.ANS", "art");
  struct Case {
    const char* dosName;
    ErrorCode code;
    std::string systemText;
    std::string path;  // inside the scratch directory
  };
  const Case cases[] = {
      {"BBS.DAT", kAccessDenied, "Is a directory", "bbs.dat"},
      {"MISSING.DAT", kFileNotFound, "No such file or directory",
       "MISSING.DAT"},
      {"NODIR\\BBS.DAT", kPathNotFound, "No such file or directory",
       "NODIR/BBS.DAT"},
      {"FIFO.ANS", kAccessDenied,
       "not a regular file (a FIFO, a terminal or a device)", "FIFO.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    Files::Handle handle = -1;
    EXPECT_EQ(files.Open(c.dosName, Files::Access::kReadWrite, &handle),
              c.code);
    std::optional<Files::Failure> failure = files.LastFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(failure->systemText, c.systemText);
    EXPECT_EQ(failure->path, dir / c.path);
    // A call that succeeds leaves no failure behind.
    ASSERT_EQ(files.Open("REAL.ANS", Files::Access::kRead, &handle), kOk);
    EXPECT_FALSE(files.LastFailure().has_value());
    EXPECT_EQ(files.Close(handle), kOk);
  }
}

// A save over the file-size limit fails in the new file beside BBS.DAT,
// which has no name of its own: the failure names the list.
TEST_F(LinuxFilesTest, AFailedSaveNamesTheList) {
  dir.Write("BBS.DAT", std::string(100, 'o'));
  auto failureNamesTheList = [&](ErrorCode code) {
    std::optional<Files::Failure> failure = files.LastFailure();
    bool named = code == kDiskWriteError && failure &&
                 failure->code == kDiskWriteError &&
                 failure->systemText == "File too large" &&
                 failure->path == dir / "BBS.DAT";
    return named ? 0 : 2;
  };
  EXPECT_EQ(ExitOfASaveOnAFullDisk(files, failureNamesTheList), 0);
}

// Whether a lock request on the file is waiting, as /proc/locks shows it.
bool LockWaiterOn(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  std::string inode = ":" + std::to_string(info.st_ino) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

TEST_F(LinuxFilesTest, WaiterForALockFollowsAReplacedFile) {
  dir.Write("BBS.DAT", "old");
  Files::Handle saver = -1;
  ASSERT_EQ(files.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                             Files::Lock::kExclusive, &saver),
            kOk);
  Files::Handle waiter = -1;
  ErrorCode waited = -1;
  std::thread other([&] {
    waited = files.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                              Files::Lock::kExclusive, &waiter);
  });
  EXPECT_TRUE(Eventually([&] { return LockWaiterOn(dir / "BBS.DAT"); }));
  ASSERT_EQ(files.ReplaceStart(saver, "BBS.DAT", "new", 3), kOk);
  EXPECT_EQ(files.Close(saver), kOk);
  other.join();

  ASSERT_EQ(waited, kOk);
  struct stat held, named;
  ASSERT_EQ(fstat(waiter, &held), 0);
  ASSERT_EQ(stat((dir / "BBS.DAT").c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino) << "the waiter locked the old file";
  char contents[3];
  EXPECT_EQ(pread(waiter, contents, 3, 0), 3);
  EXPECT_EQ(std::string(contents, 3), "new");
  files.Close(waiter);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// --- the door's files are regular files, and links in a shared directory ---

// A FIFO, a terminal or a device as one of the door's files: the open
// answers at once (a FIFO would wait there for a writer for ever) with
// access denied, and says why.
TEST_F(LinuxFilesTest, RefusesAnythingButARegularFileWithoutBlocking) {
  ASSERT_EQ(mkfifo((dir / "FIFO.ANS").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "ZERO.ANS");
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::filesystem::create_symlink(ptsname(master), dir / "TTY.ANS");
  for (const char* name : {"FIFO.ANS", "ZERO.ANS", "TTY.ANS"}) {
    for (Files::Access access :
         {Files::Access::kRead, Files::Access::kReadWrite}) {
      SCOPED_TRACE(name);
      Files::Handle handle = -1;
      EXPECT_EQ(files.Open(name, access, &handle), kAccessDenied);
      EXPECT_EQ(files.LastRefusal(), LinuxFiles::Refusal::kNotRegularFile);
    }
  }
  // A regular file opened so reads as any other.
  dir.Write("REAL.ANS", "art");
  Files::Handle handle = -1;
  ASSERT_EQ(files.Open("REAL.ANS", Files::Access::kRead, &handle), kOk);
  char bytes[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(files.Read(handle, bytes, sizeof bytes, &got), kOk);
  EXPECT_EQ(std::string(bytes, got), "art");
  EXPECT_EQ(files.LastRefusal(), LinuxFiles::Refusal::kNone);
  files.Close(handle);
  close(master);
}

// Whose link is followed, in a directory that others may write and in one
// only its owner may. The tests run as root: the links are given to other
// user ids with lchown, the directory keeps root as its owner.
TEST_F(LinuxFilesTest, FollowsALinkInASharedDirectoryOnlyForItsOwnerOrTheUser) {
  constexpr uid_t kOtherUser = 4242;
  struct Case {
    const char* what;
    mode_t directoryMode;
    uid_t linkOwner;
    ErrorCode expected;
  };
  const uid_t self = geteuid();
  const Case cases[] = {
      {"another user's link, directory group-writable", 02775, kOtherUser,
       kAccessDenied},
      {"another user's link, directory world-writable", 0777, kOtherUser,
       kAccessDenied},
      {"another user's link, sticky world-writable", 01777, kOtherUser,
       kAccessDenied},
      {"the sysop's link (the directory's owner)", 02775, self, kOk},
      {"another user's link, only the owner writes", 0755, kOtherUser, kOk},
  };
  if (self != 0) GTEST_SKIP() << "giving a link to another user needs root";
  dir.Write("private.dat", "PRIVATE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir door;
    std::filesystem::create_symlink(dir / "private.dat", door / "BBS.DAT");
    ASSERT_EQ(lchown((door / "BBS.DAT").c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(chmod(door.path().c_str(), c.directoryMode), 0);
    LinuxFiles shared(door.path());
    Files::Handle handle = -1;
    ASSERT_EQ(shared.Open("BBS.DAT", Files::Access::kReadWrite, &handle),
              c.expected);
    if (c.expected == kOk) {
      char got[7] = {};
      EXPECT_EQ(read(handle, got, sizeof got), 7);
      shared.Close(handle);
    } else {
      EXPECT_EQ(shared.LastRefusal(), LinuxFiles::Refusal::kForeignLink);
    }
    chmod(door.path().c_str(), 0755);
  }
}

// The two ways of saving: a list with a second name (another door
// directory's BBS.DAT) is written in place, so that both names show the new
// list; a list with one name in a writable directory is replaced. Either
// way the tail stays and no new copy is left.
// Between the lock and the save, someone who may write the door directory
// puts a link to another file at the list's name: the save never follows
// it. The record goes into the file the lock holds; the other file stays
// as it was.
TEST_F(LinuxFilesTest, LinkPlantedAfterTheLockIsNotFollowedBySave) {
  ScratchDir door;
  ScratchDir elsewhere;
  door.Write("BBS.DAT", "OLD-RECORD and the tail");
  elsewhere.Write("private", "PRIVATE-FILE of another user");
  LinuxFiles doorFiles(door.path());
  Files::Handle handle = -1;
  ASSERT_EQ(doorFiles.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                                 Files::Lock::kExclusive, &handle),
            kOk);
  std::filesystem::rename(door / "BBS.DAT", door / "moved");
  std::filesystem::create_symlink(elsewhere / "private", door / "BBS.DAT");
  ASSERT_EQ(doorFiles.ReplaceStart(handle, "BBS.DAT", "new-record", 10), kOk);
  doorFiles.Close(handle);
  EXPECT_EQ(Contents(elsewhere / "private"), "PRIVATE-FILE of another user");
  EXPECT_EQ(Contents(door / "moved"), "new-record and the tail");
  EXPECT_TRUE(std::filesystem::is_symlink(door / "BBS.DAT"));
}

TEST_F(LinuxFilesTest, HardLinkedListIsWrittenInPlaceForBothNames) {
  struct Case {
    const char* what;
    bool secondName;
    bool sameFileAfter;  // in place: the file the handle holds
  };
  const Case cases[] = {
      {"a second name in another door directory", true, true},
      {"a single name in a writable directory", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir door;
    ScratchDir other;
    door.Write("BBS.DAT", "OLD-RECORD and the tail");
    if (c.secondName) {
      ASSERT_EQ(link((door / "BBS.DAT").c_str(), (other / "BBS.DAT").c_str()),
                0);
    }
    LinuxFiles doorFiles(door.path());
    Files::Handle handle = -1;
    ASSERT_EQ(doorFiles.OpenLocked("BBS.DAT", Files::Access::kReadWrite,
                                   Files::Lock::kExclusive, &handle),
              kOk);
    ASSERT_EQ(doorFiles.ReplaceStart(handle, "BBS.DAT", "new-record", 10), kOk);
    char first[10];
    ASSERT_EQ(pread(handle, first, sizeof first, 0), 10);
    EXPECT_EQ(std::string(first, 10) == "new-record", c.sameFileAfter);
    doorFiles.Close(handle);
    EXPECT_EQ(Contents(door / "BBS.DAT"), "new-record and the tail");
    if (c.secondName) {
      EXPECT_EQ(Contents(other / "BBS.DAT"), "new-record and the tail");
      EXPECT_EQ(std::filesystem::hard_link_count(door / "BBS.DAT"), 2u);
    }
    EXPECT_EQ(EntriesIn(door.path()), std::set<std::string>{"BBS.DAT"});
  }
}

// A record that only grows (the list's journal) is made with the
// permissions of the list it records, whatever the umask of the node's
// user, so that every node that may save the list may write it too; begun
// anew, it keeps the permissions it had, the old file under the older
// name and the handle on the new, empty one.
TEST_F(LinuxFilesTest, AGrowingRecordTakesTheListsPermissionsAndKeepsThemAnew) {
  dir.Write("BBS.DAT", std::string(2820, '\0'));
  ASSERT_EQ(chmod((dir / "BBS.DAT").c_str(), 0664), 0);
  Files::Handle list = -1;
  ASSERT_EQ(files.Open("BBS.DAT", Files::Access::kRead, &list), kOk);
  mode_t mask = umask(077);
  Files::Handle record = -1;
  ErrorCode opened = files.OpenAppending("listdoor.journal", list, &record);
  umask(mask);
  ASSERT_EQ(opened, kOk);
  struct stat info;
  ASSERT_EQ(stat((dir / "listdoor.journal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  // Every write goes to the end, wherever the file position stands.
  std::size_t put = 0;
  ASSERT_EQ(files.Write(record, "first\n", 6, &put), kOk);
  ASSERT_EQ(files.Seek(record, 0), kOk);
  ASSERT_EQ(files.Write(record, "second\n", 7, &put), kOk);
  ASSERT_EQ(files.SyncData(record), kOk);
  std::uint64_t size = 0;
  ASSERT_EQ(files.Size(record, &size), kOk);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(dir.Read("listdoor.journal"), "first\nsecond\n");

  ASSERT_EQ(chmod((dir / "listdoor.journal").c_str(), 0640), 0);
  dir.Write("listdoor.journal.1", "an older one\n");
  ASSERT_EQ(files.StartAnew(&record, "listdoor.journal", "listdoor.journal.1"),
            kOk);
  ASSERT_EQ(files.Write(record, "third\n", 6, &put), kOk);
  EXPECT_EQ(dir.Read("listdoor.journal.1"), "first\nsecond\n");
  EXPECT_EQ(dir.Read("listdoor.journal"), "third\n");
  ASSERT_EQ(stat((dir / "listdoor.journal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  files.Close(record);

  // A name that leads elsewhere than the file held is never renamed.
  ASSERT_EQ(files.OpenAppending("listdoor.journal", list, &record), kOk);
  ASSERT_EQ(rename((dir / "listdoor.journal").c_str(),
                   (dir / "moved").c_str()),
            0);
  dir.Write("listdoor.journal", "someone else's\n");
  EXPECT_EQ(files.StartAnew(&record, "listdoor.journal", "listdoor.journal.1"),
            kAccessDenied);
  EXPECT_EQ(dir.Read("listdoor.journal"), "someone else's\n");
  EXPECT_EQ(dir.Read("listdoor.journal.1"), "first\nsecond\n");
  files.Close(record);
  files.Close(list);
}

}  // namespace
}  // namespace platform
