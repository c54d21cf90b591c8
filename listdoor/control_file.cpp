#include "listdoor/control_file.h"

#include <limits>

#include "doorkit/endings.h"
#include "doorkit/messages.h"
#include "doorkit/whole_number.h"
#include "listdoor/messages.h"

namespace listdoor {

namespace {

// Codes up to this one are blanks and control characters: skipped before a
// token, and the end of one.
constexpr std::uint8_t kLastBlank = 0x20;

using S = ControlSettings;

// The pointer left null marks the kind of the field: a text here, a number in Num.
constexpr ControlField Txt(std::string_view name, Text S::*member) {
  return {name, member, nullptr};
}
constexpr ControlField Num(std::string_view name, std::uint8_t S::*member) {
  return {name, nullptr, member};
}

}  // namespace

// The file's order, not the record's: the add item's column comes before
// its row, the detail heading's position before its colours, and the four
// free-text fields stand as info3, info4, info1, info2.
constexpr std::array<ControlField, kControlLines> kControlFields = {{
    Txt("exitText", &S::exitText),                // 1
    Num("menuHiFg", &S::menuHiFg),                // 2
    Num("menuHiBg", &S::menuHiBg),                // 3
    Num("menuFg", &S::menuFg),                    // 4
    Num("menuBg", &S::menuBg),                    // 5
    Num("rowFg", &S::rowFg),                      // 6
    Num("rowBg", &S::rowBg),                      // 7
    Num("rowHiFg", &S::rowHiFg),                  // 8
    Num("rowHiBg", &S::rowHiBg),                  // 9
    Num("titleFg", &S::titleFg),                  // 10
    Num("titleBg", &S::titleBg),                  // 11
    Num("titleX", &S::titleX),                    // 12
    Num("titleY", &S::titleY),                    // 13
    Txt("quitText", &S::quitText),                // 14
    Txt("addText", &S::addText),                  // 15
    Txt("browseText", &S::browseText),            // 16
    Num("quitX", &S::quitX),                      // 17
    Num("quitY", &S::quitY),                      // 18
    Num("browseX", &S::browseX),                  // 19
    Num("browseY", &S::browseY),                  // 20
    Num("addX", &S::addX),                        // 21
    Num("addY", &S::addY),                        // 22
    Txt("viewHeader", &S::viewHeader),            // 23
    Num("viewHeaderX", &S::viewHeaderX),          // 24
    Num("viewHeaderY", &S::viewHeaderY),          // 25
    Num("viewHeaderFg", &S::viewHeaderFg),        // 26
    Num("viewHeaderBg", &S::viewHeaderBg),        // 27
    Txt("addHeader", &S::addHeader),              // 28
    Num("addHeaderX", &S::addHeaderX),            // 29
    Num("addHeaderY", &S::addHeaderY),            // 30
    Num("addHeaderFg", &S::addHeaderFg),          // 31
    Num("addHeaderBg", &S::addHeaderBg),          // 32
    Num("listX", &S::listX),                      // 33
    Num("listY", &S::listY),                      // 34
    Num("fieldFg", &S::fieldFg),                  // 35
    Num("fieldBg", &S::fieldBg),                  // 36
    Num("nameX", &S::nameX),                      // 37
    Num("nameY", &S::nameY),                      // 38
    Num("numberX", &S::numberX),                  // 39
    Num("numberY", &S::numberY),                  // 40
    Num("sysopX", &S::sysopX),                    // 41
    Num("sysopY", &S::sysopY),                    // 42
    Num("hoursX", &S::hoursX),                    // 43
    Num("hoursY", &S::hoursY),                    // 44
    Num("sizeX", &S::sizeX),                      // 45
    Num("sizeY", &S::sizeY),                      // 46
    Num("info3X", &S::info3X),                    // 47
    Num("info3Y", &S::info3Y),                    // 48
    Num("info4X", &S::info4X),                    // 49
    Num("info4Y", &S::info4Y),                    // 50
    Num("info1X", &S::info1X),                    // 51
    Num("info1Y", &S::info1Y),                    // 52
    Num("info2X", &S::info2X),                    // 53
    Num("info2Y", &S::info2Y),                    // 54
    Txt("abortPrompt", &S::abortPrompt),          // 55
    Num("abortX", &S::abortX),                    // 56
    Num("abortY", &S::abortY),                    // 57
    Num("abortFg", &S::abortFg),                  // 58
    Num("abortBg", &S::abortBg),                  // 59
    Num("bulletinFg", &S::bulletinFg),            // 60
    Num("bulletinBg", &S::bulletinBg),            // 61
    Num("bulletinX", &S::bulletinX),              // 62
    Num("bulletinY", &S::bulletinY),              // 63
    Txt("bulletinFooter", &S::bulletinFooter),    // 64
    Num("bulletinFooterFg", &S::bulletinFooterFg),  // 65
    Num("bulletinFooterBg", &S::bulletinFooterBg),  // 66
}};

namespace {

// An entry missing from the table would be value-initialized with both pointers null and fail the
// first test. Two entries of the same kind that trade places still pass, so their order has to be
// compared with the file by hand.
constexpr bool EachFieldOfOneKind() {
  int texts = 0;
  for (const ControlField& f : kControlFields) {
    if ((f.text == nullptr) == (f.number == nullptr)) return false;
    if (f.IsText()) ++texts;
  }
  return texts == 8;
}
static_assert(EachFieldOfOneKind(),
              "eight text lines, fifty-eight number lines, one setting each");

}  // namespace

// The limits are those of a signed 32-bit number, not of a byte, so a larger value wraps instead
// of being refused: 256 gives 0 and 300 gives 44.
std::optional<std::uint8_t> ControlNumber(std::string_view token) {
  std::optional<std::int64_t> value = doorkit::ParseWholeNumber(
      token, std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max());
  if (!value) return std::nullopt;
  // Conversion to an unsigned type is modulo 256: -1 gives 255.
  return static_cast<std::uint8_t>(*value);
}

// Keeps line_ in step with the file; the count moves only when the file's own SkipLine returns
// true.
void ControlFileReader::SkipLine() {
  if (file_.SkipLine()) ++line_;
}

std::optional<BadNumber> ControlFileReader::ReadField(
    int field, ControlSettings& settings) {
  const ControlField& f = kControlFields[static_cast<std::size_t>(field - 1)];
  valueLine_ = line_;
  if (f.IsText()) {
    settings.*f.text = file_.ReadUntilLineEnd();
    SkipLine();
    return std::nullopt;
  }

  // Blank lines and line ends before the token are passed over too, so an
  // empty number line takes the token of the line after it.
  while (!file_.AtEnd() && file_.Peek() <= kLastBlank) {
    if (file_.TakeLineEnd())
      ++line_;
    else
      file_.Next();
  }
  if (file_.AtEnd()) {
    settings.*f.number = 0;
    return std::nullopt;
  }

  const int tokenLine = valueLine_ = line_;
  std::string token;
  while (token.size() < kControlTokenLength && !file_.AtEnd() &&
         file_.Peek() > kLastBlank)
    token.push_back(static_cast<char>(file_.Next()));
  // Whatever follows the token on its line is a comment.
  SkipLine();

  std::optional<std::uint8_t> value = ControlNumber(token);
  if (!value) return BadNumber{field, tokenLine, std::move(token)};
  settings.*f.number = *value;
  return std::nullopt;
}

namespace {
// Where the door looked for the control file, for a sysop who started it
// in a directory that is none of his door directories (an installed
// binary's bin/, with a typing error in --dir): the path and the system's
// words, then the way to name the door directory.
constexpr std::string_view kControlFileLookedFor =
    "looked for {}: {}; --dir=DIR names another door directory";

void NoteWhereTheControlFileWasLookedFor(doorkit::Kit& kit,
                                         const std::string& name) {
  std::optional<platform::Files::Failure> failure =
      kit.os.files.LastFailure();
  std::string path = failure && !failure->path.empty() ? failure->path : name;
  std::string why = failure && !failure->systemText.empty()
                        ? failure->systemText
                        : "cannot be opened";
  doorkit::NoteForSysop(kit,
                        doorkit::FillMessage(kControlFileLookedFor,
                                             {path, why}));
}
}  // namespace

void ReadControlFile(doorkit::Kit& kit, ControlSettings& settings) {
  const std::string name = DoorFileName(kit, kControlFileName);
  doorkit::TextFile file(kit.os.files);
  if (file.Open(name) != platform::kOk) {
    NoteWhereTheControlFileWasLookedFor(kit, name);
    doorkit::StopWithMessage(kit, kControlFileMissing,
                             doorkit::PortAtStop::kReleased);
  }

  ControlFileReader reader(file);
  for (int field = 1; field <= kControlLines; ++field) {
    std::optional<BadNumber> bad = reader.ReadField(field, settings);
    // A failed read leaves a cut token behind; the failure is the cause.
    if (file.failure() != platform::kOk)
      doorkit::RuntimeError(kit, file.failure(), "read of " + name);
    if (bad)
      doorkit::RuntimeError(kit, platform::kInvalidNumericFormat,
                            "line " + std::to_string(bad->line) + " of " +
                                name);
  }

  platform::ErrorCode closed = file.Close();
  if (closed != platform::kOk)
    doorkit::RuntimeError(kit, closed, "close of " + name);
}

}  // namespace listdoor
