// listdoor-check: reads a door directory as the door would and tells the
// sysop what the door will make of it: the 66 control settings with the
// line each came from and the line ends the file has, then every problem
// found (a bad number, a text off the screen or over a screen's art, a
// colour out of range, a damaged credits file, a missing screen, a damaged
// list, a file larger than the door reads of it, permissions that stop
// other nodes at the list). No more of a file is read than its bound.
//
// Exit code 0 when the door would start cleanly and nothing is wrong, 1
// otherwise, 2 for a command line it cannot read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal.h"
#include "doorkit/text_file.h"
#include "listdoor/board_fields.h"
#include "listdoor/control_file.h"
#include "listdoor/credit_code.h"
#include "listdoor/door_files.h"
#include "listdoor/driver.h"
#include "listdoor/records.h"
#include "platform/linux/door_directory.h"
#include "platform/linux/files.h"
#include "termview/pc_screen.h"
#include "tools/dos_error_words.h"
#include "tools/sysop_text.h"
#include "tools/tool_options.h"

namespace {

using listdoor::BbsList;
using listdoor::ControlSettings;
using listdoor::kControlFields;
using listdoor::kControlLines;
using platform::Files;
using sysop_text::DosErrorInWords;

constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;

constexpr int kColumns = 80;
// The door places nothing below row 24; a screen file's art may reach the
// PC screen's 25th.
constexpr int kRows = 24;
constexpr int kArtRows = pcscreen::kRows;
static_assert(kArtRows > kRows && kColumns == pcscreen::kColumns);

constexpr std::string_view kProgram = "listdoor-check";

constexpr std::string_view kUsage =
    "usage: listdoor-check [DIR | --dir=DIR]\n"
    "       listdoor-check --help | --version\n"
    "Reads the door directory DIR (default: the current directory) as the\n"
    "door would: prints the 66 settings of TAV!LIST.CTL with the line each\n"
    "comes from and the file's line ends, then every problem found. Exit\n"
    "code 0 when there is none. --dir DIR names it as listdoor-list and\n"
    "the door take it.\n";

constexpr tool_options::Option kOptions[] = {{"dir", "DIR"}};

// Filled by Problem in the order the checks run and printed by main after the settings. Whether it
// is empty decides the exit code, so a check that finds something wrong has to add an entry here.
std::vector<std::string> problems;

void NoteProblem(const std::string& what) { problems.push_back(what); }

// The most the check reads of each file. The door reads the control
// file's 66 lines, each held to 255 characters, and the credits file's
// five lines, each held to 255 bytes: a file that runs on past what such
// lines hold is no door file. The door types a screen up to its 1Ah or its
// end, however long; 64 KiB is more than twice what an 80 by 25 screen
// with a colour change at every cell takes. Of BBS.DAT the door reads its
// one record.
constexpr std::size_t kLineEndBytes = 2;  // CR LF
constexpr std::size_t kMostControlBytes =
    static_cast<std::size_t>(kControlLines) *
    (doorkit::Text::kCapacity + kLineEndBytes);
constexpr std::size_t kMostCreditsBytes =
    static_cast<std::size_t>(listdoor::CreditLines::kCount) *
    doorkit::Text::kCapacity;
constexpr std::size_t kMostScreenBytes = 64 * 1024;

// A door file read through a bound: its first `most` bytes reach the
// reader, which then finds the file ended, and overran() tells whether the
// file went on past them. The bytes read are kept, so that one read of the
// control file gives both its settings and its line ends.
class BoundedReads : public Files {
 public:
  BoundedReads(Files& files, std::size_t most) : files_(files), left_(most) {}
  const std::string& bytes() const { return bytes_; }
  bool overran() const { return overran_; }

