// The errno table and the DOS names of LinuxFiles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/linux_files.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using testing_support::ScratchDir;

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

}  // namespace
}  // namespace platform
