// The door's own options on the built binary: --help, --version and a
// command line the door cannot read are answered before anything else
// happens. The sysop's terminal keeps its settings, no file appears in the
// door directory, and the answer goes to the stream a script reads.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/built_door_run.h"
#include "testkit/process.h"
#include "testkit/pty.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A pipe whose reading end the test drains after the program has ended
// (the answers are a few hundred bytes, far below a pipe's capacity).
class Capture {
 public:
  Capture() {
    if (pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Capture() {
    CloseWriteEnd();
    close(ends_[0]);
  }
  int writeEnd() const { return ends_[1]; }
  void CloseWriteEnd() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  std::string Drain() {
    CloseWriteEnd();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int ends_[2] = {-1, -1};
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::string ending;
  std::string outStart;  // what standard output begins with
  std::string errStart;  // what standard error begins with
};

const Case kCases[] = {
    {"help", {"--help"}, "exit code 0", "Usage: listdoor [OPTION]...", ""},
    {"help before a node", {"--help", "1"}, "exit code 0", "Usage: listdoor", ""},
    {"version", {"--version"}, "exit code 0", "listdoor 1.", ""},
    // A first argument beginning with "--" used to give a local run.
    {"unknown option", {"--local"}, "exit code 2", "",
     "listdoor: unknown option '--local'\nUsage: listdoor"},
    {"a bogus option before a node", {"--bogus", "1"}, "exit code 2", "",
     "listdoor: unknown option '--bogus'\nUsage: listdoor"},
    // One dash and a letter used to give a local run in the binary's own
    // directory.
    {"help asked with one dash", {"-h"}, "exit code 2", "",
     "listdoor: unknown option '-h' (the door's options begin with '--')\n"
     "Usage: listdoor"},
    {"a door directory given with one dash", {"-dir=/srv/list", "1"},
     "exit code 2", "",
     "listdoor: unknown option '-dir=/srv/list' (the door's options begin "
     "with '--')\nUsage: listdoor"},
    {"malformed idle limit", {"--idle=soon", "!"}, "exit code 2", "",
     "listdoor: "},
    {"door32 without its file", {"--door32", "!"}, "exit code 2", "",
     "listdoor: "},
    {"no telnet without a DOOR32.SYS", {"--no-telnet", "1"}, "exit code 2", "",
     "listdoor: option '--no-telnet' needs --door32=FILE\nUsage: listdoor"},
    {"a door directory that is not there", {"--dir=/nonexistent/list", "!"},
     "exit code 2", "",
     "listdoor: option '--dir=/nonexistent/list': No such file or directory\n"},
    {"a door directory that is a file", {"--dir=/dev/null", "1"},
     "exit code 2", "", "listdoor: option '--dir=/dev/null': Not a directory\n"},
    // A local run's caller sits at the console the option gives up.
    {"no console for a local run", {"--no-console", "!"}, "exit code 2", "",
     "listdoor: option '--no-console' cannot serve a local run ('!'), whose "
     "caller is at the console\n"},
};

TEST(DoorOptions, AreAnsweredBeforeAnythingElseHappens) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::DoorFolders folders(LISTDOOR_PATH);
    testkit::Pty console;
    termios before = testkit::SysopSettings(console);
    console.SetSettings(before);
    Capture out, err;
    testkit::StandardFiles standard;
    standard.fd[1] = out.writeEnd();
    standard.fd[2] = err.writeEnd();
    std::vector<std::string> command{folders.program().string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    testkit::Process door(command, folders.node(), console, standard);
    out.CloseWriteEnd();
    err.CloseWriteEnd();
    std::optional<testkit::Ending> ending = door.WaitForEnd({&console});
    ASSERT_TRUE(ending.has_value()) << "the door did not end";
    EXPECT_EQ(ending->Describe(), c.ending);
    std::string stdoutText = out.Drain();
    std::string stderrText = err.Drain();
    EXPECT_THAT(stdoutText, StartsWith(c.outStart));
    if (c.outStart.empty()) {
      EXPECT_EQ(stdoutText, "");
    }
    EXPECT_THAT(stderrText, StartsWith(c.errStart));
    if (c.errStart.empty()) {
      EXPECT_EQ(stderrText, "");
    } else {
      // An error names the option on its own first line, then the usage.
      EXPECT_THAT(stderrText, HasSubstr("\nUsage: listdoor"));
    }
    EXPECT_TRUE(testkit::SameBytes(console.Settings(), before))
        << testkit::DescribeDifference(before, console.Settings());
    EXPECT_EQ(console.ReadToEnd(testkit::Millis(50)), "");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folders.door()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{folders.program().filename()});
  }
}

}  // namespace