  platform::ErrorCode Open(std::string_view name, Access access,
                           Handle* handle) override {
    return files_.Open(name, access, handle);
  }
  platform::ErrorCode Create(std::string_view name, Handle* handle) override {
    return files_.Create(name, handle);
  }
  platform::ErrorCode CreateComplete(std::string_view name, const void* bytes,
                                     std::size_t count) override {
    return files_.CreateComplete(name, bytes, count);
  }
  platform::ErrorCode Read(Handle handle, void* bytes, std::size_t count,
                           std::size_t* got) override {
    *got = 0;
    if (left_ == 0) {
      // One byte more tells a file that goes on past the bound.
      std::uint8_t beyond;
      std::size_t more = 0;
      platform::ErrorCode code = files_.Read(handle, &beyond, 1, &more);
      if (more > 0) overran_ = true;
      return code;
    }
    platform::ErrorCode code =
        files_.Read(handle, bytes, std::min(count, left_), got);
    left_ -= *got;
    bytes_.append(static_cast<const char*>(bytes), *got);
    return code;
  }
  platform::ErrorCode Write(Handle handle, const void* bytes,
                            std::size_t count, std::size_t* put) override {
    return files_.Write(handle, bytes, count, put);
  }
  platform::ErrorCode Seek(Handle handle, std::uint64_t offset) override {
    return files_.Seek(handle, offset);
  }
  platform::ErrorCode OpenLocked(std::string_view name, Access access,
                                 Lock lock, Handle* handle) override {
    return files_.OpenLocked(name, access, lock, handle);
  }
  platform::ErrorCode ReplaceStart(Handle handle, std::string_view name,
                                   const void* bytes,
                                   std::size_t count) override {
    return files_.ReplaceStart(handle, name, bytes, count);
  }
  platform::ErrorCode LockFile(Handle handle, Lock lock) override {
    return files_.LockFile(handle, lock);
  }
  platform::ErrorCode UnlockFile(Handle handle) override {
    return files_.UnlockFile(handle);
  }
  platform::ErrorCode Sync(Handle handle) override {
    return files_.Sync(handle);
  }
  platform::ErrorCode Close(Handle handle) override {
    return files_.Close(handle);
  }

 private:
  Files& files_;
  std::size_t left_;
  bool overran_ = false;
  std::string bytes_;
};

// ------------------------------------------------------ the control file

struct ControlRead {
  // True only when the file was opened and read to its end without a failure. main skips the
  // colour and place checks otherwise, since they would judge settings that were never read.
  bool opened = false;
  ControlSettings settings;
};

// The physical lines and their ends, as the door counts them: CR LF, a CR
// alone and a LF alone each end a line.
struct LineEnds {
  // The lines each kind of line end closes, from 1.
  std::vector<int> crlfLines, crOnlyLines, lfOnlyLines;
  int lines = 0;          // all of them, up to a 1Ah
  int lastNonBlank = 0;   // the last line with anything on it
};

LineEnds CountLineEnds(std::string_view bytes) {
  LineEnds ends;
  std::size_t stop = bytes.find(static_cast<char>(doorkit::kEndOfFile));
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  int line = 1;
  bool content = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    bool end = false;
    if (c == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        ends.crlfLines.push_back(line);
        ++i;
      } else {
        ends.crOnlyLines.push_back(line);
      }
      end = true;
    } else if (c == '\n') {
      ends.lfOnlyLines.push_back(line);
      end = true;
    } else if (c != ' ' && c != '\t') {
      content = true;
    }
    if (end) {
      if (content) ends.lastNonBlank = line;
      content = false;
      ++line;
    }
  }
  ends.lines = line - 1;
  if (content) {
    ends.lastNonBlank = line;
    ends.lines = line;
  }
  return ends;
}

// Names at most eight lines, so that a file with many LF ends still gives a readable problem. Nine
// or more lines end in ", ...".
std::string LineList(const std::vector<int>& lines) {
  std::string out;
  constexpr std::size_t kListed = 8;
  for (std::size_t i = 0; i < lines.size() && i < kListed; ++i)
    out += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > kListed) out += ", ...";
  return out;
}

// "5 LF alone (lines 10, 12, ...)": one kind of line end in a mixed file,
// with its lines unless it is the file's most common kind.
std::string EndsOfKind(std::string_view kind, const std::vector<int>& lines,
                       bool listed) {
  std::string out = std::to_string(lines.size()) + " " + std::string(kind);
  if (listed)
    out += std::string(lines.size() > 1 ? " (lines " : " (line ") +
           LineList(lines) + ")";
  return out;
}

