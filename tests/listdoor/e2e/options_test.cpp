// The door's own options on the built binary: --help, --version and a
// command line the door cannot read are answered before anything else
// happens. The sysop's terminal keeps its settings, no file appears in the
// door directory, and the answer goes to the stream a script reads. And
// the installed binary started in the wrong place: a directory without the
// control file gets no log, and the door says where it looked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/built_door_run.h"
#include "testkit/process.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"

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

// The names in a directory.
std::vector<std::string> Entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The installed binary started where no door directory is (its bin/ holds
// no control file): no log is made there; a signed number is still a
// node, so "-3" is a local run and "+2" node 2. When the control file is
// not found the console's message stays as it was, and the door says where
// it looked: in a log the sysop made there, otherwise on standard error,
// unless that is the console's own terminal, which a caller may share.
TEST(NoDoorDirectory, NoLogIsMadeAndTheDoorSaysWhereItLooked) {
  enum class Err { kPipe, kFile, kConsole, kOtherTerminal };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Err err;
    bool logStands;     // the sysop made an empty listdoor.log there
    std::string shown;  // the console's message
    bool told;          // the door says where it looked
  };
  const std::string kCtl = "\xFE CTL File Not Found!";
  const Case cases[] = {
      {"a local run, standard error a pipe", {"!"}, Err::kPipe, false, kCtl,
       true},
      {"a local run, standard error a file", {"!"}, Err::kFile, false, kCtl,
       true},
      {"a local run, standard error the console", {"!"}, Err::kConsole, false,
       kCtl, false},
      {"a local run, standard error another terminal", {"!"},
       Err::kOtherTerminal, false, kCtl, true},
      {"a node with a minus is a local run", {"-3"}, Err::kPipe, false, kCtl,
       true},
      {"a log the sysop made", {"!"}, Err::kPipe, true, kCtl, true},
      // Without the drop file no control file is looked for.
      {"a node with a plus", {"+2"}, Err::kPipe, false,
       "\xFE ERROR READING DORINFO2.DEF\a", false},
      {"no arguments at all: node 1", {}, Err::kPipe, false,
       "\xFE ERROR READING DORINFO1.DEF\a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::DoorFolders folders(LISTDOOR_PATH);
    const fs::path log = folders.door() / "listdoor.log";
    if (c.logStands) folders.WriteFile(log, "");
    testkit::Pty console;
    testkit::Pty other;
    Capture pipe;
    const fs::path errFile = folders.node() / "stderr.txt";
    int fileFd = -1;
    testkit::StandardFiles standard;
    switch (c.err) {
      case Err::kPipe:
        standard.fd[2] = pipe.writeEnd();
        break;
      case Err::kFile:
        fileFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      0600);
        ASSERT_GE(fileFd, 0);
        standard.fd[2] = fileFd;
        break;
      case Err::kConsole:
        break;
      case Err::kOtherTerminal:
        standard.fd[2] = other.slave();
        break;
    }
    std::vector<std::string> command{folders.program().string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    testkit::Process door(command, folders.node(), console, standard);
    pipe.CloseWriteEnd();
    if (fileFd >= 0) close(fileFd);
    if (c.err == Err::kOtherTerminal) other.CloseSlave();
    std::optional<testkit::Ending> ending =
        door.WaitForEnd({&console, &other});
    ASSERT_TRUE(ending.has_value()) << "the door did not end";
    EXPECT_EQ(ending->Describe(), "exit code 0");
    console.ReadToEnd();

    std::string err;
    if (c.err == Err::kPipe) err = pipe.Drain();
    if (c.err == Err::kFile) err = testkit::ReadFile(errFile);
    if (c.err == Err::kOtherTerminal) err = other.ReadToEnd();
    const std::string note = "looked for " +
                             (fs::canonical(folders.door()) / "TAV!LIST.CTL")
                                 .string() +
                             ": No such file or directory; --dir=DIR names "
                             "another door directory";
    // What the console shows is the message alone, in every case.
    EXPECT_THAT(console.output(), HasSubstr(c.shown));
    EXPECT_EQ(console.output().find("looked for"), std::string::npos)
        << console.output();
    std::string told = c.told && !c.logStands ? "listdoor: " + note : "";
    if (c.err == Err::kOtherTerminal && !told.empty()) told += "\r";
    EXPECT_EQ(err, told.empty() ? "" : told + "\n");
    if (c.logStands) {
      std::ifstream in(log);
      std::vector<std::string> entries;
      for (std::string line; std::getline(in, line);)
        entries.push_back(line.substr(line.find(" node - local ") + 14));
      EXPECT_EQ(entries,
                (std::vector<std::string>{
                    note, "exit 0: \xE2\x96\xA0 CTL File Not Found!"}));
      EXPECT_EQ(Entries(folders.door()),
                (std::vector<std::string>{"listdoor", "listdoor.log"}));
    } else {
      EXPECT_EQ(Entries(folders.door()),
                std::vector<std::string>{"listdoor"});
    }
  }
}

}  // namespace
