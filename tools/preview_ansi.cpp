#include "tools/preview_ansi.h"

#include <string_view>
#include <vector>

namespace preview {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
// A PC's colours after a reset: light grey on black.
constexpr int kPlainForeground = 7;
constexpr int kPlainBackground = 0;
constexpr int kBright = 8;
constexpr char kBlank = ' ';
// Below this byte a character would act as a control in the file.
constexpr unsigned char kFirstPrintable = 0x20;

// The ANSI colour number of a PC colour (0-7): the PC counts blue as 1 and
// red as 4, ANSI the other way round. The table is its own inverse.
constexpr char kAnsiDigitOf[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

struct Look {
  unsigned char character;
  int fg;
  int bg;
};

Look LookAt(const pcscreen::Screen& screen, int row, int column) {
  auto [fg, bg] = screen.Colours(row, column);
  unsigned char c =
      static_cast<unsigned char>(screen.Cells(row, column, 1).front());
  if (c < kFirstPrintable) c = kBlank;
  return Look{c, fg < 0 ? kPlainForeground : fg,
              bg < 0 ? kPlainBackground : bg};
}

// A cell that looks the same as one the file never writes.
bool LooksEmpty(const Look& look) {
  return look.character == kBlank && look.bg == kPlainBackground;
}

// The colours the file has set so far, and the changes to new ones. After
// a reset the terminal shows its own colours, which need not be the PC's
// light grey on black, so every colour a cell needs is then set outright.
class Pen {
 public:
  // Appends what makes the next cell show in its colours; a blank keeps the
  // foreground it finds.
  void Take(const Look& look, std::string& out) {
    bool blank = look.character == kBlank;
    bool dropBright = (bg_ >= kBright && look.bg < kBright) ||
                      (!blank && fg_ >= kBright && look.fg < kBright);
    std::vector<std::string> params;
    if (dropBright) {
      params.emplace_back("0");
      fg_ = kTerminalOwn;
      bg_ = kTerminalOwn;
    }
    int fg = blank ? fg_ : look.fg;
    if (fg >= kBright && fg_ < kBright) params.emplace_back("1");
    if (look.bg >= kBright && bg_ < kBright) params.emplace_back("5");
    if (fg != kTerminalOwn && (fg_ == kTerminalOwn || (fg & 7) != (fg_ & 7)))
      params.push_back({'3', kAnsiDigitOf[fg & 7]});
    if (bg_ == kTerminalOwn || (look.bg & 7) != (bg_ & 7))
      params.push_back({'4', kAnsiDigitOf[look.bg & 7]});
    fg_ = fg;
    bg_ = look.bg;
    if (params.empty()) return;
    out += "\x1b[";
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) out += ';';
      out += params[i];
    }
    out += 'm';
  }
  bool reset() const { return fg_ == kTerminalOwn && bg_ == kTerminalOwn; }

 private:
  // The colour after a reset: whatever the terminal's own is.
  static constexpr int kTerminalOwn = -1;
  int fg_ = kTerminalOwn;
  int bg_ = kTerminalOwn;
};

}  // namespace

std::string CleanAnsi(const pcscreen::Screen& screen) {
  std::string out(kReset);
  Pen pen;
  bool wrapPending = false;
  for (int row = 0; row < pcscreen::kRows; ++row) {
    std::vector<Look> cells;
    int length = 0;
    for (int column = 0; column < pcscreen::kColumns; ++column) {
      cells.push_back(LookAt(screen, row, column));
      if (!LooksEmpty(cells.back())) length = column + 1;
    }
    bool lastRow = row == pcscreen::kRows - 1;
    if (length == 0 && (wrapPending || lastRow)) length = 1;
    for (int column = 0; column < length; ++column) {
      const Look& look = cells[static_cast<std::size_t>(column)];
      pen.Take(look, out);
      out += static_cast<char>(look.character);
    }
    wrapPending = length == pcscreen::kColumns;
    if (!lastRow && !wrapPending) out += "\r\n";
  }
  if (!pen.reset()) out += kReset;
  return out;
}

}  // namespace preview