// Which line ends the file has, in one line for the sysop. The door reads
// every kind as the end of a line, so none of them is a problem; a mix
// names the lines of its rarer kinds, which an editor may show otherwise
// (a CR alone as ^M).
std::string LineEndsNote(const LineEnds& ends) {
  const bool crlf = !ends.crlfLines.empty(), lf = !ends.lfOnlyLines.empty(),
             cr = !ends.crOnlyLines.empty();
  const int kinds = crlf + lf + cr;
  if (kinds == 0) return "no line ends";
  if (kinds == 1) {
    if (crlf) return "its line ends are CR LF";
    if (lf)
      return "its line ends are LF alone, as a Linux editor writes them; the "
             "door reads them as lines, as it reads CR LF";
    return "its line ends are CR alone; the door reads them as lines, as it "
           "reads CR LF";
  }
  const std::size_t most = std::max({ends.crlfLines.size(),
                                     ends.lfOnlyLines.size(),
                                     ends.crOnlyLines.size()});
  std::string mix;
  auto add = [&](std::string_view kind, const std::vector<int>& lines) {
    if (lines.empty()) return;
    mix += (mix.empty() ? "" : ", ") +
           EndsOfKind(kind, lines, lines.size() < most);
  };
  add("CR LF", ends.crlfLines);
  add("LF alone", ends.lfOnlyLines);
  add("CR alone", ends.crOnlyLines);
  return "mixed line ends: " + mix + "; the door reads each as the end of a "
         "line";
}

ControlRead CheckControlFile(platform::LinuxFiles& files) {
  ControlRead read;
  const std::string name(listdoor::kControlFileName);
  BoundedReads kept(files, kMostControlBytes);
  doorkit::TextFile file(kept);
  if (platform::ErrorCode failure = file.Open(name);
      failure != platform::kOk) {
    NoteProblem(name + ": cannot be read: " + DosErrorInWords(failure) +
                "; the door shows its missing-control-file message and ends");
    return read;
  }
  read.opened = true;

  std::cout << name << ": the " << kControlLines << " settings as the door "
            << "reads them\n";
  listdoor::ControlFileReader reader(file);
  bool stopped = false;
  for (int field = 1; field <= kControlLines; ++field) {
    const int before = reader.line();
    std::optional<listdoor::BadNumber> bad =
        reader.ReadField(field, read.settings);
    const listdoor::ControlField& f =
        kControlFields[static_cast<std::size_t>(field - 1)];
    std::string value;
    if (bad)
      value = "bad number \"" + sysop_text::Shown(bad->token) + "\"";
    else if (f.IsText())
      value = "\"" + sysop_text::Shown((read.settings.*f.text).view()) + "\"";
    else
      value = std::to_string(read.settings.*f.number);
    char head[64];
    std::snprintf(head, sizeof head, "line %2d  %2d %-17s ", reader.valueLine(),
                  field, std::string(f.name).c_str());
    std::cout << head << value << '\n';
    if (bad) {
      NoteProblem(
          "line " + std::to_string(bad->line) + ": setting " +
          std::to_string(field) + " (" + std::string(f.name) +
          ") is not a whole number: \"" + sysop_text::Shown(bad->token) + "\"" +
          (stopped ? "" : "; the door stops here with run-time error 106"));
      stopped = true;
    }
    if (!f.IsText() && reader.valueLine() > before)
      NoteProblem("line " + std::to_string(before) + " is blank: setting " +
                  std::to_string(field) + " (" + std::string(f.name) +
                  ") takes the number on line " +
                  std::to_string(reader.valueLine()) +
                  ", and every later setting shifts down");
  }
  // The rest of the file, up to its 1Ah, for its line ends.
  while (!file.AtEnd()) file.Next();
  if (file.failure() != platform::kOk) {
    NoteProblem(name + ": a read failed: " + DosErrorInWords(file.failure()));
    read.opened = false;
  }
  if (kept.overran())
    NoteProblem(name + ": larger than " + std::to_string(kMostControlBytes) +
                " bytes, more than " + std::to_string(kControlLines) +
                " lines of " + std::to_string(doorkit::Text::kCapacity) +
                " characters and their CR LF hold; the settings above are read "
                "from its first " +
                std::to_string(kMostControlBytes) + " bytes");

  LineEnds ends = CountLineEnds(kept.bytes());
  std::cout << name << ": " << LineEndsNote(ends) << '\n';
  if (ends.lastNonBlank < kControlLines)
    NoteProblem(name + ": has " + std::to_string(ends.lastNonBlank) +
                " lines, fewer than " + std::to_string(kControlLines) +
                "; the settings it lacks are empty or 0");
  else if (ends.lastNonBlank > kControlLines)
    NoteProblem(name + ": has " + std::to_string(ends.lastNonBlank) +
                " lines, more than " + std::to_string(kControlLines) +
                "; the door reads only the first " +
                std::to_string(kControlLines));
  return read;
}

