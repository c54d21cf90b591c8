// The screen preview: the clean ANSI it writes gives back the screen it was
// written from, and the whole command turns a door directory into five
// pictures without touching the directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testkit/process.h"
#include "testkit/scratch_dir.h"
#include "termview/pc_screen.h"
#include "tools/preview_ansi.h"
#include "tools/preview_files.h"

namespace {

namespace fs = std::filesystem;
using pcscreen::Screen;

// --- what a cell shows ---

struct Look {
  unsigned char character;
  int fg;
  int bg;
};

// A cell as a PC shows it: the terminal's default colours are light grey on
// black.
Look LookAt(const Screen& screen, int row, int column) {
  std::pair<int, int> colours = screen.Colours(row, column);
  return Look{static_cast<unsigned char>(screen.Cells(row, column, 1)[0]),
              colours.first < 0 ? 7 : colours.first,
              colours.second < 0 ? 0 : colours.second};
}

// The same on the screen: the character and the background, and the
// foreground wherever it colours a character (a blank shows none).
bool SameOnScreen(const Look& a, const Look& b) {
  if (a.character != b.character || a.bg != b.bg) return false;
  return a.character == ' ' || a.fg == b.fg;
}

// Every escape sequence in the text is a colour change, ESC [ n ; ... m.
bool OnlyColourChanges(const std::string& ansi) {
  for (std::size_t at = ansi.find('\x1b'); at != std::string::npos;
       at = ansi.find('\x1b', at + 1)) {
    std::size_t end = ansi.find_first_not_of("0123456789;", at + 2);
    if (ansi.compare(at + 1, 1, "[") != 0 || end == std::string::npos ||
        ansi[end] != 'm')
      return false;
  }
  return true;
}

// The characters of the file as ansilove lays them out: unlike a terminal,
// it moves to the next row as soon as column 80 is written (as ANSI.SYS
// does), and the picture ends with the last row that holds a character.
// Colour changes are skipped.
std::vector<std::string> RowsAsAnsiloveLaysThemOut(const std::string& ansi) {
  constexpr std::size_t kWidth = pcscreen::kColumns;
  std::vector<std::string> rows;
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    char c = ansi[i];
    if (c == '\x1b') {
      i = ansi.find('m', i);
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
    } else {
      if (rows.size() <= row) rows.resize(row + 1, std::string(kWidth, ' '));
      rows[row][column] = c;
      if (++column == kWidth) {
        column = 0;
        ++row;
      }
    }
  }
  return rows;
}

