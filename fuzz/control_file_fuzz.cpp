// The control file reader over any bytes as TAV!LIST.CTL.
//
// The door reads the file through its buffered text file; the check beside
// it walks the same bytes as one flat string and knows only the file's
// rules: a line ends at CR LF, at a CR alone or at a LF alone; a text line
// is everything up to its end (at most 255 characters), a number line is
// the first run of bytes above 20h (at most 32) after blanks and line ends,
// whose whole-number value keeps its low 8 bits, and a 1Ah ends the file
// for every read. Both must agree on every one of the 66
// values, or on the line of the bad number that stops the door with
// run-time error 106. Nothing else may end the run, and such a stop leaves
// the port alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "listdoor/control_file.h"
#include "listdoor/driver.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1a';
constexpr std::size_t kTextLimit = 255;
constexpr std::size_t kTokenLimit = 32;

// One value as the file gives it.
struct Value {
  std::string text;        // a text line
  std::uint8_t number = 0;  // a number line
};

// The whole-number rule on its own: an optional sign, then decimal digits
// or "$" and hexadecimal digits, the value within the signed 32-bit range.
std::optional<std::uint8_t> NumberOf(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-'))
    negative = token[i++] == '-';
  unsigned base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == token.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Past 2^31 no sign brings it back into range; keep it from growing.
    magnitude = magnitude * base + digit;
    if (magnitude > (1ull << 32)) magnitude = 1ull << 32;
  }
  long long value = negative ? -static_cast<long long>(magnitude)
                             : static_cast<long long>(magnitude);
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<std::uint8_t>(static_cast<unsigned long long>(value) &
                                   0xFFu);
}

// The file as the rules read it.
struct Expected {
  std::vector<Value> values;    // the values read before any bad number
  std::optional<int> badLine;   // the physical line of the bad token
};

class FlatReader {
 public:
  explicit FlatReader(std::string_view bytes) : bytes_(bytes) {}

  Expected ReadAll(const std::array<listdoor::ControlField,
                                    listdoor::kControlLines>& fields) {
    Expected expected;
    for (const listdoor::ControlField& field : fields) {
      Value value;
      if (field.IsText()) {
        while (value.text.size() < kTextLimit && !Ended() &&
               bytes_[at_] != kCr && bytes_[at_] != kLf)
          value.text += bytes_[at_++];
        SkipLine();
      } else {
        while (!Ended() && static_cast<unsigned char>(bytes_[at_]) <= 0x20)
          if (!TakeLineEnd()) ++at_;
        if (!Ended()) {
          int tokenLine = line_;
          std::string token;
          while (token.size() < kTokenLimit && !Ended() &&
                 static_cast<unsigned char>(bytes_[at_]) > 0x20)
            token += bytes_[at_++];
          SkipLine();
          std::optional<std::uint8_t> number = NumberOf(token);
          if (!number) {
            expected.badLine = tokenLine;
            return expected;
          }
          value.number = *number;
        }
      }
      expected.values.push_back(value);
    }
    return expected;
  }

 private:
  bool Ended() const {
    return at_ >= bytes_.size() || bytes_[at_] == kEndOfFile;
  }
  // CR LF, a CR alone or a LF alone, counted as one line.
  bool TakeLineEnd() {
    if (Ended() || (bytes_[at_] != kCr && bytes_[at_] != kLf)) return false;
    if (bytes_[at_++] == kCr && !Ended() && bytes_[at_] == kLf) ++at_;
    ++line_;
    return true;
  }
  void SkipLine() {
    while (!Ended() && !TakeLineEnd()) ++at_;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("control");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  folder.Write(listdoor::kControlFileName, bytes);

  platform::FakePlatform fake(folder.path());
  fake.SetProgramPath(folder.ProgramPath());
  listdoor::ControlSettings settings;
  std::string fileName;
  Outcome outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    fileName = listdoor::DoorFileName(kit, listdoor::kControlFileName);
    listdoor::ReadControlFile(kit, settings);
  });

  Expected expected = FlatReader(bytes).ReadAll(listdoor::kControlFields);
  if (expected.badLine) {
    FUZZ_CHECK(outcome.Halted(platform::kInvalidNumericFormat),
               "a bad number must stop the door with run-time error 106");
    std::string report = fuzzsupport::RuntimeErrorReport(
        platform::kInvalidNumericFormat,
        "line " + std::to_string(*expected.badLine) + " of " + fileName);
    FUZZ_CHECK(fake.console() == report,
               "the report of the bad number: " + Printable(fake.console()) +
                   " instead of " + Printable(report));
    FUZZ_CHECK(fake.portCalls().empty(),
               "the stop for a bad number leaves the port alone");
  } else {
    FUZZ_CHECK(outcome.end == Outcome::End::kReturned,
               "a file of whole numbers is read to its end, yet the run "
               "ended with code " + std::to_string(outcome.exitCode) +
                   ": " + Printable(fake.console()));
    FUZZ_CHECK(fake.console().empty(),
               "reading the control file shows nothing");
  }

  for (std::size_t i = 0; i < expected.values.size(); ++i) {
    const listdoor::ControlField& field = listdoor::kControlFields[i];
    const Value& want = expected.values[i];
    std::string where = std::string(field.name) + " (line " +
                        std::to_string(i + 1) + " of the fields)";
    if (field.IsText()) {
      const doorkit::Text& got = settings.*field.text;
      FUZZ_CHECK(got.view() == want.text,
                 where + " holds \"" + Printable(got.view()) +
                     "\" instead of \"" + Printable(want.text) + "\"");
    } else {
      std::uint8_t got = settings.*field.number;
      FUZZ_CHECK(got == want.number,
                 where + " holds " + std::to_string(got) + " instead of " +
                     std::to_string(want.number));
    }
  }
  return 0;
}