void CheckColours(const ControlSettings& s) {
  for (std::size_t i = 0; i < kControlFields.size(); ++i) {
    const listdoor::ControlField& f = kControlFields[i];
    if (f.IsText()) continue;
    // The door sends no background above 7: the cells keep the one before.
    int last;
    if (f.name.ends_with("Fg")) last = doorkit::kLastForeground;
    else if (f.name.ends_with("Bg")) last = doorkit::kLastBackground;
    else continue;
    std::uint8_t value = s.*f.number;
    if (value > last)
      NoteProblem("setting " + std::to_string(i + 1) + " (" +
                  std::string(f.name) + "): colour " + std::to_string(value) +
                  " is outside 0 to " + std::to_string(last));
  }
}

// ------------------------------------------------------------ the screens

// The cells a screen file leaves drawn: an ANSI interpreter as far as the
// door's screens use one (cursor moves, clears, colours ignored), wrapping
// at column 80.
struct Art {
  // Indexed by row and then column, both counted from 1 as on the screen. Row 0 and column 0 are
  // there only to save subtracting 1 and stay false.
  bool cell[kArtRows + 1][kColumns + 1] = {};
};

// The numbers of a control sequence's parameters, -1 for one left out.
std::vector<int> CsiParameters(std::string_view text) {
  std::vector<int> values;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 1000) value = 1000;
    } else if (c == ';') {
      values.push_back(value);
      value = -1;
    }
  }
  values.push_back(value);
  return values;
}

Art DrawnCells(std::string_view bytes) {
  Art art;
  int x = 1, y = 1, savedX = 1, savedY = 1;
  auto clamp = [&] {
    if (x < 1) x = 1;
    if (x > kColumns) x = kColumns;
    if (y < 1) y = 1;
    if (y > kArtRows) y = kArtRows;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c == doorkit::kEndOfFile) break;
    if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() &&
             !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
        ++end;
      if (end >= bytes.size()) break;
      std::vector<int> p = CsiParameters(bytes.substr(i + 2, end - i - 2));
      auto n = [&](std::size_t k, int fallback) {
        return k < p.size() && p[k] >= 0 ? p[k] : fallback;
      };
      switch (bytes[end]) {
        case 'H': case 'f': y = n(0, 1); x = n(1, 1); break;
        case 'A': y -= n(0, 1); break;
        case 'B': y += n(0, 1); break;
        case 'C': x += n(0, 1); break;
        case 'D': x -= n(0, 1); break;
        case 's': savedX = x; savedY = y; break;
        case 'u': x = savedX; y = savedY; break;
        case 'J':
          if (n(0, 0) == 2) art = Art{};
          break;
        default: break;
      }
      clamp();
      i = end;
      continue;
    }
    if (c == '\r') { x = 1; continue; }
    if (c == '\n') { if (y < kArtRows) ++y; continue; }
    if (c == '\b') { if (x > 1) --x; continue; }
    if (c < 0x20) continue;
    if (c != ' ' && c != 0xFF) art.cell[y][x] = true;
    if (++x > kColumns) {
      x = 1;
      if (y < kArtRows) ++y;
    }
  }
  return art;
}

// present stays false when the file could not be read; places on that screen are then tested
// against the screen's edges alone.
struct Screen {
  std::string_view name;
  bool present = false;
  Art art;
};

