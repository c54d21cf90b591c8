// The door's log on Linux: the form of a line, whole lines from several
// nodes at once, a log that cannot be written, and a directory that is no
// door directory.
#include "platform/linux/log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/files.h"
#include "testkit/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using LogText = Files::LogText;

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DoorLog, LineIsStampRunAndEntryInUtf8) {
  struct Case {
    const char* name;
    std::int64_t seconds;
    long offset;
    std::string expected;
  };
  const Case cases[] = {
      {"the epoch", 0, 0, "1970-01-01 00:00:00 +0000 node 1 remote exit 0: "
                          "\xE2\x96\xA0 CARRIER LOST!\n"},
      // 2024-02-29 23:59:59 UTC, a leap day, seen from UTC+01:30.
      {"east of UTC, over midnight", 1709251199, 5400,
       "2024-03-01 01:29:59 +0130 node 1 remote exit 0: "
       "\xE2\x96\xA0 CARRIER LOST!\n"},
      {"west of UTC", 1709251199, -18000,
       "2024-02-29 18:59:59 -0500 node 1 remote exit 0: "
       "\xE2\x96\xA0 CARRIER LOST!\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linux_log::LineFor(c.seconds, c.offset, "node 1 remote",
                                 "exit 0: \xFE CARRIER LOST!"),
              c.expected)
        << c.name;
  // A line end inside an entry cannot split the line, whichever its text.
  for (LogText text : {LogText::kCodePage437, LogText::kFileSystemBytes})
    EXPECT_EQ(linux_log::LineFor(0, 0, "node 2 local", "exit 0: a\rb\nc", text),
              "1970-01-01 00:00:00 +0000 node 2 local exit 0: "
              "a\\x0db\\x0ac\n");
}

// What the log makes of a text: no byte a terminal acts on, every "\x" an
// escape, the door's code page 437 as UTF-8, a path's own bytes kept.
TEST(DoorLog, TextIsWrittenWithControlBytesEscaped) {
  struct Case {
    const char* name;
    std::string text;
    LogText kind;
    std::string logged;
  };
  constexpr LogText kDoor = LogText::kCodePage437;
  constexpr LogText kPath = LogText::kFileSystemBytes;
  const Case cases[] = {
      // The door's own text.
      {"an escape sequence", "\x1b[2Jgone", kDoor, R"(\x1b[2Jgone)"},
      {"a bell, NUL, 1Fh and DEL (not the house)",
       std::string("a\x07" "b\0c\x1f" "d\x7f", 8), kDoor,
       R"(a\x07b\x00c\x1fd\x7f)"},
      {"code page 437", "\xFE CARRIER LOST!", kDoor,
       "\xE2\x96\xA0 CARRIER LOST!"},
      {"UTF-8 bytes in the door's text are code page 437", "caf\xC3\xA9",
       kDoor, "caf\xE2\x94\x9C\xE2\x8C\x90"},
      {"a DOS path's backslashes", R"(at open of \opt\doors\BBS.DAT)", kDoor,
       R"(at open of \opt\doors\BBS.DAT)"},
      {"a backslash before an x", R"(\opt\xdoor)", kDoor, R"(\opt\x5cxdoor)"},
      {"an escape's own text", R"(\x1b)", kDoor, R"(\x5cx1b)"},
      {"a backslash before X, and at the end", R"(\X\)", kDoor, R"(\X\)"},
      // A path's bytes as the file system holds them.
      {"a UTF-8 name", "/bbs/caf\xC3\xA9 \xE2\x96\xA0/BBS.DAT", kPath,
       "/bbs/caf\xC3\xA9 \xE2\x96\xA0/BBS.DAT"},
      {"a character of four bytes", "/bbs/\xF0\x9F\x92\xBE", kPath,
       "/bbs/\xF0\x9F\x92\xBE"},
      {"a no-break space, which is no C1 control", "a\xC2\xA0" "b", kPath,
       "a\xC2\xA0" "b"},
      {"control bytes", "/bbs/\x1b]0;owned\x07/BBS.DAT", kPath,
       R"(/bbs/\x1b]0;owned\x07/BBS.DAT)"},
      {"an escape's own text", R"(/bbs/\x1b)", kPath, R"(/bbs/\x5cx1b)"},
      {"a Latin-1 byte", "/bbs/caf\xE9", kPath, R"(/bbs/caf\xe9)"},
      {"a character cut short", "a\xE2\x96", kPath, R"(a\xe2\x96)"},
      {"a lone continuation byte", "\x80" "a", kPath, R"(\x80a)"},
      {"an overlong slash", "\xC0\xAF", kPath, R"(\xc0\xaf)"},
      {"a surrogate", "\xED\xA0\x80", kPath, R"(\xed\xa0\x80)"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kPath, R"(\xf4\x90\x80\x80)"},
      {"a C1 control (CSI)", "\xC2\x9B" "2J", kPath, R"(\xc2\x9b2J)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linux_log::LoggedText(c.text, c.kind), c.logged) << c.name;
}

// The run's name is written escaped in every line, the signal handler's
// too, which only copies what NameRun kept.
TEST(DoorLog, RunNameIsEscapedInEveryLine) {
  testkit::ScratchDir dir;
  linux_log::KeepIn(dir.path());
  linux_log::NameRun("node\x1b[31m 1 remote");
  linux_log::Append("exit 0: a");
  linux_log::AppendSignalEnding(SIGTERM);
  linux_log::KeepIn("");
  std::vector<std::string> lines = LinesOf(dir / "listdoor.log");
  ASSERT_EQ(lines.size(), 2u);
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} )";
  const std::string run = R"(node\\x1b\[31m 1 remote )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + run + "exit 0: a")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(stamp + run + R"(signal 15: \(SIGTERM\))")))
      << lines[1];
}

