/*
 * Reads a DOOR32.SYS text into a Door32Info, or into a fault with the line it is on. The text is
 * first split into its eleven lines, and a short file fails there, before a value is looked at.
 * The values are then checked in line order, so the first fault ends the reading. The helpers for
 * the minutes and the caller's name stand alone, so that another drop file's reader can use them
 * too.
 */
#include "doorkit/door32_file.h"

#include <array>
#include <limits>
#include <string_view>

#include "doorkit/whole_number.h"

namespace doorkit {

namespace {
// The upper limits are those of the types the values are stored in, so the casts below lose
// nothing.
constexpr std::int64_t kMostDescriptor = std::numeric_limits<int>::max();
constexpr std::int64_t kMostNode = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kMostMinutes = std::numeric_limits<int>::max();

// Hosts pad numbers with blanks now and then; the number is what counts.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// A number of any length, so that one out of its line's range (however
// many digits it has) is told apart from text that is no number at all.
std::optional<std::int64_t> Number(std::string_view line) {
  return ReadWholeNumber(Trimmed(line));
}

// Starts from a fresh reading, so values taken before the fault do not reach the caller.
Door32Reading Fault(Door32Fault fault, int line) {
  Door32Reading reading;
  reading.fault = fault;
  reading.faultLine = line;
  return reading;
}
}  // namespace

std::optional<int> MinutesLeftFromLine(std::string_view line) {
  std::optional<std::int64_t> minutes =
      ParseWholeNumber(Trimmed(line), 1, kMostMinutes);
  if (!minutes) return std::nullopt;
  return static_cast<int>(*minutes);
}

// Each part is trimmed before the blank is added, so an empty part leaves no stray blank: " Ann "
// and "Lee" give "Ann Lee", an empty first name gives "Lee". The cut comes last and counts the
// joining blank.
std::string CallerNameOf(std::string_view first, std::string_view last) {
  std::string name(Trimmed(first));
  std::string_view rest = Trimmed(last);
  if (!name.empty() && !rest.empty()) name += ' ';
  name += rest;
  if (name.size() > kMostCallerName) name.resize(kMostCallerName);
  return name;
}

Door32Reading ReadDoor32(std::string_view bytes) {
  // lines[n] is line n; a line ends at LF, and a CR before the LF belongs
  // to the line end. A last line without LF still counts.
  std::array<std::string_view, kDoor32Lines + 1> lines;
  int count = 0;
  while (count < kDoor32Lines && !bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view()
                                          : bytes.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines[++count] = line;
  }
  if (count < kDoor32Lines) return Fault(Door32Fault::kMissingLine, count + 1);

  Door32Reading reading;
  Door32Info& info = reading.info;
  const std::optional<std::int64_t> type =
      Number(lines[kDoor32CommTypeLine]);
  if (!type) return Fault(Door32Fault::kNotANumber, kDoor32CommTypeLine);
  switch (*type) {
    case 0: info.commType = CommType::kLocal; break;
    case 1: info.commType = CommType::kSerial; break;
    case 2: info.commType = CommType::kTelnet; break;
    default: return Fault(Door32Fault::kUnknownCommType, kDoor32CommTypeLine);
  }

  // A local run skips this, so whatever stands on its handle line cannot fault and the handle
  // stays -1.
  if (info.commType != CommType::kLocal) {
    const std::optional<std::int64_t> handle =
        Number(lines[kDoor32HandleLine]);
    if (!handle) return Fault(Door32Fault::kNotANumber, kDoor32HandleLine);
    if (*handle < 0 || *handle > kMostDescriptor)
      return Fault(Door32Fault::kBadHandle, kDoor32HandleLine);
    info.handle = static_cast<int>(*handle);
  }

  if (info.commType != CommType::kLocal)
    info.callerName = CallerNameOf(lines[kDoor32CallerNameLine]);

  // Unlike the other numbers, this one cannot fault: a 0 or a word here means no time limit.
  info.minutesLeft = MinutesLeftFromLine(lines[kDoor32MinutesLine]);

  if (info.commType != CommType::kLocal) {
    const std::optional<std::int64_t> node =
        Number(lines[kDoor32NodeLine]);
    if (!node) return Fault(Door32Fault::kNotANumber, kDoor32NodeLine);
    if (*node < 1 || *node > kMostNode)
      return Fault(Door32Fault::kBadNode, kDoor32NodeLine);
    info.node = static_cast<std::int16_t>(*node);
  }
  return reading;
}

std::string_view DescribeDoor32Fault(Door32Fault fault) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new fault without a text.
  switch (fault) {
    case Door32Fault::kNone: return "";
    case Door32Fault::kMissingLine: return "missing";
    case Door32Fault::kNotANumber: return "not a whole number";
    case Door32Fault::kUnknownCommType: return "unknown comm type";
    case Door32Fault::kBadHandle: return "not a descriptor number";
    case Door32Fault::kBadNode: return "not a node number";
  }
  return "";
}

}  // namespace doorkit