// What is wrong with a run of cells the door writes (a text, a field or a
// list column), if anything.
std::optional<std::string> PlaceProblem(const Screen* screen,
                                        const std::string& what, int x, int y,
                                        int width) {
  // An empty text writes no cell, so its position does not matter, even when it is 0,0 or off the
  // screen.
  if (width <= 0) return std::nullopt;
  // This must come before the look at the art, which uses x and y as array indexes. The last cell
  // is x + width - 1: 11 cells from column 70 end at column 80 and fit, 12 end at 81 and do not.
  if (x < 1 || y < 1 || y > kRows || x + width - 1 > kColumns)
    return what + " at column " + std::to_string(x) + ", row " +
           std::to_string(y) + ", " + std::to_string(width) +
           " cells wide, lands off the 80 by 24 screen";
  if (!screen || !screen->present) return std::nullopt;
  // Stops at the first drawn cell, so a text gives one problem however much art it covers.
  for (int column = x; column < x + width; ++column)
    if (screen->art.cell[y][column])
      return what + " at column " + std::to_string(x) + ", row " +
             std::to_string(y) + " runs over the art of " +
             std::string(screen->name) + " at column " +
             std::to_string(column);
  return std::nullopt;
}

void CheckPlace(const Screen* screen, const std::string& what, int x, int y,
                int width) {
  if (std::optional<std::string> problem =
          PlaceProblem(screen, what, x, y, width))
    NoteProblem(*problem);
}

void CheckPlaces(const ControlSettings& s, std::size_t titleLength,
                 const Screen& bulletin, const Screen& list,
                 const Screen& entry) {
  auto text = [](const listdoor::Text& t) { return static_cast<int>(t.size()); };
  CheckPlace(&list, "the title (credits line 1)", s.titleX, s.titleY,
             static_cast<int>(titleLength));
  CheckPlace(&list, "quitText", s.quitX, s.quitY, text(s.quitText));
  CheckPlace(&list, "browseText", s.browseX, s.browseY, text(s.browseText));
  CheckPlace(&list, "addText", s.addX, s.addY, text(s.addText));
  CheckPlace(&entry, "viewHeader", s.viewHeaderX, s.viewHeaderY,
             text(s.viewHeader));
  CheckPlace(&entry, "addHeader", s.addHeaderX, s.addHeaderY,
             text(s.addHeader));
  // The question is blanked one cell wider than it is.
  CheckPlace(&entry, "abortPrompt", s.abortX, s.abortY,
             text(s.abortPrompt) + 1);
  // The form's fields in record order, each as wide as its slot.
  for (const listdoor::BoardField& field : listdoor::kBoardFields)
    CheckPlace(&entry, "the " + std::string(field.name) + " field",
               s.*field.x, s.*field.y, static_cast<int>(field.capacity));

  // One problem for each column of each table: its first entry that does
  // not fit, and how many more do not.
  auto table = [&](const Screen& screen, const char* which, int x, int y) {
    for (listdoor::BoardFieldRow shown : listdoor::kListOrder) {
      const listdoor::BoardField& field = listdoor::kBoardFields[shown];
      std::optional<std::string> first;
      int more = 0;
      for (int row = 0; row < BbsList::kEntries; ++row) {
        std::optional<std::string> problem = PlaceProblem(
            &screen,
            std::string("the ") + which + "'s " + std::string(field.name) +
                " column, entry " + std::to_string(row + 1),
            x + field.column->offset, y + row, field.column->width);
        if (!problem) continue;
        if (first) ++more;
        else first = problem;
      }
      if (first)
        NoteProblem(
            *first +
            (more ? " (and " + std::to_string(more) + " more entries)" : ""));
    }
  };
  table(list, "list", s.listX, s.listY);
  table(bulletin, "bulletin", s.bulletinX, s.bulletinY);
  if (s.bulletinFooter.size() > kColumns)
    NoteProblem("bulletinFooter: " + std::to_string(s.bulletinFooter.size()) +
                " characters, wider than the screen");
}

Screen LoadScreen(platform::LinuxFiles& files, std::string_view name) {
  Screen screen{name, false, {}};
  BoundedReads bounded(files, kMostScreenBytes);
  doorkit::TextFile file(bounded);
  platform::ErrorCode failure = file.Open(name);
  if (failure == platform::kOk) {
    // As far as the door types it: up to its 1Ah or its end.
    while (!file.AtEnd()) file.Next();
    failure = file.failure();
  }
  if (failure != platform::kOk) {
    NoteProblem(std::string(name) +
                ": cannot be read: " + DosErrorInWords(failure) +
                "; the door shows that screen without its art");
    return screen;
  }
  if (bounded.overran())
    NoteProblem(
        std::string(name) + ": more than " + std::to_string(kMostScreenBytes) +
        " bytes before a 1Ah or its end; the door types every one of "
        "them to the caller each time it shows the screen, and only the "
        "first " +
        std::to_string(kMostScreenBytes) + " are checked");
  screen.present = true;
  screen.art = DrawnCells(bounded.bytes());
  return screen;
}