std::string Cup(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// count characters going through the printable ASCII over and over.
std::string Printable(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('!' + i % 90);
  return text;
}

struct Picture {
  const char* name;
  std::string bytes;
};

// Small screens as the door and a sysop's art draw them.
std::vector<Picture> Pictures() {
  return {
      {"colours changing in the middle of a row",
       Cup(3, 1) + "\x1b[0;31mred\x1b[0;32m green\x1b[44m on blue " +
           "\x1b[0;33m\x1b[41myellow on red" + Cup(1, 4) +
           "\x1b[0;37m\x1b[46m   \x1b[40m gap \x1b[43m   " + Cup(70, 9) +
           "\x1b[0;35m\x1b[42mto the end"},
      {"bright foregrounds",
       Cup(1, 2) + "\x1b[1;31mbright red\x1b[0;31m red\x1b[1;30m dark grey" +
           "\x1b[0;37m grey\x1b[1;37m white" + Cup(5, 3) +
           "\x1b[1;33m\x1b[44mYellow on blue\x1b[0;34m blue \x1b[1;34mBLUE"},
      {"bright backgrounds, as blinking cells",
       Cup(1, 6) + "\x1b[0;37m\x1b[5;44m light blue \x1b[0;30m\x1b[47mon grey" +
           "\x1b[1;33m\x1b[5;41m both bright \x1b[0;36m\x1b[40m after"},
      {"code page 437 box characters and letters",
       Cup(10, 2) + "\x1b[0;36m\xC9\xCD\xCD\xCD\xBB" + Cup(10, 3) +
           "\xBA\x1b[1;33m\xDB\xB2\xB1\x1b[0;36m\xBA" + Cup(10, 4) +
           "\xC8\xCD\xCD\xCD\xBC" + Cup(20, 3) +
           "\x1b[0;37m\x82\x8A\x94 \xE1\xE3\xFE \xB0\xDC\xDF \xFF"},
      {"a full 79-column row",
       Cup(1, 1) + "\x1b[0;32m" + Printable(79) + Cup(1, 2) +
           "next row"},
      {"a row to column 80, then an empty row",
       Cup(1, 3) + "\x1b[0;33m" + Printable(80) + Cup(1, 5) +
           "after the gap"},
      {"column 80 of the last row",
       Cup(1, 24) + "\x1b[0;37mrow 24" + Cup(1, 25) + "\x1b[1;36m" +
           Printable(80)},
      {"text in the terminal's own colours",
       "\x1b[0m" + Cup(4, 7) + "plain \x1b[0;37mgrey\x1b[0m plain again"},
  };
}

TEST(CleanAnsi, GivesBackEveryCellWhenFedToAFreshScreen) {
  for (const Picture& picture : Pictures()) {
    SCOPED_TRACE(picture.name);
    Screen original;
    original.Feed(picture.bytes);
    std::string ansi = preview::CleanAnsi(original);
    EXPECT_EQ(ansi.rfind("\x1b[0m", 0), 0u);
    EXPECT_TRUE(OnlyColourChanges(ansi));

    std::vector<std::string> laidOut = RowsAsAnsiloveLaysThemOut(ansi);
    ASSERT_EQ(laidOut.size(), static_cast<std::size_t>(pcscreen::kRows));
    for (int row = 0; row < pcscreen::kRows; ++row)
      EXPECT_EQ(laidOut[static_cast<std::size_t>(row)],
                original.Cells(row, 0, pcscreen::kColumns))
          << "row " << row + 1 << " as ansilove lays it out";

    Screen copy;
    copy.Feed(ansi);
    EXPECT_EQ(copy.scrolledLines(), 0) << "a row too many";
    int wrong = 0;
    for (int row = 0; row < pcscreen::kRows; ++row)
      for (int column = 0; column < pcscreen::kColumns; ++column) {
        Look want = LookAt(original, row, column);
        Look got = LookAt(copy, row, column);
        if (SameOnScreen(want, got) || ++wrong > 3) continue;
        ADD_FAILURE() << "row " << row + 1 << " column " << column + 1
                      << ": '" << want.character << "' " << want.fg << "/"
                      << want.bg << " came back as '" << got.character
                      << "' " << got.fg << "/" << got.bg << "\n"
                      << copy.Picture();
      }
  }
}

// The bytes for a screen whose only text is on row 1.
struct OneRow {
  const char* name;
  std::string bytes;
  std::string firstRow;  // as written after the opening reset
  std::string end;       // the last row's cell and what closes the file
};

TEST(CleanAnsi, WritesOnlyTheColourChangesACellNeeds) {
  const std::vector<OneRow> cases = {
      {"the same colour sent again", "\x1b[0;31mA\x1b[0;31mB",
       "\x1b[31;40mAB", " \x1b[0m"},
      {"bright to normal needs a reset", "\x1b[1;31mA\x1b[0;31mB",
       "\x1b[1;31;40mA\x1b[0;31;40mB", " \x1b[0m"},
      {"a blank keeps the foreground it finds",
       "\x1b[0;32mA\x1b[0;31m \x1b[0;32mB", "\x1b[32;40mA B", " \x1b[0m"},
      {"blanks on black end a row, blanks on blue do not",
       "\x1b[0;37mA   \x1b[44m  \x1b[40m   ", "\x1b[37;40mA   \x1b[44m  ",
       "\x1b[40m \x1b[0m"},
      {"a bright background and back",
       "\x1b[0;36m\x1b[5;41mA\x1b[0;36m\x1b[41mB",
       "\x1b[5;36;41mA\x1b[0;36;41mB", "\x1b[40m \x1b[0m"},
  };
  for (const OneRow& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.Feed(Cup(1, 1) + c.bytes);
    std::string rowEnds;
    for (int row = 1; row < pcscreen::kRows; ++row) rowEnds += "\r\n";
    EXPECT_EQ(preview::CleanAnsi(screen),
              "\x1b[0m" + c.firstRow + rowEnds + c.end);
  }
}

// --- the whole command ---

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs listdoor-preview with the arguments, with PATH replaced when asked.
Outcome RunPreview(const std::vector<std::string>& args,
                   const std::optional<std::string>& path = std::nullopt) {
  std::vector<std::string> words = {LISTDOOR_PREVIEW_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (path) setenv("PATH", path->c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

using testkit::ReadFile;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file of a directory with its contents.
std::vector<std::pair<std::string, std::string>> Contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files.emplace_back(entry.path().filename().string(),
                       ReadFile(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

const std::vector<std::string> kScreenNames = {
    "01-list", "02-browse", "03-details", "04-add", "05-bulletin"};

// A written screen read back through a terminal.
struct Shown {
  explicit Shown(const fs::path& ansFile) { screen.Feed(ReadFile(ansFile)); }
  bool Holds(const std::string& text) const {
    for (int row = 0; row < pcscreen::kRows; ++row)
      if (screen.Row(row).find(text) != std::string::npos) return true;
    return false;
  }
  // The rows on which the text stands, with the colours of its first cell.
  std::vector<std::pair<int, int>> ColoursOf(const std::string& text) const {
    std::vector<std::pair<int, int>> found;
    for (int row = 0; row < pcscreen::kRows; ++row) {
      std::size_t at = screen.Row(row).find(text);
      if (at != std::string::npos)
        found.push_back(screen.Colours(row, static_cast<int>(at)));
    }
    return found;
  }
  Screen screen;
};

// The width and height a PNG file gives in its header.
std::optional<std::pair<int, int>> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return std::nullopt;
  auto number = [&png](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return std::make_pair(number(16), number(20));
}

bool AnsiloveInstalled() { return !testkit::FindOnPath("ansilove").empty(); }

class PreviewCommand : public testing::Test {
 protected:
  // The shipped door directory's files copied into the door folder, under
  // these names.
  void CopyShippedDoor(bool lowerCase = false) {
    for (const std::string& name : preview::RequiredDoorFiles()) {
      std::string copy = name;
      if (lowerCase)
        for (char& c : copy) c = static_cast<char>(std::tolower(c));
      fs::copy_file(fs::path(LISTDOOR_SHIPPED_DOOR) / name, door() / copy);
    }
  }
  fs::path door() const { return doorFolder_.path(); }
  fs::path out() const { return fs::path(outFolder_.path()) / "previews"; }

 private:
  testkit::ScratchDir doorFolder_;
  testkit::ScratchDir outFolder_;
};

TEST_F(PreviewCommand, DrawsTheFiveScreensOfTheShippedDoor) {
  auto before = Contents(LISTDOOR_SHIPPED_DOOR);
  Outcome outcome = RunPreview({LISTDOOR_SHIPPED_DOOR, out().string()});
  EXPECT_EQ(Contents(LISTDOOR_SHIPPED_DOOR), before)
      << "the door directory changed";

  // Each screen by what only it shows: the placeholder boards of the new
  // list, a size (shown in the details alone), the board being typed.
  const std::vector<std::pair<std::string, std::string>> marks = {
      {"01-list", "noname"},      {"02-browse", "noname"},
      {"03-details", "0000 MB"},  {"04-add", "The Sample Board"},
      {"05-bulletin", "noname"}};
  for (const auto& mark : marks) {
    SCOPED_TRACE(mark.first);
    fs::path ans = out() / (mark.first + ".ans");
    ASSERT_TRUE(fs::exists(ans)) << outcome.output;
    EXPECT_TRUE(Shown(ans).Holds(mark.second)) << Shown(ans).screen.Picture();
  }
  // The browse bar stands on the fifth board and on no other.
  std::vector<std::pair<int, int>> list =
      Shown(out() / "01-list.ans").ColoursOf("noname");
  std::vector<std::pair<int, int>> browse =
      Shown(out() / "02-browse.ans").ColoursOf("noname");
  ASSERT_EQ(list.size(), 15u);
  ASSERT_EQ(browse.size(), 15u);
  for (std::size_t row = 0; row < 15; ++row) {
    SCOPED_TRACE("board " + std::to_string(row + 1));
    EXPECT_EQ(list[row], list[0]);
    EXPECT_EQ(browse[row] != list[row], row == 4);
  }
  EXPECT_TRUE(Shown(out() / "04-add.ans").Holds("22:00-"));

  if (!AnsiloveInstalled()) {
    EXPECT_EQ(outcome.status, 1);
    GTEST_SKIP() << "ansilove is not installed: no pictures to check";
  }
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  for (const std::string& name : kScreenNames) {
    SCOPED_TRACE(name);
    std::optional<std::pair<int, int>> size =
        PngSize(ReadFile(out() / (name + ".png")));
    ASSERT_TRUE(size.has_value());
    // 80 by 25 cells of 8 by 16 pixels: the whole screen, no row more.
    EXPECT_EQ(*size, std::make_pair(640, 400));
  }
}

// Where two screen files first part: the byte, and the row of the screen
// it falls on (the clean ANSI ends each row with CR LF).
std::string FirstDifference(const std::string& committed,
                            const std::string& drawn) {
  std::size_t at = static_cast<std::size_t>(
      std::mismatch(committed.begin(),
                    committed.begin() + static_cast<std::ptrdiff_t>(std::min(
                                            committed.size(), drawn.size())),
                    drawn.begin())
          .first -
      committed.begin());
  long row = 1 + std::count(drawn.begin(),
                            drawn.begin() + static_cast<std::ptrdiff_t>(at),
                            '\n');
  return "byte " + std::to_string(at) + ", row " + std::to_string(row) +
         " (" + std::to_string(committed.size()) + " bytes committed, " +
         std::to_string(drawn.size()) + " drawn)";
}

// The pictures in docs/previews/ are made by ansilove from the .ans files
// beside them, so these files are what a reader of the README is shown.
TEST_F(PreviewCommand, CommittedPreviewsShowWhatTheShippedDoorDraws) {
  Outcome outcome = RunPreview({LISTDOOR_SHIPPED_DOOR, out().string()});
  for (const std::string& name : kScreenNames) {
    SCOPED_TRACE(name);
    fs::path drawnFile = out() / (name + ".ans");
    fs::path committedFile = fs::path(LISTDOOR_PREVIEWS_DIR) / (name + ".ans");
    ASSERT_TRUE(fs::exists(drawnFile)) << outcome.output;
    ASSERT_TRUE(fs::exists(committedFile))
        << committedFile.string() << " is missing; tools/preview-door "
        << "writes it and its picture";
    std::string drawn = ReadFile(drawnFile);
    std::string committed = ReadFile(committedFile);
    if (drawn == committed) continue;
    ADD_FAILURE() << "docs/previews/" << name << ".ans no longer shows what "
                  << "the shipped door draws; they part at "
                  << FirstDifference(committed, drawn) << ".\n"
                  << "The door now draws:\n"
                  << Shown(drawnFile).screen.Picture()
                  << "When the door is meant to draw this, run "
                  << "tools/preview-door to write docs/previews/ again "
                  << "(.ans and .png) and commit them.";
  }
}

TEST_F(PreviewCommand, FindsFilesInAnyCaseAndLeavesTheSysopsListAlone) {
  CopyShippedDoor(/*lowerCase=*/true);
  std::string record(2820, '\0');
  std::string name = "My Own Board";
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  WriteFile(door() / "bbs.dat", record);

  Outcome outcome = RunPreview({door().string(), out().string()});
  if (AnsiloveInstalled()) {
    EXPECT_EQ(outcome.status, 0) << outcome.output;
  }
  EXPECT_TRUE(Shown(out() / "01-list.ans").Holds(name)) << outcome.output;
  EXPECT_EQ(ReadFile(door() / "bbs.dat"), record);
  EXPECT_FALSE(fs::exists(door() / "BBS.DAT"));
}

struct Failure {
  const char* name;
  // Prepares the door folder and a folder for PATH.
  void (*prepare)(const fs::path& door, const fs::path& bin);
  bool replacePath;
  int status;
  std::string message;
  // How many screens were written as .ans before the failure.
  std::size_t screensWritten;
};

TEST_F(PreviewCommand, SaysWhatIsWrongAndFails) {
  const std::vector<Failure> cases = {
      {"a door directory without its control file",
       [](const fs::path& door, const fs::path&) {
         fs::remove(door / "TAV!LIST.CTL");
       },
       false, 1, "lacks TAV!LIST.CTL", 0},
      {"a control file the door cannot read",
       [](const fs::path& door, const fs::path&) {
         WriteFile(door / "TAV!LIST.CTL", "exit text\r\nnot a number\r\n");
       },
       false, 1, "Runtime error 106", 0},
      // The door's stop for it waits for a key on a blank screen.
      {"a credits file the door finds damaged",
       [](const fs::path& door, const fs::path&) {
         WriteFile(door / "TAV!LIST.DAT", "abc@\r\n");
       },
       false, 1, "the door stopped before the list with the menu showed", 0},
      {"no ansilove on PATH", [](const fs::path&, const fs::path&) {}, true, 1,
       "ansilove is not installed", 5},
      {"an ansilove that fails",
       [](const fs::path&, const fs::path& bin) {
         WriteFile(bin / "ansilove", "#!/bin/sh\nexit 3\n");
         fs::permissions(bin / "ansilove", fs::perms::owner_all);
       },
       true, 1, "ansilove failed on", 1},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir door;
    testkit::ScratchDir bin;
    testkit::ScratchDir outFolder;
    for (const std::string& name : preview::RequiredDoorFiles())
      fs::copy_file(fs::path(LISTDOOR_SHIPPED_DOOR) / name,
                    fs::path(door.path()) / name);
    c.prepare(door.path(), bin.path());
    std::optional<std::string> path;
    if (c.replacePath) path = bin.path();
    fs::path out = fs::path(outFolder.path()) / "previews";

    Outcome outcome = RunPreview({door.path(), out.string()}, path);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.message), std::string::npos)
        << outcome.output;
    for (std::size_t i = 0; i < kScreenNames.size(); ++i)
      EXPECT_EQ(fs::exists(out / (kScreenNames[i] + ".ans")),
                i < c.screensWritten)
          << kScreenNames[i];
  }
}

TEST(PreviewUsage, NamesItsTwoArguments) {
  Outcome outcome = RunPreview({"only-one"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.output.find("usage: listdoor-preview DOOR_DIR OUT_DIR"),
            std::string::npos)
      << outcome.output;
}

}  // namespace
