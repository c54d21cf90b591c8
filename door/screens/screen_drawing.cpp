/*
 * Turns the text of a drawing into code page 437 bytes with ANSI colour sequences. The text is cut
 * into numbered lines, these are sorted into three named sections, and the palette is parsed
 * before the colour layer that is looked up in it. Both layers are laid into one grid of blank,
 * light grey on black cells, so a short or absent row needs no special case. The writer runs last,
 * once the whole drawing has been checked; a fault on the way throws DrawingError with a line
 * number.
 */
#include "door/screens/screen_drawing.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/cp437_text.h"

namespace doorscreens {

namespace {

constexpr std::string_view kSectionMark = "== ";
constexpr char kBlankKey = ' ';
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kRowEnd = "\r\n";
constexpr char kDosEndOfFile = '\x1a';

// The ANSI colour digit of a PC colour: the PC counts blue as 1 and red as
// 4, ANSI the other way round.
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6',
                                            '1', '5', '3', '7'};

struct Colour {
  int fg = 7;
  int bg = 0;
};

struct Cell {
  std::uint8_t glyph = kBlank;
  Colour colour;
};
using Row = std::array<Cell, kColumns>;

// The number travels with the text because sections are split and trimmed later, yet a fault must
// still name the line in the whole file.
struct Line {
  int number;  // in the drawing file, from 1
  std::string text;
};

[[noreturn]] void Fail(int line, const std::string& what) {
  throw DrawingError("line " + std::to_string(line) + ": " + what);
}

std::vector<Line> LinesOf(std::string_view drawing) {
  std::vector<Line> lines;
  int number = 0;
  while (!drawing.empty()) {
    // Without a final LF, end is npos and substr takes all the rest. With one, the loop stops on
    // the emptied view, so no extra empty line is added.
    std::size_t end = drawing.find('\n');
    std::string_view text = drawing.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({++number, std::string(text)});
    if (end == std::string_view::npos) break;
    drawing.remove_prefix(end + 1);
  }
  return lines;
}

// The lines of each section by name; the lines before the first are notes.
std::map<std::string, std::vector<Line>> SectionsOf(
    const std::vector<Line>& lines) {
  std::map<std::string, std::vector<Line>> sections;
  // Points into the map: inserting another key leaves the existing values of a std::map where they
  // are.
  std::vector<Line>* current = nullptr;
  for (const Line& line : lines) {
    if (line.text.starts_with(kSectionMark)) {
      std::string name = line.text.substr(kSectionMark.size());
      if (name != "palette" && name != "glyphs" && name != "colours")
        Fail(line.number, "no section is called \"" + name + "\"");
      if (sections.count(name) != 0)
        Fail(line.number, "a second \"" + name + "\" section");
      current = &sections[name];
      continue;
    }
    if (current != nullptr) current->push_back(line);
  }
  for (const char* name : {"palette", "glyphs", "colours"})
    if (sections.count(name) == 0)
      Fail(lines.empty() ? 1 : lines.back().number,
           std::string("the drawing has no \"") + name + "\" section");
  // Blank lines before the next section are only spacing.
  for (auto& entry : sections) {
    std::vector<Line>& section = entry.second;
    // This comes before the row count, so spacing after row 24 is not taken for row 25. A blank
    // picture row dropped here comes back as the grid's default cells.
    while (!section.empty() &&
           section.back().text.find_first_not_of(' ') == std::string::npos)
      section.pop_back();
  }
  return sections;
}

std::map<char, Colour> PaletteOf(const std::vector<Line>& lines) {
  std::map<char, Colour> palette;
  for (const Line& line : lines) {
    if (line.text.find_first_not_of(' ') == std::string::npos) continue;
    std::istringstream words(line.text);
    std::string key;
    Colour colour;
    // Keys are single bytes from 21h to 7Eh, so each byte of a valid colour row is one column. The
    // blank is left out because it already stands for the default colour.
    if (!(words >> key >> colour.fg >> colour.bg) || key.size() != 1 ||
        static_cast<unsigned char>(key[0]) <= ' ' ||
        static_cast<unsigned char>(key[0]) >= 0x7F)
      Fail(line.number, "a palette line is a key, a foreground, a background");
    if (colour.fg < 0 || colour.fg > 15 || colour.bg < 0 || colour.bg > 7)
      Fail(line.number, "foregrounds are 0-15, backgrounds 0-7");
    if (!palette.emplace(key[0], colour).second)
      Fail(line.number, "the key " + key + " is named twice");
  }
  return palette;
}

void CheckRowCount(const std::vector<Line>& section, const char* name) {
  if (section.size() > static_cast<std::size_t>(kRows))
    Fail(section[kRows].number,
         std::string("the ") + name + " have more than 24 rows");
}

void PutGlyphs(const std::vector<Line>& section, std::vector<Row>& rows) {
  CheckRowCount(section, "glyphs");
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Line& line = section[r];
    std::optional<std::vector<char32_t>> characters =
        cp437::DecodeUtf8(line.text);
    if (!characters) Fail(line.number, "not valid UTF-8");
    // The width is counted in decoded characters, not bytes: a box-drawing character takes three
    // bytes in UTF-8 but one column.
    if (characters->size() > static_cast<std::size_t>(kColumns))
      Fail(line.number, "wider than 79 columns");
    for (std::size_t c = 0; c < characters->size(); ++c) {
      std::optional<std::uint8_t> byte = cp437::ByteOf((*characters)[c]);
      // A control code would steer the terminal instead of filling a cell.
      if (!byte || *byte < kFirstPrintable || *byte == kDelete)
        Fail(line.number, "column " + std::to_string(c + 1) +
                              " holds a character code page 437 cannot show");
      rows[r][c].glyph = *byte;
    }
  }
}