// ------------------------------------------------------------ credits

std::string CreditDamage(std::string_view line) {
  // Called for a line that TryDecodeCreditLine has refused, to find words for the reason. The
  // tests go from the coarsest to the finest, and the last return covers a refusal that none of
  // them explains.
  if (line.empty()) return "it is missing";
  if (line.back() != listdoor::kCreditLineEnd)
    return "it does not end in \"@\"";
  // The end mark belongs to no group, so it has to go before the line is cut into groups.
  line.remove_suffix(1);
  if (line.empty()) return "it holds no character";
  // Looks at whole groups only. Bytes left over at the end are judged after the loop, so an
  // unknown group is reported in preference to a cut-off one.
  for (std::size_t at = 0; at + listdoor::kCreditGroupSize <= line.size();
       at += listdoor::kCreditGroupSize) {
    bool known = false;
    for (const listdoor::CreditCode& code : listdoor::CreditCodeTable)
      if (std::string_view(reinterpret_cast<const char*>(code.group),
                           listdoor::kCreditGroupSize) ==
          line.substr(at, listdoor::kCreditGroupSize))
        known = true;
    if (!known)
      return "the group at byte " + std::to_string(at + 1) +
             " of the line is not in the code";
  }
  if (line.size() % listdoor::kCreditGroupSize != 0)
    return "it ends in a part of a group";
  return "it cannot be decoded";
}

std::size_t CheckCredits(platform::LinuxFiles& files) {
  const std::string name(listdoor::kCreditsFileName);
  BoundedReads bounded(files, kMostCreditsBytes);
  doorkit::TextFile file(bounded);
  listdoor::CreditLines lines;
  platform::ErrorCode failure = file.Open(name);
  if (failure == platform::kOk) {
    listdoor::ReadEncodedCreditLines(file, lines);
    failure = file.failure();
  }
  if (failure != platform::kOk) {
    NoteProblem(name + ": cannot be read: " + DosErrorInWords(failure) +
                "; the door shows its missing-credits message and ends");
    return 0;
  }
  if (bounded.overran())
    NoteProblem(name + ": larger than " + std::to_string(kMostCreditsBytes) +
                " bytes before its fifth line ends, more than " +
                std::to_string(listdoor::CreditLines::kCount) + " lines of " +
                std::to_string(doorkit::Text::kCapacity) +
                " bytes hold; only the first " +
                std::to_string(kMostCreditsBytes) + " are read");
  std::size_t titleLength = 0;
  for (int n = 1; n <= listdoor::CreditLines::kCount; ++n) {
    std::optional<doorkit::Text> plain =
        listdoor::TryDecodeCreditLine(lines[n].view());
    if (!plain) {
      NoteProblem(name + ": line " + std::to_string(n) +
                  " is damaged: " + CreditDamage(lines[n].view()) +
                  "; the door stops with its damaged-file message");
      continue;
    }
    if (n == listdoor::CreditLines::kTitle) titleLength = plain->size();
  }
  return titleLength;
}

// ------------------------------------------------------------ the list

