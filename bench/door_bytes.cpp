/*
 * Builds the byte sequences the benchmarks wait for and compare with, from positions, colours and
 * texts read once in the constructor. Item joins a cursor position, a colour pair and a text;
 * MenuReady and Move chain items in sending order and end with Park. The fade strings come from
 * the credits source, converted to CP437 so that one byte stands for one character.
 */
#include "bench/door_bytes.h"

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testkit/screen.h"

namespace bench {

namespace {

// PC colour numbers put blue before red; ANSI puts red first.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
// Foregrounds 8 to 15 are the bright forms of 0 to 7; the remainder by 8 picks the base colour.
constexpr int kBright = 8;
// The longest text the door holds; longer ones are cut.
constexpr std::size_t kMostCharacters = 255;

// Settings of the control file by line.
enum Setting {
  kExitText = 1,
  kMenuHiFg = 2,
  kMenuFg = 4,
  kQuitText = 14,
  kAddText = 15,
  kBrowseText = 16,
  // A position takes two lines, column then row: 17 and 18 here. The colour settings pair up
  // likewise, foreground then background.
  kQuitX = 17,
  kBrowseX = 19,
  kAddX = 21,
  kViewHeader = 23,
  kAddHeader = 28,
};

// Lines of the credits file's source.
enum Credit { kPrefix = 2, kFirstCredit = 3, kSecondCredit = 4 };

std::vector<std::string> CreditLines(const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + source.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(testkit::Cp437FromUtf8(line));
  }
  // kSecondCredit is the highest line used, so this check covers the indexing in the constructor.
  if (lines.size() < kSecondCredit)
    throw std::runtime_error(source.string() + " has too few lines");
  return lines;
}

std::string CutToCapacity(std::string text) {
  if (text.size() > kMostCharacters) text.resize(kMostCharacters);
  return text;
}

}  // namespace

std::string CursorTo(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Colours(int foreground, int background) {
  // Foreground 12 on background 1 gives ESC[1;31m and ESC[44m. The leading 0 for dark colours
  // clears a brightness set earlier.
  std::string bytes = foreground >= kBright ? "\x1b[1;3" : "\x1b[0;3";
  bytes += std::to_string(
      kAnsiColour[static_cast<std::size_t>(foreground % kBright)]);
  bytes += "m\x1b[4";
  bytes += std::to_string(kAnsiColour[static_cast<std::size_t>(background)]);
  bytes += "m";
  return bytes;
}

DoorBytes::DoorBytes(const fs::path& doorDir, const fs::path& creditsSource) {
  ControlFile control(doorDir / "TAV!LIST.CTL");
  items_[kQuitItem] = {control.Number(kQuitX), control.Number(kQuitX + 1),
                       control.Text(kQuitText)};
  items_[kBrowseItem] = {control.Number(kBrowseX),
                         control.Number(kBrowseX + 1),
                         control.Text(kBrowseText)};
  items_[kAddItem] = {control.Number(kAddX), control.Number(kAddX + 1),
                      control.Text(kAddText)};
  highlighted_ = {control.Number(kMenuHiFg), control.Number(kMenuHiFg + 1)};
  normal_ = {control.Number(kMenuFg), control.Number(kMenuFg + 1)};
  viewHeader_ = control.Text(kViewHeader);
  addHeader_ = control.Text(kAddHeader);

  std::vector<std::string> credits = CreditLines(creditsSource);
  const std::string& prefix = credits[kPrefix - 1];
  firstCredit_ = CutToCapacity(prefix + credits[kFirstCredit - 1]);
  // The cut comes after joining, so prefix, credit and exit text share the 255 characters.
  secondCredit_ = CutToCapacity(prefix + credits[kSecondCredit - 1] +
                                control.Text(kExitText));
}

std::string DoorBytes::Item(MenuItem item, bool highlighted) const {
  // Items are numbered from 1; slot 0 of the array stays unused.
  const Drawn& drawn = items_[item];
  const Pair& pair = highlighted ? highlighted_ : normal_;
  return CursorTo(drawn.column, drawn.row) +
         Colours(pair.foreground, pair.background) + drawn.text;
}

std::string DoorBytes::Park() { return CursorTo(1, 2); }

std::string DoorBytes::MenuReady() const {
  return Item(kQuitItem, true) + Item(kAddItem, false) + Park();
}

std::string DoorBytes::Move(MenuItem from, MenuItem to) const {
  // The order counts: the benchmarks compare this string byte for byte with what arrived.
  return Item(to, true) + Item(from, false) + Park();
}

std::string DoorBytes::FirstFadeStart() const {
  constexpr int kDarkGrey = 8;
  constexpr int kBlack = 0;
  return CursorTo(1, 1) + Colours(kDarkGrey, kBlack) + firstCredit_;
}

std::string DoorBytes::SecondFadeEnd() const {
  // One blank for each character of the credit, so the blanks cover exactly its width.
  return CursorTo(1, 2) + std::string(secondCredit_.size(), ' ');
}

}  // namespace bench
