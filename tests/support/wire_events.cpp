#include "tests/support/wire_events.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace testsupport {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Alike events shown around the changed ones, and the changed ones shown of
// each stream before the rest is only counted: enough to place the
// difference on a screen of two thousand events without burying it.
constexpr std::size_t kContext = 3;
constexpr std::size_t kShownChanges = 20;

constexpr const char* kControlNames[0x20] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
    "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The CSI sequences named by their final byte, with no intermediate byte and
// only digits, ";" and "-" as parameters. CUP separates its two numbers with
// "," as a terminal's log does; no named parameter holds a ",", so the
// bytes can still be told from the name.
struct NamedFinal {
  char final;
  const char* name;
  bool commas;
};
constexpr NamedFinal kNamedFinals[] = {
    {'H', "CUP", true}, {'m', "SGR", false}, {'J', "ED", false},
    {'K', "EL", false}, {'A', "CUU", false}, {'B', "CUD", false},
    {'C', "CUF", false}, {'D', "CUB", false},
};

struct Event {
  std::string text;
  std::size_t offset;  // of its first byte
};

std::string Hex(unsigned char byte) {
  char out[5];
  std::snprintf(out, sizeof out, "\\x%02X", byte);
  return out;
}

bool IsControl(unsigned char byte) { return byte < 0x20; }
bool IsParameter(unsigned char byte) {
  return (byte >= 0x30 && byte <= 0x3F) || byte == '-';
}
bool IsIntermediate(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool IsFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// A sequence byte by byte after its ESC: SP for a space, \xNN for what is
// not printable.
std::string Raw(std::string_view sequence) {
  std::string out = "ESC";
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    auto byte = static_cast<unsigned char>(sequence[i]);
    out += ' ';
    if (byte == ' ')
      out += "SP";
    else if (byte > 0x20 && byte < 0x7F)
      out += static_cast<char>(byte);
    else
      out += Hex(byte);
  }
  return out;
}

std::string NameCsi(std::string_view parameters, std::string_view
                    intermediates, char final, std::string_view whole) {
  if (intermediates == " " && final == 'q' &&
      parameters.find_first_not_of("0123456789") == std::string_view::npos)
    return parameters.empty() ? "DECSCUSR"
                              : "DECSCUSR " + std::string(parameters);
  if (!intermediates.empty() ||
      parameters.find_first_not_of("0123456789;-") != std::string_view::npos)
    return Raw(whole);
  for (const NamedFinal& named : kNamedFinals) {
    if (named.final != final) continue;
    std::string text = named.name;
    if (parameters.empty()) return text;
    std::string shown(parameters);
    if (named.commas) std::replace(shown.begin(), shown.end(), ';', ',');
    return text + " " + shown;
  }
  return Raw(whole);
}

// An escape sequence starting at bytes[start]; sets next past what it used.
std::string ReadEscape(std::string_view bytes, std::size_t start,
                       std::size_t& next) {
  std::size_t i = start + 1;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // What a stream ends or breaks off inside: the bytes up to there, and the
  // byte that broke it read on its own.
  auto cut = [&]() {
    next = i;
    return Raw(bytes.substr(start, i - start)) + " (cut)";
  };
  if (i == bytes.size()) return cut();
  if (at(i) == '[') {
    ++i;
    std::size_t parametersStart = i;
    while (i < bytes.size() && IsParameter(at(i))) ++i;
    std::size_t intermediatesStart = i;
    while (i < bytes.size() && IsIntermediate(at(i))) ++i;
    if (i == bytes.size() || !IsFinal(at(i))) return cut();
    next = i + 1;
    return NameCsi(
        bytes.substr(parametersStart, intermediatesStart - parametersStart),
        bytes.substr(intermediatesStart, i - intermediatesStart),
        static_cast<char>(at(i)), bytes.substr(start, next - start));
  }
  if (IsIntermediate(at(i)) || (at(i) >= 0x30 && at(i) <= 0x7E)) {
    while (i < bytes.size() && IsIntermediate(at(i))) ++i;
    if (i == bytes.size() || !(at(i) >= 0x30 && at(i) <= 0x7E)) return cut();
    next = i + 1;
    return Raw(bytes.substr(start, next - start));
  }
  // An ESC before a byte no sequence starts with stands alone.
  next = i;
  return "ESC";
}

