// The door's line-read text files: where a line ends (CR LF, CR alone, LF
// alone), the 1Ah that ends the file, the cut at 255 characters, and the
// count of line ends a reader keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doorkit/text_file.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using doorkit::Kit;
using doorkit::TextFile;

// The read blocks of the text file: a line end that straddles two of them
// is still one line end.
constexpr std::size_t kBlock = 4096;

// Runs the body with the bytes open as a text file.
void WithFile(const std::string& bytes,
              const std::function<void(TextFile&)>& body) {
  FakeDoorRun run;
  run.dir().Write("LINES.TXT", bytes);
  int code = run.Run([&](Kit& kit) {
    TextFile file(kit.os.files);
    ASSERT_EQ(file.Open(run.dir().DosName("LINES.TXT")), platform::kOk);
    body(file);
    EXPECT_EQ(file.failure(), platform::kOk);
  });
  EXPECT_EQ(code, 0);
}

// Every line up to the end of the file, as ReadLine gives them.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  WithFile(bytes, [&](TextFile& file) {
    while (!file.AtEnd()) lines.push_back(file.ReadLine().str());
  });
  return lines;
}

// How many line ends SkipLine passes before the end of the file.
int LineEndsSkipped(const std::string& bytes) {
  int ends = 0;
  WithFile(bytes, [&](TextFile& file) {
    while (file.SkipLine()) ++ends;
  });
  return ends;
}

using Expected = std::vector<std::string>;

TEST(TextFileLines, EachKindOfLineEnd) {
  const std::string x255(255, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Expected lines;
    int ends;  // line ends SkipLine counts
  };
  const Case cases[] = {
      {"CR LF is one line end", "A\r\nB\r\n", {"A", "B"}, 2},
      {"CR alone", "A\rB\r", {"A", "B"}, 2},
      {"LF alone, as a Linux editor writes", "A\nB\n", {"A", "B"}, 2},
      {"the last line without an end", "A\nB", {"A", "B"}, 1},
      {"CR LF, CR and LF mixed", "A\r\nB\nC\rD\r\n", {"A", "B", "C", "D"},
       4},
      {"CR LF CR LF: one empty line", "A\r\n\r\nB", {"A", "", "B"}, 2},
      {"LF LF: one empty line", "A\n\nB", {"A", "", "B"}, 2},
      {"CR CR: one empty line", "A\r\rB", {"A", "", "B"}, 2},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}, 2},
      {"CR LF LF: the second LF ends an empty line", "A\r\n\nB",
       {"A", "", "B"}, 2},
      {"LF CR LF: LF, then CR LF", "A\n\r\nB", {"A", "", "B"}, 2},
      {"a file of one LF is one empty line", "\n", {""}, 1},
      {"an empty file", "", {}, 0},
      {"1Ah ends the file after a LF", "A\nB\n\x1a" "C\n", {"A", "B"}, 2},
      {"1Ah ends the file inside a line", "A\nB\x1a\nC\n", {"A", "B"}, 1},
      {"1Ah between CR and LF", "A\r\x1a\nB\n", {"A"}, 1},
      {"a line cut at 255, the rest skipped to its LF",
       std::string(300, 'x') + "\nB\n", {x255, "B"}, 2},
      {"a line of exactly 255 and its LF", x255 + "\nB", {x255, "B"}, 1},
      {"a line of exactly 255 and its CR LF", x255 + "\r\nB", {x255, "B"},
       1},
      {"CR LF across two read blocks", std::string(kBlock - 1, 'x') +
                                           "\r\nB",
       {x255, "B"}, 1},
      {"LF CR across two read blocks", std::string(kBlock - 1, 'x') +
                                           "\n\rB",
       {x255, "", "B"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.bytes), c.lines);
    EXPECT_EQ(LineEndsSkipped(c.bytes), c.ends);
  }
}

// A reader that skips blanks before a value takes each line end whole and
// leaves every other byte to itself.
TEST(TextFileLines, TakeLineEndTakesOneWholeEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool taken;
    std::string left;  // what the file holds after it
  };
  const Case cases[] = {
      {"CR LF", "\r\nA", true, "A"},
      {"CR alone", "\rA", true, "A"},
      {"LF alone", "\nA", true, "A"},
      {"LF CR: the LF only", "\n\rA", true, "\rA"},
      {"CR CR: the first only", "\r\rA", true, "\rA"},
      {"a blank is no line end", " \nA", false, " \nA"},
      {"a 1Ah is no line end", "\x1a\nA", false, ""},
      {"the end of the file", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithFile(c.bytes, [&](TextFile& file) {
      EXPECT_EQ(file.TakeLineEnd(), c.taken);
      std::string left;
      while (!file.AtEnd()) left.push_back(static_cast<char>(file.Next()));
      EXPECT_WIRE_EQ(left, c.left);
    });
  }
}

}  // namespace
}  // namespace testkit