void PutColours(const std::vector<Line>& section,
                const std::map<char, Colour>& palette,
                std::vector<Row>& rows) {
  CheckRowCount(section, "colours");
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Line& line = section[r];
    if (line.text.size() > static_cast<std::size_t>(kColumns))
      Fail(line.number, "wider than 79 columns");
    for (std::size_t c = 0; c < line.text.size(); ++c) {
      char key = line.text[c];
      // The cell keeps its default, 7 on 0, as do the cells to the right of a short row.
      if (key == kBlankKey) continue;
      auto found = palette.find(key);
      if (found == palette.end())
        Fail(line.number, "column " + std::to_string(c + 1) + ": the key " +
                              std::string(1, key) + " is not in the palette");
      rows[r][c].colour = found->second;
    }
  }
}

// Writes the screen file, sending a colour only where the next cell needs
// another one. A blank needs only its background.
class Writer {
 public:
  std::string Screen(const std::vector<Row>& rows) {
    // Brings the terminal to the state now_ starts with, 7 on 0. Without it, first cells in those
    // colours would be sent with no sequence and take whatever colour was set before.
    out_ += kReset;
    out_ += kHome;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) out_ += kRowEnd;
      const Row& row = rows[r];
      // Ends at -1 for a row with nothing to show, and then the row adds no cells. A blank on a
      // coloured background stops the search, since it can be seen.
      int last = kColumns - 1;
      while (last >= 0 && row[static_cast<std::size_t>(last)].glyph == kBlank &&
             row[static_cast<std::size_t>(last)].colour.bg == 0)
        --last;
      for (int c = 0; c <= last; ++c) Put(row[static_cast<std::size_t>(c)]);
    }
    out_ += kReset;
    out_ += kDosEndOfFile;
    return out_;
  }

 private:
  // The foreground goes first because its sequence may wipe the background. From 7 on 0, a glyph
  // of 9 on 1 sends ESC[1;34m and ESC[44m; a glyph of 7 on 1 after it sends ESC[0;37m, which drops
  // the background, so ESC[44m is sent again.
  void Put(const Cell& cell) {
    if (cell.glyph != kBlank && cell.colour.fg != now_.fg) {
      // Normal intensity resets every attribute, the background too; bold
      // keeps the background.
      bool bright = cell.colour.fg >= 8;
      out_ += std::string("\x1b[") + (bright ? '1' : '0') + ";3" +
              kAnsiDigit[static_cast<std::size_t>(cell.colour.fg & 7)] + "m";
      now_.fg = cell.colour.fg;
      if (!bright) now_.bg = 0;
    }
    if (cell.colour.bg != now_.bg) {
      out_ += std::string("\x1b[4") +
              kAnsiDigit[static_cast<std::size_t>(cell.colour.bg)] + "m";
      now_.bg = cell.colour.bg;
    }
    out_ += static_cast<char>(cell.glyph);
  }

  std::string out_;
  Colour now_;
};

}  // namespace

std::string ScreenFromDrawing(std::string_view drawing) {
  std::map<std::string, std::vector<Line>> sections =
      SectionsOf(LinesOf(drawing));
  std::map<char, Colour> palette = PaletteOf(sections["palette"]);
  std::vector<Row> rows(kRows);
  PutGlyphs(sections["glyphs"], rows);
  PutColours(sections["colours"], palette, rows);
  return Writer().Screen(rows);
}

}  // namespace doorscreens