void CheckList(platform::LinuxFiles& files, const std::string& dir) {
  const std::string name(listdoor::kListFileName);
  // Under the shared lock a caller's visit reads it with, so that another
  // node's save in place is never seen half-written.
  std::string bytes;
  Files::Handle handle = -1;
  platform::ErrorCode failure = files.OpenLocked(
      name, Files::Access::kRead, Files::Lock::kShared, &handle);
  if (failure == platform::kOk) {
    // The record, and a byte more if the file has it.
    failure = doorkit::ReadRest(files, handle, &bytes, BbsList::kRecordSize + 1);
    files.Close(handle);
  }
  if (failure == platform::kFileNotFound) {
    std::cout << name << ": not there yet; the door makes it with "
              << "placeholders at its first visit\n";
  } else if (failure != platform::kOk) {
    NoteProblem(name + ": cannot be read: " + DosErrorInWords(failure));
  } else if (bytes.size() < BbsList::kRecordSize) {
    NoteProblem(name + ": short: " + std::to_string(bytes.size()) +
                " bytes of " + std::to_string(BbsList::kRecordSize) +
                "; the door stops with a run-time error on it");
  } else {
    if (bytes.size() > BbsList::kRecordSize)
      NoteProblem(name + ": longer than its one record of " +
                  std::to_string(BbsList::kRecordSize) +
                  " bytes; the door reads only the record, and a save that "
                  "replaces the file copies every byte after it");
    BbsList list;
    std::copy_n(bytes.data(), BbsList::kRecordSize,
                reinterpret_cast<char*>(&list));
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      for (int i = 0; i < BbsList::kEntries; ++i)
        if (std::uint8_t length = field.length(list, i);
            length > field.capacity)
          NoteProblem(name + ": entry " + std::to_string(i + 1) + ", field " +
                      std::string(field.name) + ": length byte " +
                      std::to_string(length) + " is beyond its slot of " +
                      std::to_string(field.capacity));
  }

  // Nodes that run as different users share the directory through its
  // group. The door opens the list for writing even to show it, so a node
  // that may not write it stops with a run-time error at the list.
  std::string path;
  files.Resolve(name, &path);
  platform::EntryPermissions directory = platform::PermissionsOf(dir);
  platform::EntryPermissions file = platform::PermissionsOf(path);
  const bool shared = (directory.mode & 020) != 0 || (directory.mode & 02000);
  if (file.exists && !file.writableByCaller)
    NoteProblem(name +
                ": the user running this check cannot write it; a node "
                "running as this user stops with a run-time error at "
                "the list");
  if (shared && file.exists && (file.mode & 020) == 0)
    NoteProblem(name +
                ": the directory is shared with its group, but the list "
                "is not group-writable (chmod g+w); a node running as "
                "another user stops with a run-time error at the list");
  if (shared && file.exists && file.group != directory.group)
    NoteProblem(name +
                ": its group is not the directory's; another node's user "
                "may stop with a run-time error at the list (chgrp)");
  if (directory.exists && !directory.writableByCaller && !file.exists)
    NoteProblem(dir +
                ": the user running this check cannot write the directory; "
                "a first visit as this user cannot make BBS.DAT");
}

}  // namespace

int main(int argc, char** argv) {
  const tool_options::CommandLine line = tool_options::Read(
      std::vector<std::string>(argv + 1, argv + argc), kOptions);
  if (std::optional<int> answered =
          tool_options::Answered(line, kProgram, kUsage))
    return *answered;
  const std::optional<std::string> given = line.Value("dir");
  if (line.operands.size() > (given ? 0u : 1u))
    return tool_options::Refused(kProgram, kUsage,
                                 "one door directory is checked at a time");
  const std::string dir = given               ? *given
                          : line.operands.empty() ? "."
                                                  : line.operands[0];
  if (std::optional<std::string> problem = platform::DoorDirectoryProblem(dir)) {
    std::cerr << kProgram << ": " << dir << ": " << *problem << '\n';
    return kExitProblems;
  }
  platform::LinuxFiles files(dir);
  ControlRead control = CheckControlFile(files);
  std::size_t titleLength = CheckCredits(files);
  Screen bulletin = LoadScreen(files, listdoor::kBulletinScreenName);
  Screen list = LoadScreen(files, listdoor::kListScreenName);
  Screen entry = LoadScreen(files, listdoor::kEntryScreenName);
  if (control.opened) {
    CheckColours(control.settings);
    CheckPlaces(control.settings, titleLength, bulletin, list, entry);
  }
  CheckList(files, dir);

  if (problems.empty()) {
    std::cout << "No problems: the door starts cleanly in " << dir << ".\n";
    return kExitClean;
  }
  std::cout << problems.size() << (problems.size() == 1 ? " problem" : " problems")
            << ":\n";
  for (const std::string& problem : problems) std::cout << "  " << problem << '\n';
  return kExitProblems;
}
