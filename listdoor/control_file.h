// The control file TAV!LIST.CTL: 66 lines, one value each, whose meaning is
// fixed by the line number. Text lines are taken whole (up to 255
// characters); number lines give their first token, of which the setting
// keeps the low 8 bits. Nothing has a default and nothing is range-checked:
// a value the file lacks stays empty or 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/kit.h"
#include "doorkit/text_file.h"
#include "listdoor/door_files.h"
#include "listdoor/records.h"

namespace listdoor {

inline constexpr int kControlLines = 66;
// The longest number token; a longer run of characters is cut here and the
// rest of the line skipped.
inline constexpr std::size_t kControlTokenLength = 32;

// One line of the control file: the setting it fills, either a text or a
// number. Exactly one of the two member pointers is set.
struct ControlField {
  std::string_view name;
  Text ControlSettings::*text;            // set for a text line
  std::uint8_t ControlSettings::*number;  // set for a number line

  constexpr bool IsText() const { return text != nullptr; }
};

// The 66 lines in file order: kControlFields[0] is line 1.
extern const std::array<ControlField, kControlLines> kControlFields;

// A number line whose token is not a whole number in the signed 32-bit
// range.
struct BadNumber {
  int field;  // 1 to 66: the setting's place in the file
  int line;   // the physical line the token stands on, from 1
  std::string token;
};

// Reads the file one field at a time, counting the physical lines it passes
// so that a bad number can be placed for the sysop. It never stops the
// program: it only reports.
class ControlFileReader {
 public:
  explicit ControlFileReader(doorkit::TextFile& file) : file_(file) {}

  // Reads the value of the field (1 to 66) into settings and skips the rest
  // of the line. A number field that meets the end of the file (or a 1Ah)
  // before its token gets 0. A token that is not a whole number leaves the
  // setting as it was and is returned. A read failure makes the file read as
  // ended; the caller asks the file for it.
  std::optional<BadNumber> ReadField(int field, ControlSettings& settings);

  // The physical line the reader stands on, from 1.
  int line() const { return line_; }
  // The physical line the last field's value came from: a text's line, or
  // the line of a number's token (further down when blank lines came
  // first).
  int valueLine() const { return valueLine_; }

 private:
  // Past the next line end, counting the line; at the end of the file (or
  // a 1Ah) nothing more.
  void SkipLine();

  doorkit::TextFile& file_;
  int line_ = 1;
  int valueLine_ = 1;
};

// The value a number token gives: the low 8 bits of the whole number
// (two's complement for negative ones), or nothing for a token that is not
// a whole number in the signed 32-bit range.
std::optional<std::uint8_t> ControlNumber(std::string_view token);

// Reads ProgramDir + TAV!LIST.CTL into settings, or ends the program: a file
// that cannot be opened with kControlFileMissing (listdoor/messages.h) on
// the local console and the port released (exit code 0); a bad number (code 106), a read
// failure or a close failure with the run-time error stop, the port left
// open. Only the first 66 lines are read.
void ReadControlFile(doorkit::Kit& kit, ControlSettings& settings);

}  // namespace listdoor