// Several nodes ending at the same moment: each line lands whole.
TEST(DoorLog, NodesLoggingAtOnceLeaveWholeLines) {
  testkit::ScratchDir dir;
  constexpr int kNodes = 4;
  constexpr int kLinesEach = 200;
  // Long lines, so that a torn write would show.
  const std::string filler(600, 'x');
  std::vector<pid_t> children;
  for (int node = 1; node <= kNodes; ++node) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      linux_log::KeepIn(dir.path());
      linux_log::NameRun("node " + std::to_string(node) + " remote");
      for (int i = 0; i < kLinesEach; ++i)
        linux_log::Append("exit 0: " + std::to_string(i) + " " + filler);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> lines = LinesOf(dir / "listdoor.log");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kLinesEach));
  const std::regex whole(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} node [1-4] remote exit 0: \d+ x{600})");
  for (const std::string& line : lines)
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
}

// A log that cannot be written is skipped without a word, and a link or a
// FIFO under its name is never written through.
TEST(DoorLog, LogThatCannotBeWrittenIsSkipped) {
  struct Case {
    const char* name;
    void (*make)(const testkit::ScratchDir&);
  };
  const Case cases[] = {
      {"a directory", [](const testkit::ScratchDir& d) {
         fs::create_directory(d / "listdoor.log");
       }},
      {"a link", [](const testkit::ScratchDir& d) {
         d.Write("elsewhere", "");
         fs::create_symlink(d / "elsewhere", d / "listdoor.log");
       }},
      {"a second name of a file elsewhere", [](const testkit::ScratchDir& d) {
         d.Write("elsewhere", "");
         fs::create_hard_link(d / "elsewhere", d / "listdoor.log");
       }},
      {"a FIFO", [](const testkit::ScratchDir& d) {
         ASSERT_EQ(mkfifo((d / "listdoor.log").c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir dir;
    c.make(dir);
    const std::string log = dir / "listdoor.log";
    // A reader held on the FIFO, so that a door opening it to write would
    // get through, and its line would show here.
    const int reader =
        fs::is_fifo(log) ? open(log.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (fs::is_fifo(log)) {
      ASSERT_GE(reader, 0);
    }
    linux_log::KeepIn(dir.path());
    linux_log::NameRun("node 1 remote");
    linux_log::Append("exit 0: nothing");
    linux_log::AppendSignalEnding(SIGTERM);
    EXPECT_EQ(dir.Read("elsewhere"), "");
    if (fs::is_directory(log)) {
      EXPECT_TRUE(fs::is_empty(log));
    }
    if (reader >= 0) {
      char got[64];
      EXPECT_LE(read(reader, got, sizeof got), 0);
      close(reader);
    }
  }
  linux_log::KeepIn("");
}

// The log is made only in a door directory, one that holds the control
// file (in any letter case, of any kind: a FIFO there is the door
// directory's fault to log). Elsewhere (the bin/ of an installed binary
// started without --dir) a log the sysop made is written, but none is
// made, by the door's lines or a signal handler's; Log says whether its
// line went in.
TEST(DoorLog, IsMadeOnlyInADoorDirectory) {
  struct Case {
    const char* name;
    const char* control;  // the control file's entry; none when null
    bool fifo;
    bool logStands;
    bool written;
  };
  const Case cases[] = {
      {"a door directory", "TAV!LIST.CTL", false, false, true},
      {"its control file in small letters", "tav!list.ctl", false, false,
       true},
      {"its control file a FIFO", "TAV!LIST.CTL", true, false, true},
      {"no control file", nullptr, false, false, false},
      {"no control file, a log the sysop made", nullptr, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir dir;
    if (c.control && c.fifo) {
      ASSERT_EQ(mkfifo((dir / c.control).c_str(), 0600), 0);
    } else if (c.control) {
      dir.Write(c.control, "");
    }
    if (c.logStands) dir.Write("listdoor.log", "");
    LinuxFiles files(dir.path());
    files.KeepLogIn(dir.path(), "TAV!LIST.CTL");
    files.RunForLog("node 1 remote");
    EXPECT_EQ(files.Log("exit 0: a"), c.written);
    linux_log::AppendSignalEnding(SIGTERM);
    const std::string log = dir / "listdoor.log";
    EXPECT_EQ(fs::exists(log), c.written);
    if (c.written) {
      EXPECT_EQ(LinesOf(log).size(), 2u);
    }
  }
  linux_log::KeepIn("");
}

}  // namespace
}  // namespace platform