std::vector<Event> Read(std::string_view bytes) {
  std::vector<Event> events;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t start = i;
    if (byte == kEsc) {
      std::string text = ReadEscape(bytes, start, i);
      events.push_back({std::move(text), start});
    } else if (IsControl(byte)) {
      events.push_back({kControlNames[byte], start});
      ++i;
    } else {
      std::string text = "\"";
      for (; i < bytes.size() && !IsControl(static_cast<unsigned char>(
                                     bytes[i]));
           ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
          text += '\\';
          text += static_cast<char>(c);
        } else if (c >= 0x7F) {
          text += Hex(c);
        } else {
          text += static_cast<char>(c);
        }
      }
      events.push_back({text + "\"", start});
    }
  }
  return events;
}

std::string Number(std::size_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  return std::string(width > digits.size() ? width - digits.size() : 0, ' ') +
         digits;
}

}  // namespace

std::vector<std::string> WireEvents(std::string_view bytes) {
  std::vector<std::string> texts;
  for (Event& event : Read(bytes)) texts.push_back(std::move(event.text));
  return texts;
}

std::string WireDiff(std::string_view actual, std::string_view expected) {
  if (actual == expected) return "";
  const std::vector<Event> a = Read(actual);
  const std::vector<Event> e = Read(expected);
  const std::size_t shorter = std::min(a.size(), e.size());
  std::size_t same = 0;
  while (same < shorter && a[same].text == e[same].text) ++same;
  std::size_t tail = 0;
  while (tail < shorter - same &&
         a[a.size() - 1 - tail].text == e[e.size() - 1 - tail].text)
    ++tail;
  const std::size_t width =
      std::to_string(std::max(a.size(), e.size())).size();

  auto offset = [](const std::vector<Event>& events, std::size_t index,
                   std::string_view bytes) {
    return index < events.size() ? "byte " + std::to_string(events[index].offset)
                                 : "its end, byte " +
                                       std::to_string(bytes.size());
  };
  std::string out = "first difference at event " + std::to_string(same + 1) +
                    " (actual: " + offset(a, same, actual) +
                    "; expected: " + offset(e, same, expected) + ")\n";
  out += "events: " + std::to_string(a.size()) + " actual (-), " +
         std::to_string(e.size()) + " expected (+)\n";

  auto line = [&](const char* mark, std::size_t index, const std::string& text) {
    out += mark;
    out += Number(index + 1, width) + "  " + text + "\n";
  };
  const std::size_t from = same > kContext ? same - kContext : 0;
  if (from > 0) out += "    ... " + std::to_string(from) + " alike\n";
  for (std::size_t k = from; k < same; ++k) line("    ", k, a[k].text);

  // The changed events of one side, the first one marked.
  auto changed = [&](const std::vector<Event>& events, const char* first,
                     const char* rest, const char* side) {
    const std::size_t end = events.size() - tail;
    for (std::size_t k = same; k < end && k < same + kShownChanges; ++k)
      line(k == same ? first : rest, k, events[k].text);
    if (end > same + kShownChanges)
      out += "    ... " + std::to_string(end - same - kShownChanges) +
             " more only in the " + side + "\n";
  };
  changed(a, "> - ", "  - ", "actual");
  changed(e, a.size() - tail > same ? "  + " : "> + ", "  + ", "expected");

  const std::size_t shownTail = std::min(tail, kContext);
  for (std::size_t k = a.size() - tail; k < a.size() - tail + shownTail; ++k)
    line("    ", k, a[k].text);
  if (tail > shownTail)
    out += "    ... " + std::to_string(tail - shownTail) + " alike\n";
  return out;
}

::testing::AssertionResult WireEq(const char* actualExpression,
                                  const char* expectedExpression,
                                  std::string_view actual,
                                  std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the bytes of " << actualExpression << " (-) differ from "
         << expectedExpression << " (+)\n"
         << WireDiff(actual, expected);
}

}  // namespace testsupport
