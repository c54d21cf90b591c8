/*
 * Splits a control file into lines once, at construction, and answers later look-ups from memory
 * by 1-based setting number. Number builds on Text, so a setting out of range throws there before
 * any parsing.
 */
#include "testkit/control_lines.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testkit {

ControlLines::ControlLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string line;
  while (std::getline(in, line, '\r')) {
    lines_.push_back(line);
    // A CR alone ends a line too; an LF is dropped only directly after one.
    if (in.peek() == '\n') in.get();
  }
}

const std::string& ControlLines::Text(int setting) const {
  if (setting < 1 || setting > static_cast<int>(lines_.size()))
    throw std::runtime_error("the control file has no line " +
                             std::to_string(setting));
  return lines_[static_cast<std::size_t>(setting - 1)];
}

int ControlLines::Number(int setting) const {
  std::istringstream words(Text(setting));
  int number = 0;
  // Takes the leading number only: a line "12 columns" gives 12.
  if (!(words >> number))
    throw std::runtime_error("line " + std::to_string(setting) +
                             " of the control file holds no number");
  return number;
}

}  // namespace testkit
