// The scratch directory's folders left behind by a process that ended
// without its destructors, as a test killed at its timeout does.
#include "testkit/scratch_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testkit {
namespace {

namespace fs = std::filesystem;

// A stem of this test process alone, so that parallel runs never meet.
std::string OwnStem() { return "scratch-sweep-" + std::to_string(getpid()); }

// A child process that makes a scratch directory of the stem, reports its
// name and then waits for the word to end, which it does with _exit: no
// destructor runs, the folder stays, as when a test is killed.
class Leaver {
 public:
  explicit Leaver(const std::string& stem) {
    int report[2], release[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      auto* dir = new ScratchDir(stem);
      std::string line = dir->path() + "\n";
      if (write(report[1], line.data(), line.size()) < 0) _exit(2);
      char byte;
      while (read(release[0], &byte, 1) < 0) {
      }
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    release_ = release[1];
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(report[0]);
  }
  ~Leaver() { End(); }

  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }

  // Lets the child end and reaps it: from then on no process has its
  // number.
  void End() {
    if (release_ < 0) return;
    close(release_);
    release_ = -1;
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  std::string path_;
};

TEST(ScratchDir, AFolderOfAnEndedProcessGoesWhenTheNextOfItsStemIsMade) {
  std::string stem = OwnStem();
  Leaver leaver(stem);
  ASSERT_FALSE(leaver.path().empty());
  ASSERT_TRUE(fs::is_directory(leaver.path()));

  {
    ScratchDir whileItRuns(stem);
    EXPECT_TRUE(fs::is_directory(leaver.path()))
        << "the folder of a process that still runs was removed";
  }
  leaver.End();
  EXPECT_TRUE(fs::is_directory(leaver.path()));

  ScratchDir next(stem);
  EXPECT_FALSE(fs::exists(leaver.path()))
      << "the folder of an ended process stayed: " << leaver.path();
  EXPECT_TRUE(fs::is_directory(next.path()));
}

// Names that only look like a scratch folder of the stem, and a folder of
// another stem, are never touched.
TEST(ScratchDir, OnlyFoldersOfTheStemWithAnEndedProcessAreRemoved) {
  std::string stem = OwnStem() + "-names";
  std::string other = OwnStem() + "-other";
  Leaver leaver(other);
  leaver.End();
  // A number no process has now: every name below would go with it, were
  // it of the right form.
  std::string ended = std::to_string(leaver.pid());

  fs::path base = fs::temp_directory_path();
  const std::vector<std::string> kept = {
      stem + ".abcdef",                     // no process number
      stem + ".x" + ended + ".abcdef",      // not a number
      stem + "." + ended + ".abc",          // not six characters after it
      stem + "x." + ended + ".abcdef",      // a stem that begins the same way
      "prefix-" + stem + "." + ended + ".abcdef",
  };
  for (const std::string& name : kept) fs::create_directory(base / name);
  // A plain file of the form is not a scratch folder.
  std::string file = stem + "." + ended + ".fileXX";
  { std::ofstream(base / file) << "kept"; }

  ScratchDir made(stem);
  ScratchDir madeOther(other);
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::is_directory(base / name)) << name;
    fs::remove_all(base / name);
  }
  EXPECT_TRUE(fs::is_regular_file(base / file));
  fs::remove(base / file);
  EXPECT_FALSE(fs::exists(leaver.path()))
      << "a folder of an ended process of the other stem stayed";
}

}  // namespace
}  // namespace testkit
