#include "testkit/wire_events.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace testkit {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Alike events shown around each change, and the changed events shown
// before the rest is only counted: enough to place the difference in a
// visit of thousands of events without burying it.
constexpr std::size_t kContext = 3;
constexpr std::size_t kShownChanges = 40;
// The table of the shortest change list stays under 16 MB.
constexpr std::size_t kMostCells = std::size_t{4} << 20;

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
      for (; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (IsControl(c)) break;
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

  // Between the alike start and end, the fewest changes that turn one
  // stream into the other, so that a position wrong at every redraw shows
  // as one line per redraw; past kMostCells, one block of each side.
  enum class Op { kSame, kActual, kExpected };
  struct Step {
    Op op;
    std::size_t index;  // in a for kSame and kActual, in e for kExpected
  };
  std::vector<Step> steps;
  for (std::size_t k = 0; k < same; ++k) steps.push_back({Op::kSame, k});
  const std::size_t n = a.size() - tail - same;
  const std::size_t m = e.size() - tail - same;
  if ((n + 1) * (m + 1) <= kMostCells) {
    // longest[i * (m + 1) + j]: alike events in the rest from a[same + i]
    // and e[same + j] on.
    std::vector<std::uint32_t> longest((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return longest[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) = a[same + i].text == e[same + j].text
                       ? at(i + 1, j + 1) + 1
                       : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[same + i].text == e[same + j].text) {
        steps.push_back({Op::kSame, same + i});
        ++i;
        ++j;
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        steps.push_back({Op::kActual, same + i++});
      } else {
        steps.push_back({Op::kExpected, same + j++});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      steps.push_back({Op::kActual, same + i});
    for (std::size_t j = 0; j < m; ++j)
      steps.push_back({Op::kExpected, same + j});
  }
  for (std::size_t k = a.size() - tail; k < a.size(); ++k)
    steps.push_back({Op::kSame, k});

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

  // Alike events are shown only near a change.
  std::vector<bool> shown(steps.size(), false);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].op == Op::kSame) continue;
    const std::size_t from = k > kContext ? k - kContext : 0;
    const std::size_t to = std::min(steps.size(), k + kContext + 1);
    for (std::size_t s = from; s < to; ++s) shown[s] = true;
  }
  const std::size_t width =
      std::to_string(std::max(a.size(), e.size())).size();
  std::size_t hidden = 0;
  std::size_t changes = 0;
  bool marked = false;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    if (step.op != Op::kSame && changes == kShownChanges) {
      std::size_t rest = 0;
      for (std::size_t r = k; r < steps.size(); ++r)
        if (steps[r].op != Op::kSame) ++rest;
      out += "    ... " + std::to_string(rest) + " more changed events\n";
      return out;
    }
    if (!shown[k]) {
      ++hidden;
      continue;
    }
    if (hidden > 0) out += "    ... " + std::to_string(hidden) + " alike\n";
    hidden = 0;
    std::string mark = "    ";
    const std::string* text = &a[step.index].text;
    if (step.op != Op::kSame) {
      mark = marked ? "  " : "> ";
      mark += step.op == Op::kActual ? "- " : "+ ";
      if (step.op == Op::kExpected) text = &e[step.index].text;
      marked = true;
      ++changes;
    }
    out += mark + Number(step.index + 1, width) + "  " + *text + "\n";
  }
  if (hidden > 0) out += "    ... " + std::to_string(hidden) + " alike\n";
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

}  // namespace testkit
