// The three-byte code of the credits file: every character of a credit line
// is stored as one group of three bytes, and a line ends with "@".
//
// Pure code without the door kit's context, so that the sysop's credits tool
// encodes and decodes with the very table and reader the door uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/text_file.h"
#include "listdoor/records.h"

namespace listdoor {

inline constexpr std::uint8_t kCreditLineEnd = '@';
// A byte that ends the credits file where a line would begin.
inline constexpr std::uint8_t kCreditFileEnd = doorkit::kEndOfFile;
inline constexpr std::size_t kCreditGroupSize = 3;
// A line of 84 groups and its "@" still fits a 255-character text.
inline constexpr std::size_t kMaxCreditCharacters = 84;

struct CreditCode {
  std::uint8_t character;
  std::uint8_t group[kCreditGroupSize];
};

inline constexpr std::size_t kCreditCodes = 102;
// The 102 groups: pairwise different, none holding 40h, none beginning
// with 1Ah; they hold no control byte (below 20h) and no 7Fh either, so the
// file passes through text tools and mail unharmed. The characters are the
// printable ASCII ones from the blank to "~" except "`" and "|", and the
// code page 437 characters 141, 146, 225, 226, 238, 239, 249, 250 and 254,
// in this order.
extern const std::array<CreditCode, kCreditCodes> CreditCodeTable;

// The plain text of one encoded line (its groups and the closing "@"), or
// nothing when the line is damaged: a group the table lacks, a tail of one
// or two bytes before the "@", no group at all, no "@" at the end, or more
// than 255 bytes (more than any line read from the file can hold).
std::optional<doorkit::Text> TryDecodeCreditLine(std::string_view encoded);

// The group of a character, or nothing when the table lacks it.
const CreditCode* FindCreditCode(std::uint8_t character);

// The groups of the characters and the closing "@"; nothing when a
// character is not in the table or the text is empty or longer than
// kMaxCreditCharacters.
std::optional<std::string> EncodeCreditLine(std::string_view plain);

// Reads the encoded lines of a credits file from a source of bytes with
// Exhausted() (no byte left), Peek() and Next(). Each line takes every byte
// up to and including its "@" (CR, LF and 1Ah within a line are bytes like
// any other); a byte beyond 255 is dropped. A file that ends inside a line
// keeps the partial line: it has no "@" and so cannot be decoded. After a
// line the file ends when no byte is left or the next byte is 1Ah; after
// the fifth line reading stops, so whatever follows it (a line end that an
// editor added) does no harm. Lines not reached stay empty, which no decode
// accepts. Returns the number of lines read, 1 to 5.
template <typename ByteSource>
int ReadEncodedCreditLines(ByteSource& source, CreditLines& lines) {
  int number = 1;
  for (;; ++number) {
    doorkit::Text& line = lines[number];
    line.Clear();
    while (!source.Exhausted()) {
      std::uint8_t byte = source.Next();
      line.Append(byte);
      if (byte == kCreditLineEnd) break;
    }
    if (number == CreditLines::kCount) break;
    if (source.Exhausted() || source.Peek() == kCreditFileEnd) break;
  }
  for (int rest = number + 1; rest <= CreditLines::kCount; ++rest)
    lines[rest].Clear();
  return number;
}

// The same reading over the bytes of a whole file held in memory.
int SplitEncodedCreditLines(std::string_view bytes, CreditLines& lines);

}  // namespace listdoor
