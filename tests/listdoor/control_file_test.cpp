// The control file TAV!LIST.CTL: which line fills which setting, how text
// and number lines are read, and the ways the read ends the program (the
// missing file, a bad number, a read or close failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "doorkit/text_file.h"
#include "listdoor/control_file.h"
#include "listdoor/driver.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"
#include "tests/listdoor/line_ends.h"

namespace testkit {
namespace {

using doorkit::Kit;
using listdoor::ControlSettings;
using listdoor::kControlFields;
using listdoor::kControlLines;
using FileCall = platform::FakePlatform::FileCall;
using Lines = std::map<int, std::string>;

// Written out by hand and not taken from kControlFields, so EveryLineFillsItsField can check the
// table's IsText() against it. The other 58 of the 66 lines are numbers.
const int kTextLines[] = {1, 14, 15, 16, 23, 28, 55, 64};

bool IsTextLine(int line) {
  return std::find(std::begin(kTextLines), std::end(kTextLines), line) !=
         std::end(kTextLines);
}

// What line n holds unless a case replaces it: a number line its own line
// number, a text line a text that also starts with a number, so that a file
// read one line late still reads through.
std::string DefaultLine(int n) {
  return IsTextLine(n) ? std::to_string(n) + " text of line " +
                             std::to_string(n)
                       : std::to_string(n);
}

// A control file of the default lines 1 to count with the given lines
// replaced (or added behind count), each closed by lineEnd.
std::string CtlFile(const Lines& replaced = {}, int count = kControlLines,
                    const std::string& lineEnd = "\r\n") {
  int last = count;
  // The map is sorted, so its last key is the highest replaced line.
  if (!replaced.empty()) last = std::max(last, replaced.rbegin()->first);
  std::string file;
  for (int n = 1; n <= last; ++n) {
    auto it = replaced.find(n);
    if (it == replaced.end() && n > count) continue;
    file += (it == replaced.end() ? DefaultLine(n) : it->second) + lineEnd;
  }
  return file;
}

// The 66 values as texts, numbers in decimal, in file order.
using Values = std::vector<std::string>;

// The values of a read that stays in step: field n takes line n, and element n - 1 holds it.
Values Defaults() {
  Values v;
  for (int n = 1; n <= kControlLines; ++n) v.push_back(DefaultLine(n));
  return v;
}
// What the settings hold when no line reaches them: empty text and number 0. EmptyFrom takes its
// tail from here.
Values Empty() {
  Values v;
  for (int n = 1; n <= kControlLines; ++n)
    v.push_back(IsTextLine(n) ? "" : "0");
  return v;
}
// Works on its own copy of v, so calls can be nested. The keys are line numbers from 1 to 66; the
// index is not checked, so a key outside that range would write outside the vector.
Values With(Values v, const Lines& changes) {
  for (const auto& change : changes) v[change.first - 1] = change.second;
  return v;
}
// Fields from line on stay empty or 0.
Values EmptyFrom(Values v, int line) {
  Values empty = Empty();
  for (int n = line; n <= kControlLines; ++n) v[n - 1] = empty[n - 1];
  return v;
}
// Fields from line on read the default line behind their own: a number
// field the leading number, a text field the whole line; the last field
// meets the end of the file.
Values OneLineLateFrom(int line) {
  Values v = Defaults();
  for (int n = line; n < kControlLines; ++n)
    v[n - 1] = IsTextLine(n) ? DefaultLine(n + 1) : std::to_string(n + 1);
  v[kControlLines - 1] = "0";
  return v;
}

// Fields from line on read the default line before their own, an empty
// line having come in before line - 1.
Values OneLineEarlyFrom(int line) {
  Values v = Defaults();
  for (int n = line; n <= kControlLines; ++n)
    v[n - 1] = IsTextLine(n) ? DefaultLine(n - 1) : std::to_string(n - 1);
  return v;
}

// A CR LF file with its line ends made CR LF, LF and CR in turn.
std::string MixedEnds(const std::string& crLf) {
  return doortest::WithEnds(crLf, [](int line) {
    const char* const ends[] = {"\r\n", "\n", "\r"};
    return std::string(ends[(line - 1) % 3]);
  });
}

std::string Value(const ControlSettings& s, int line) {
  const listdoor::ControlField& f = kControlFields[line - 1];
  // Only the member pointer that matches the field's kind may be followed. to_string widens the
  // 8-bit number to int, so 65 comes out as "65" and not as the letter A.
  return f.IsText() ? (s.*f.text).str() : std::to_string(s.*f.number);
}

// The name the door opens the file by in these runs.
std::string CtlName(const FakeDoorRun& run) {
  // Built from the same program path that ReadIn sets, because the run-time error texts contain
  // this full name.
  return listdoor::ProgramDirOf(run.dir().DosName("LISTDOOR")).str() +
         "TAV!LIST.CTL";
}

// A remote run on port 1 that reads the control file.
int ReadIn(FakeDoorRun& run, ControlSettings& settings) {
  // Has to be set before the run starts, since the door looks for the control file in the
  // directory of its program.
  run.fake().SetProgramPath(run.dir().DosName("LISTDOOR"));
  return run.Run([&](Kit& kit) {
    Enter(kit, Mode::kRemote);
    listdoor::ReadControlFile(kit, settings);
  });
}

struct ReadCase {
  const char* name;
  std::string file;
  // All 66 values, with line n at index n - 1.
  Values expected;
};

TEST(ControlFileRead, LinesAndTokens) {
  const std::string longText(300, 'L');
  // The numbers follow from two rules. A value is read as 32 bits and its low 8 are kept: 300 =
  // 256 + 44 gives 44, -1 gives 255, 256 gives 0. A token is cut at 32 characters: 31 zeros and
  // "5x" leave the zeros and the 5, so the x causes no error, and 31 zeros and "12" give 1.
  // Whatever follows a token on its line is dropped, which is why the lines behind it stay in
  // step.
  const ReadCase cases[] = {
      {"the default file", CtlFile(), Defaults()},
      {"a comment behind the number", CtlFile({{12, "7 column of the title"}}),
       With(Defaults(), {{12, "7"}})},
      {"blanks and tabs before the number, a tab behind it",
       CtlFile({{12, "   \t 9\tcomment"}}), With(Defaults(), {{12, "9"}})},
      {"a plus sign", CtlFile({{12, "+5"}}), With(Defaults(), {{12, "5"}})},
      {"hex in upper and lower case", CtlFile({{12, "$0F"}, {13, "$0f"}}),
       With(Defaults(), {{12, "15"}, {13, "15"}})},
      {"the low 8 bits", CtlFile({{12, "-1"}, {13, "256"}, {17, "300"}}),
       With(Defaults(), {{12, "255"}, {13, "0"}, {17, "44"}})},
      {"the 32-bit ends keep their low bytes",
       CtlFile({{12, "2147483647"}, {13, "-2147483648"}, {17, "$7FFFFFFF"}}),
       With(Defaults(), {{12, "255"}, {13, "0"}, {17, "255"}})},
      {"an empty number line reads the next line's token",
       CtlFile({{12, ""}}), OneLineLateFrom(12)},
      {"a blank number line reads the next line's token",
       CtlFile({{40, " \t "}}), OneLineLateFrom(40)},
      {"a text line keeps its blanks", CtlFile({{14, "  Quit  "}}),
       With(Defaults(), {{14, "  Quit  "}})},
      {"an empty text line", CtlFile({{23, ""}}),
       With(Defaults(), {{23, ""}})},
      {"a text line of 300 characters gives 255",
       CtlFile({{23, longText}}),
       With(Defaults(), {{23, longText.substr(0, 255)}})},
      {"a token is at most 32 characters",
       CtlFile({{12, std::string(31, '0') + "5x"},
                {13, std::string(31, '0') + "12"}}),
       With(Defaults(), {{12, "5"}, {13, "1"}})},
      {"65 lines", CtlFile({}, 65), With(Defaults(), {{66, "0"}})},
      {"an empty file", "", Empty()},
      {"1Ah at the start of line 40",
       CtlFile({{40, "\x1a" "40"}}), EmptyFrom(Defaults(), 40)},
      {"1Ah right behind a token", CtlFile({{12, "7\x1a"}}),
       EmptyFrom(With(Defaults(), {{12, "7"}}), 13)},
      {"1Ah inside a text line", CtlFile({{14, "Qu\x1a" "it"}}),
       EmptyFrom(With(Defaults(), {{14, "Qu"}}), 15)},
      {"CR alone ends a line", CtlFile({}, kControlLines, "\r"), Defaults()},
      {"LF alone ends a line, as a Linux editor writes the file",
       CtlFile({}, kControlLines, "\n"), Defaults()},
      {"CR LF, LF and CR mixed", MixedEnds(CtlFile()), Defaults()},
      {"an empty text line ended by LF alone",
       CtlFile({{23, ""}}, kControlLines, "\n"),
       With(Defaults(), {{23, ""}})},
      {"a text line of 300 characters ended by LF alone gives 255",
       CtlFile({{23, longText}}, kControlLines, "\n"),
       With(Defaults(), {{23, longText.substr(0, 255)}})},
      {"1Ah at the start of line 40 of a LF file",
       CtlFile({{40, "\x1a" "40"}}, kControlLines, "\n"),
       EmptyFrom(Defaults(), 40)},
      {"a LF right behind a CR LF ends an empty line of its own",
       CtlFile({{22, "22\r\n"}}, kControlLines, "\n"),
       With(OneLineEarlyFrom(24), {{23, ""}})},
      {"lines after 66 are not read",
       CtlFile({{67, "junk"}, {68, "$$$"}}), Defaults()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run and fresh settings for each case, so that a field no line reached shows empty or
    // 0 and not a value of the case before.
    FakeDoorRun run;
    run.dir().Write("TAV!LIST.CTL", c.file);
    ControlSettings settings;
    EXPECT_EQ(ReadIn(run, settings), 0);
    // A read that succeeds is silent: nothing on the console or the line, and no call to the port.
    EXPECT_WIRE_EQ(run.fake().console(), "");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    EXPECT_EQ(run.fake().PortCallSummary(), "");
    // Checks all 66 fields and not just the replaced ones, as a mistake in one line usually shows
    // in those behind it.
    for (int n = 1; n <= kControlLines; ++n)
      EXPECT_EQ(Value(settings, n), c.expected[n - 1])
          << "line " << n << " (" << kControlFields[n - 1].name << ")";
  }
}

// The settings of the lines in file order.
const char* const kFileOrder[kControlLines] = {
    "exitText",     "menuHiFg",     "menuHiBg",     "menuFg",
    "menuBg",       "rowFg",        "rowBg",        "rowHiFg",
    "rowHiBg",      "titleFg",      "titleBg",      "titleX",
    "titleY",       "quitText",     "addText",      "browseText",
    "quitX",        "quitY",        "browseX",      "browseY",
    "addX",         "addY",         "viewHeader",   "viewHeaderX",
    "viewHeaderY",  "viewHeaderFg", "viewHeaderBg", "addHeader",
    "addHeaderX",   "addHeaderY",   "addHeaderFg",  "addHeaderBg",
    "listX",        "listY",        "fieldFg",      "fieldBg",
    "nameX",        "nameY",        "numberX",      "numberY",
    "sysopX",       "sysopY",       "hoursX",       "hoursY",
    "sizeX",        "sizeY",        "info3X",       "info3Y",
    "info4X",       "info4Y",       "info1X",       "info1Y",
    "info2X",       "info2Y",       "abortPrompt",  "abortX",
    "abortY",       "abortFg",      "abortBg",      "bulletinFg",
    "bulletinBg",   "bulletinX",    "bulletinY",    "bulletinFooter",
    "bulletinFooterFg", "bulletinFooterBg",
};

TEST(ControlFileRead, EveryLineFillsItsField) {
  FakeDoorRun run;
  // Every number line holds its own line number: no two alike.
  run.dir().Write("TAV!LIST.CTL", CtlFile());
  ControlSettings s;
  // Without a complete read the comparisons below would only repeat the same failure 66 times.
  ASSERT_EQ(ReadIn(run, s), 0);

  for (int n = 1; n <= kControlLines; ++n) {
    SCOPED_TRACE("line " + std::to_string(n));
    EXPECT_EQ(kControlFields[n - 1].name, kFileOrder[n - 1]);
    EXPECT_EQ(kControlFields[n - 1].IsText(), IsTextLine(n));
    EXPECT_EQ(Value(s, n), DefaultLine(n));
  }

  // Straight from the record, where its order and the file's part.
  struct NumberAt {
    const char* name;
    std::uint8_t ControlSettings::*member;
    int line;
  };
  const NumberAt numbers[] = {
      {"menuHiFg", &ControlSettings::menuHiFg, 2},
      {"titleY", &ControlSettings::titleY, 13},
      {"quitX", &ControlSettings::quitX, 17},
      {"browseY", &ControlSettings::browseY, 20},
      {"addX", &ControlSettings::addX, 21},
      {"addY", &ControlSettings::addY, 22},
      {"viewHeaderX", &ControlSettings::viewHeaderX, 24},
      {"viewHeaderY", &ControlSettings::viewHeaderY, 25},
      {"viewHeaderFg", &ControlSettings::viewHeaderFg, 26},
      {"viewHeaderBg", &ControlSettings::viewHeaderBg, 27},
      {"addHeaderX", &ControlSettings::addHeaderX, 29},
      {"addHeaderBg", &ControlSettings::addHeaderBg, 32},
      {"listX", &ControlSettings::listX, 33},
      {"listY", &ControlSettings::listY, 34},
      {"fieldFg", &ControlSettings::fieldFg, 35},
      {"numberY", &ControlSettings::numberY, 40},
      {"sizeY", &ControlSettings::sizeY, 46},
      {"info3X", &ControlSettings::info3X, 47},
      {"info3Y", &ControlSettings::info3Y, 48},
      {"info4X", &ControlSettings::info4X, 49},
      {"info4Y", &ControlSettings::info4Y, 50},
      {"info1X", &ControlSettings::info1X, 51},
      {"info1Y", &ControlSettings::info1Y, 52},
      {"info2X", &ControlSettings::info2X, 53},
      {"info2Y", &ControlSettings::info2Y, 54},
      {"abortX", &ControlSettings::abortX, 56},
      {"abortBg", &ControlSettings::abortBg, 59},
      {"bulletinFg", &ControlSettings::bulletinFg, 60},
      {"bulletinY", &ControlSettings::bulletinY, 63},
      {"bulletinFooterFg", &ControlSettings::bulletinFooterFg, 65},
      {"bulletinFooterBg", &ControlSettings::bulletinFooterBg, 66},
  };
  for (const NumberAt& at : numbers) {
    SCOPED_TRACE(at.name);
    // Each default number line holds its own line number, so the member must equal the line. The
    // highest, 66, fits the 8-bit member.
    EXPECT_EQ(s.*at.member, at.line);
  }
  EXPECT_EQ(s.exitText, DefaultLine(1));
  EXPECT_EQ(s.quitText, DefaultLine(14));
  EXPECT_EQ(s.addText, DefaultLine(15));
  EXPECT_EQ(s.browseText, DefaultLine(16));
  EXPECT_EQ(s.viewHeader, DefaultLine(23));
  EXPECT_EQ(s.addHeader, DefaultLine(28));
  EXPECT_EQ(s.abortPrompt, DefaultLine(55));
  EXPECT_EQ(s.bulletinFooter, DefaultLine(64));
}

struct StopCase {
  const char* name;
  std::string file;
  int badLine;  // the line the stop names; 0 when the file reads through
};

TEST(ControlFileStop, BadNumbers) {
  auto on12 = [](const std::string& token) {
    return CtlFile({{12, token}});
  };
  const StopCase cases[] = {
      {"letters", on12("abc"), 12},
      {"a decimal point", on12("1.5"), 12},
      {"digits followed by letters", on12("12abc"), 12},
      {"a plus sign alone", on12("+"), 12},
      {"a minus sign alone", on12("-"), 12},
      {"a dollar sign alone", on12("$"), 12},
      {"a dollar sign and no hex digit", on12("$G"), 12},
      {"one above the 32-bit range", on12("2147483648"), 12},
      {"one below the 32-bit range", on12("-2147483649"), 12},
      {"the top of the 32-bit range", on12("2147483647"), 0},
      {"the bottom of the 32-bit range", on12("-2147483648"), 0},
      {"the last line", CtlFile({{66, "x"}}), 66},
      {"an empty number line before a text line of words",
       CtlFile({{22, ""}, {23, "Main menu"}}), 23},
      {"LF alone ends the blank lines before a token",
       CtlFile({{12, "\n\nabc"}}), 14},
      {"LF CR before a token is two line ends",
       CtlFile({{12, "\n\rabc"}}), 14},
      {"CR LF before a token is one line end",
       CtlFile({{12, "\r\nabc"}}), 13},
      {"an empty number line before a text line of words, LF alone",
       CtlFile({{22, ""}, {23, "Main menu"}}, kControlLines, "\n"), 23},
      {"lines counted past a text line cut at 255, LF alone",
       CtlFile({{28, std::string(300, 'x')}, {40, "x1"}}, kControlLines,
               "\n"),
       40},
      {"lines counted with LF alone",
       CtlFile({{30, "3.0"}}, kControlLines, "\n"), 30},
      {"lines counted past a text line cut at 255",
       CtlFile({{28, std::string(300, 'x')}, {40, "x1"}}), 40},
      {"lines counted with CR alone",
       CtlFile({{30, "3.0"}}, kControlLines, "\r"), 30},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!LIST.CTL", c.file);
    ControlSettings settings;
    int code = ReadIn(run, settings);
    // Holds for both outcomes: the remote caller sees nothing of a run-time error.
    EXPECT_WIRE_EQ(run.fake().line(), "");
    if (c.badLine == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_WIRE_EQ(run.fake().console(), "");
      continue;
    }
    // The exit code is the run-time error number, the same 106 that the console text shows.
    EXPECT_EQ(code, platform::kInvalidNumericFormat);
    EXPECT_WIRE_EQ(run.fake().console(),
                   "Runtime error 106 at line " + std::to_string(c.badLine) +
                       " of " + CtlName(run) + "\r\n");
    // The run-time error stop leaves the port as it is.
    EXPECT_EQ(run.fake().PortCallSummary(), "");
  }
}

// The reader only reports: the setting keeps what it held, and the next
// field is read from the line after the bad one.
TEST(ControlFileReader, BadNumberIsReportedNotApplied) {
  struct Case {
    const char* name;
    std::string file;
    int badField;
    listdoor::BadNumber bad;
    int nextLine;  // what the field after the bad one reads
  };
  const Case cases[] = {
      {"a bad token on its own line", CtlFile({{12, "1.5 wide"}}), 12,
       {12, 12, "1.5"}, 13},
      {"an empty line before a text line",
       CtlFile({{22, ""}, {23, "Main menu"}}), 22, {22, 23, "Main"}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!LIST.CTL", c.file);
    ControlSettings s;
    const listdoor::ControlField& bad = kControlFields[c.badField - 1];
    // 99 is neither 0 nor one of the line numbers 1 to 66, so any write to the setting would show.
    s.*bad.number = 99;
    std::vector<listdoor::BadNumber> reported;
    int code = run.Run([&](Kit& kit) {
      doorkit::TextFile file(kit.os.files);
      // A failed ASSERT leaves only this lambda, not the test. The size check behind the run then
      // fails, as nothing was reported.
      ASSERT_EQ(file.Open(run.dir().DosName("TAV!LIST.CTL")), platform::kOk);
      listdoor::ControlFileReader reader(file);
      // The reader takes the next piece of the file at each call, so the fields must be read in
      // order from 1. The loop goes one past the bad field to see where reading resumes.
      for (int field = 1; field <= c.badField + 1; ++field)
        if (auto b = reader.ReadField(field, s)) reported.push_back(*b);
    });
    EXPECT_EQ(code, 0);
    // Has to stop the test on a mismatch, as the lines below use element 0.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].field, c.bad.field);
    EXPECT_EQ(reported[0].line, c.bad.line);
    EXPECT_EQ(reported[0].token, c.bad.token);
    EXPECT_EQ(s.*bad.number, 99);
    EXPECT_EQ(Value(s, c.badField + 1), std::to_string(c.nextLine));
  }
}

TEST(ControlFileStop, FileThatCannotBeOpened) {
  struct Case {
    const char* name;
    bool write;
    FileCall inject;
    // kOk means that no failure is injected; the missing file fails to open by itself.
    platform::ErrorCode code;
  };
  const Case cases[] = {
      {"missing", false, FileCall::kOpen, platform::kOk},
      {"access denied", true, FileCall::kOpen, platform::kAccessDenied},
      {"too many open files", true, FileCall::kOpen,
       platform::kTooManyOpenFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    if (c.write) run.dir().Write("TAV!LIST.CTL", CtlFile());
    if (c.code != platform::kOk)
      run.fake().FailFileCall(c.inject, "TAV!LIST.CTL", c.code);
    ControlSettings settings;
    // A file that cannot be opened is an orderly end with code 0, whatever the reason, and the
    // message does not tell the reasons apart.
    EXPECT_EQ(ReadIn(run, settings), 0);
    EXPECT_WIRE_EQ(run.fake().console(), "\xFE CTL File Not Found!\r\n");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    // This stop closes port 1, unlike the run-time errors, which leave the port alone.
    EXPECT_EQ(run.fake().PortCallSummary(), "Close(1)");
  }
}

TEST(ControlFileStop, ReadAndCloseFailures) {
  struct Case {
    const char* name;
    std::string file;
    FileCall call;
    platform::ErrorCode code;
    // How many calls of this kind go through before the failure, so 1 lets the first block arrive
    // and breaks the second read.
    int succeedFirst;
    const char* operation;
  };
  // The text file reads 4096 bytes at a time: the first read ends on the
  // "$" of line 2's token, and the failure of the next one cuts it there.
  const std::string cutToken = CtlFile({{1, std::string(4093, 'x')},
                                        {2, "$0F"}});
  const Case cases[] = {
      {"the first read fails", CtlFile(), FileCall::kRead,
       platform::kReadFault, 0, "read of "},
      {"a later read fails inside a token: the failure, not 106", cutToken,
       FileCall::kRead, platform::kReadFault, 1, "read of "},
      {"the close fails", CtlFile(), FileCall::kClose, platform::kAccessDenied,
       0, "close of "},
  };
  // Guards the layout the second case depends on: 4093 characters and CR LF fill offsets 0 to
  // 4094, so "$" is the last byte of the first 4096. Taken alone it would be a bad number, yet the
  // read failure must be the one reported.
  ASSERT_EQ(cutToken[4095], '$');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    run.dir().Write("TAV!LIST.CTL", c.file);
    run.fake().FailFileCall(c.call, "TAV!LIST.CTL", c.code, c.succeedFirst);
    ControlSettings settings;
    // The injected code comes out as the exit code. A failing close ends the program too, although
    // all 66 lines were read by then.
    EXPECT_EQ(ReadIn(run, settings), c.code);
    EXPECT_WIRE_EQ(run.fake().console(),
                   "Runtime error " + std::to_string(c.code) + " at " +
                       c.operation + CtlName(run) + "\r\n");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    // No Close(1) here, in contrast to the file that cannot be opened.
    EXPECT_EQ(run.fake().PortCallSummary(), "");
  }
}

}  // namespace
}  // namespace testkit
