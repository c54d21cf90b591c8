// The credits file TAV!LIST.DAT: the three-byte code, the door's reader with
// its stops, the sysop's listdoor-credits tool and the shipped file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal.h"
#include "listdoor/credit_code.h"
#include "listdoor/credits_file.h"
#include "listdoor/driver.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using doorkit::Kit;
using listdoor::CreditLines;
using FileCall = platform::FakePlatform::FileCall;

// Expected in front of the damage message on the local console and, in a remote run, as the only
// output on the line.
const std::string kClear(doorkit::kClearScreenSequence);
const std::string kFixedDamaged(listdoor::kCreditsFileDamaged);

// Every character of the code: its code page 437 byte and its UTF-8 form.
struct CodeCharacter {
  std::uint8_t cp437;
  std::string utf8;
};

// Spelled out apart from the program's table so that the table can be checked against it. 20h to
// 7Eh are 95 characters; without the grave accent and the bar 93 remain, and the nine beyond ASCII
// make 102.
std::vector<CodeCharacter> AllCodeCharacters() {
  std::vector<CodeCharacter> all;
  // The counter is an int and is narrowed only when stored, so the character and its byte come
  // from the same value.
  for (int c = 0x20; c <= 0x7E; ++c)
    if (c != '`' && c != '|')
      all.push_back(
          {static_cast<std::uint8_t>(c), std::string(1, static_cast<char>(c))});
  const CodeCharacter beyondAscii[] = {
      {0x8D, "\u00EC"}, {0x92, "\u00C6"}, {0xE1, "\u00DF"},
      {0xE2, "\u0393"}, {0xEE, "\u03B5"}, {0xEF, "\u2229"},
      {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"},
  };
  for (const CodeCharacter& c : beyondAscii) all.push_back(c);
  return all;
}

std::string ToUtf8(std::string_view cp437) {
  // Built at the first call and kept, as the whole list is searched for every byte.
  static const std::vector<CodeCharacter> all = AllCodeCharacters();
  std::string out;
  for (char byte : cp437) {
    bool found = false;
    for (const CodeCharacter& c : all)
      if (c.cp437 == static_cast<std::uint8_t>(byte)) {
        out += c.utf8;
        found = true;
      }
    // A byte outside the code marks the test as failed but does not end it, since a fatal ASSERT
    // cannot be used in a function that returns a value. The byte is left out of the result.
    if (!found) ADD_FAILURE() << "no code character: " << int(byte);
  }
  return out;
}

// The groups of a plain text, without the closing "@".
std::string Groups(std::string_view plain) {
  std::string bytes;
  for (char c : plain) {
    // Encodes with the program's own table, so files built here are only as right as that table.
    // TableCoversExactlyTheCodeCharacters checks it on its own.
    const listdoor::CreditCode* code =
        listdoor::FindCreditCode(static_cast<std::uint8_t>(c));
    // Must skip the character, as there is no group to copy from; the failure is recorded and the
    // rest is still encoded.
    if (code == nullptr) {
      ADD_FAILURE() << "not a code character: " << c;
      continue;
    }
    bytes.append(reinterpret_cast<const char*>(code->group),
                 listdoor::kCreditGroupSize);
  }
  return bytes;
}
// A complete line as the file holds it: three bytes for each character and the closing "@", so
// "Ab" takes 7 bytes. No line end follows.
std::string Line(std::string_view plain) { return Groups(plain) + "@"; }

const std::string kTitle = "Boards near by";
const std::string kPrefix = "\xFE Thanks \xFE ";
const std::string kFirst = "for calling";
const std::string kSecond = "and now ";
const std::string kDamaged = "\xFE Credits damaged, restore the file";
// In file order, line n at index n - 1. It has to stay below the five texts, because constants of
// one file are set up from top to bottom and this one copies them.
const std::vector<std::string> kSound = {kTitle, kPrefix, kFirst, kSecond,
                                         kDamaged};

// The five lines follow each other directly. A CR LF between them would count as bytes of the next
// line and damage it.
std::string SoundFile() {
  std::string bytes;
  for (const std::string& text : kSound) bytes += Line(text);
  return bytes;
}

// Puts encoded in place of line number just as given, so it must bring its own "@" or leave it out
// on purpose. The other four lines stay sound, which lets a case damage exactly one.
std::string FileWithLine(int number, const std::string& encoded) {
  std::string bytes;
  for (int n = 1; n <= 5; ++n)
    bytes += n == number ? encoded : Line(kSound[n - 1]);
  return bytes;
}

std::vector<std::string> Texts(const CreditLines& credits) {
  std::vector<std::string> texts;
  // CreditLines counts its lines from 1, while the vector returned here starts at 0.
  for (int n = 1; n <= CreditLines::kCount; ++n)
    texts.push_back(credits[n].str());
  return texts;
}

// A door directory holding the credits file; ProgramDir is the scratch dir.
void PlaceCreditsFile(FakeDoorRun& run, std::string_view bytes) {
  // The door looks for the credits file beside its program, so the path has to be known before the
  // run.
  run.fake().SetProgramPath(run.dir().DosName("LISTDOOR"));
  run.dir().Write("TAV!LIST.DAT", bytes);
}

std::string CreditsDosName(FakeDoorRun& run) {
  return listdoor::ProgramDirOf(run.dir().DosName("LISTDOOR")).str() +
         "TAV!LIST.DAT";
}

// Reads the credits file in the mode; "returned" marks a read that came
// back to its caller.
int ReadThroughDoor(FakeDoorRun& run, Mode mode, CreditLines& credits,
                    bool& returned) {
  // The exit code cannot tell success from the damaged-file stop, as both give 0. A stop ends the
  // program inside ReadCreditsFile, so the line that sets the flag is then not reached.
  returned = false;
  return run.Run([&](Kit& kit) {
    Enter(kit, mode);
    listdoor::ReadCreditsFile(kit, credits);
    returned = true;
  });
}

// Goes through all 256 byte values, so it finds a missing entry as well as one too many.
TEST(CreditCode, TableCoversExactlyTheCodeCharacters) {
  std::vector<bool> inCode(256, false);
  for (const CodeCharacter& c : AllCodeCharacters()) inCode[c.cp437] = true;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const listdoor::CreditCode* code =
        listdoor::FindCreditCode(static_cast<std::uint8_t>(byte));
    // Fatal on a mismatch, because the checks below compare only bytes that belong to the code.
    ASSERT_EQ(code != nullptr, inCode[byte]);
    if (code == nullptr) continue;
    EXPECT_EQ(code->character, byte);
    // Each group decodes back to its own character, alone in a line.
    std::string line(reinterpret_cast<const char*>(code->group), 3);
    std::optional<doorkit::Text> plain =
        listdoor::TryDecodeCreditLine(line + "@");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->str(), std::string(1, static_cast<char>(byte)));
  }
}

TEST(CreditCode, DecodesLines) {
  const std::string groupA = Groups("A");
  const std::string long84(84, 'x');
  struct Case {
    const char* name;
    std::string encoded;
    std::optional<std::string> plain;  // nothing: damaged
  };
  // A sound line is 3n + 1 bytes long, with n from 1 to 84, and ends in "@". 84 groups give 253
  // bytes; 85 give 255 without the "@" and 256 with it, more than the 255 a line can hold. Two
  // lines in one, "A" and "b", are 4 + 4 = 8 bytes, which is no such length. Even with the right
  // length, a group that the table lacks damages the line.
  const Case cases[] = {
      {"A and b", groupA + Groups("b") + "@", "Ab"},
      {"an @ of the text has its own group", Line("a@b"), "a@b"},
      {"blanks at both ends are kept", Line("  x "), "  x "},
      {"84 groups", Line(long84), long84},
      {"empty", "", std::nullopt},
      {"the @ alone", "@", std::nullopt},
      {"one byte before the @", groupA + "x@", std::nullopt},
      {"two bytes before the @", groupA + "xy@", std::nullopt},
      {"an @ in the tail", groupA + "@@", std::nullopt},
      {"a group the table lacks", groupA + "\x01\x02\x03@", std::nullopt},
      {"no @ at the end", groupA + Groups("b"), std::nullopt},
      {"two lines in one", Line("A") + Line("b"), std::nullopt},
      {"85 groups cut to 255 bytes", Groups(std::string(85, 'x')),
       std::nullopt},
      {"85 groups and the @", Line(std::string(85, 'x')), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<doorkit::Text> plain =
        listdoor::TryDecodeCreditLine(c.encoded);
    // Both sides must agree before the expected text is used below, which exists only for a sound
    // line.
    ASSERT_EQ(plain.has_value(), c.plain.has_value());
    if (plain) {
      EXPECT_EQ(plain->str(), *c.plain);
    }
  }
}

TEST(CreditsFile, ReadsFiveLines) {
  const std::string long84(84, 'y');
  std::vector<std::string> with84 = kSound;
  with84[2] = long84;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;
  };
  // Reading is over at the fifth "@", so nothing behind it can do harm: an end mark, a line end, a
  // sixth line and plain junk all give the same five texts.
  const Case cases[] = {
      {"five lines", SoundFile(), kSound},
      {"1Ah after the fifth @", SoundFile() + "\x1a", kSound},
      {"1Ah and more after the fifth @", SoundFile() + "\x1a" + "abc", kSound},
      {"CR LF after the fifth @", SoundFile() + "\r\n", kSound},
      {"a sixth line", SoundFile() + Line("extra"), kSound},
      {"junk after the fifth @", SoundFile() + "junk\x01\xFF", kSound},
      {"a line of 84 characters", FileWithLine(3, Line(long84)), with84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    PlaceCreditsFile(run, c.bytes);
    CreditLines credits;
    bool returned = false;
    EXPECT_EQ(ReadThroughDoor(run, Mode::kRemote, credits, returned), 0);
    EXPECT_TRUE(returned);
    EXPECT_EQ(Texts(credits), c.texts);
    EXPECT_WIRE_EQ(run.fake().console(), "");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    EXPECT_EQ(run.fake().PortCallSummary(), "");
  }
}

TEST(CreditsFile, DamagedFileStop) {
  const std::string groupA = Groups("A");
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;  // on the local console after the clear screen
  };
  std::string withLineEnds;
  for (const std::string& text : kSound) withLineEnds += Line(text) + "\r\n";
  const Case cases[] = {
      {"one extra byte before the @", FileWithLine(1, groupA + "x@"), kDamaged},
      {"two extra bytes before the @", FileWithLine(3, groupA + "xy@"),
       kDamaged},
      {"a line of the @ alone", FileWithLine(4, "@"), kDamaged},
      {"a group the table lacks", FileWithLine(1, "\x01\x02\x03@"), kDamaged},
      {"a damaged line 2", FileWithLine(2, Groups("ok") + "z@"), kDamaged},
      {"85 groups", FileWithLine(2, Line(std::string(85, 'x'))), kDamaged},
      // Taken as a byte of line 2: line 5 is still read and shown.
      {"1Ah inside a line",
       FileWithLine(2, groupA + "\x1a" + Groups("b") + "@"), kDamaged},
      {"line ends between the lines", withLineEnds, kFixedDamaged},
      {"line 5 damaged", FileWithLine(5, Groups("end") + "x@"), kFixedDamaged},
      {"four lines",
       Line(kTitle) + Line(kPrefix) + Line(kFirst) + Line(kSecond),
       kFixedDamaged},
      // The file ends at the 1Ah: lines 3 to 5 are missing, line 5 too.
      {"1Ah after the second @",
       Line(kTitle) + Line(kPrefix) + "\x1a" + Line(kFirst) + Line(kSecond) +
           Line(kDamaged),
       kFixedDamaged},
      {"ends inside line 3", Line(kTitle) + Line(kPrefix) + Groups(kFirst),
       kFixedDamaged},
      {"ends inside line 5", SoundFile().substr(0, SoundFile().size() - 1),
       kFixedDamaged},
      {"empty file", "", kFixedDamaged},
  };
  // The moment on the fake clock when the key arrives. It is not 0, so a stop that did not wait
  // would end at an earlier time.
  constexpr std::uint64_t kKeyAt = 7;
  for (const Case& c : cases) {
    for (Mode mode : {Mode::kRemote, Mode::kLocal}) {
      SCOPED_TRACE(std::string(c.name) + ", " + ModeName(mode));
      FakeDoorRun run;
      PlaceCreditsFile(run, c.bytes);
      // The stop ends only when a key comes, in a remote run too, and this is the one key on
      // offer.
      run.fake().LocalKeys(kKeyAt, "k");
      CreditLines credits;
      bool returned = false;
      // Damaged credits end the program in an orderly way with code 0; only the flag shows that
      // the read did not come back.
      EXPECT_EQ(ReadThroughDoor(run, mode, credits, returned), 0);
      EXPECT_FALSE(returned);
      EXPECT_WIRE_EQ(run.fake().console(), kClear + c.shown + "\r\n");
      // The remote caller gets the cleared screen but not the message, which is meant for the
      // local console. A local run sends nothing to the line.
      EXPECT_WIRE_EQ(run.fake().line(), mode == Mode::kRemote ? kClear : "");
      // The stop waited until the key came.
      EXPECT_EQ(run.fake().now(), kKeyAt);
      // Rules out only a close of the port; other port calls do not matter to this test.
      EXPECT_EQ(run.fake().PortCallSummary().find("Close("), std::string::npos);
    }
  }
}

TEST(CreditsFile, MissingFileReleasesThePort) {
  struct Case {
    const char* name;
    bool present;
    // Empty when the open is left to fail by itself, because the file is not there.
    std::optional<platform::ErrorCode> openFails;
  };
  const Case cases[] = {
      {"no file", false, std::nullopt},
      {"open refused", true, platform::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    // PlaceCreditsFile would always write the file, so the path is set here and the file written
    // only where the case wants it.
    run.fake().SetProgramPath(run.dir().DosName("LISTDOOR"));
    if (c.present) run.dir().Write("TAV!LIST.DAT", SoundFile());
    if (c.openFails)
      run.fake().FailFileCall(FileCall::kOpen, "TAV!LIST.DAT", *c.openFails);
    CreditLines credits;
    bool returned = false;
    // A file that cannot be opened and one that does not exist end alike: code 0, the same
    // message, and port 1 closed. The damaged-file stop does not close the port.
    EXPECT_EQ(ReadThroughDoor(run, Mode::kRemote, credits, returned), 0);
    EXPECT_FALSE(returned);
    EXPECT_WIRE_EQ(run.fake().console(), "\xFE DataFile Not Found \r\n");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    EXPECT_EQ(run.fake().PortCallSummary(), "Close(1)");
  }
}

TEST(CreditsFile, ReadAndCloseFailuresAreRuntimeErrors) {
  struct Case {
    FileCall call;
    platform::ErrorCode code;
    const char* operation;
  };
  // The close fails only after all five lines were read, and the program still ends without giving
  // them to its caller.
  const Case cases[] = {
      {FileCall::kRead, platform::kReadFault, "read of "},
      {FileCall::kClose, platform::kWriteFault, "close of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    FakeDoorRun run;
    PlaceCreditsFile(run, SoundFile());
    run.fake().FailFileCall(c.call, "TAV!LIST.DAT", c.code);
    CreditLines credits;
    bool returned = false;
    // Here the exit code is the error number, unlike the stops for a missing or damaged file,
    // which end with 0.
    EXPECT_EQ(ReadThroughDoor(run, Mode::kRemote, credits, returned), c.code);
    EXPECT_FALSE(returned);
    EXPECT_WIRE_EQ(run.fake().console(),
                   "Runtime error " + std::to_string(c.code) + " at " +
                       c.operation + CreditsDosName(run) + "\r\n");
    EXPECT_WIRE_EQ(run.fake().line(), "");
    EXPECT_EQ(run.fake().PortCallSummary(), "");
  }
}

// --- the listdoor-credits tool ---

struct ToolResult {
  // The tool's own exit code, or -1 when it did not end by itself, for instance because of a
  // signal.
  int code;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& arg) {
  // Inside single quotes the shell takes everything literally except the single quote. That one
  // closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. The "!"
  // in the file names needs no care of its own.
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the tool in dir, its standard input the given bytes when
// there are any (otherwise empty).
ToolResult RunTool(const ScratchDir& dir, const std::vector<std::string>& args,
                   std::optional<std::string> input = std::nullopt) {
  std::string command = Quoted(LISTDOOR_CREDITS_TOOL);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  if (input) {
    // The three helper files start with a dot and live in the test's own directory; they are
    // removed below.
    dir.Write(".stdin", *input);
    command += " <" + Quoted(dir / ".stdin");
  } else {
    // A tool that reads standard input by mistake meets its end at once and does not wait for a
    // terminal.
    command += " </dev/null";
  }
  command += " >" + Quoted(dir / ".stdout") + " 2>" + Quoted(dir / ".stderr");
  int status = std::system(command.c_str());
  // system() returns a wait status, not the exit code, so it is taken apart here. The two outputs
  // must be read before their files are removed.
  ToolResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    dir.Read(".stdout"), dir.Read(".stderr")};
  // Cleared away so that Entries() lists only what the tool left behind. Without input there is no
  // .stdin, and remove() then just returns false.
  std::filesystem::remove(dir / ".stdin");
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(dir / ".stderr");
  return result;
}

std::vector<std::string> Entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // The directory is listed in no fixed order, so the names are sorted to be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// The 102 characters spread over five lines, in UTF-8 and in code page 437.
struct EveryCharacter {
  std::string utf8;
  std::vector<std::string> cp437;
};
EveryCharacter EveryCharacterText() {
  EveryCharacter text;
  std::vector<CodeCharacter> all = AllCodeCharacters();
  // Rounds up so that five lines are enough: (102 + 4) / 5 = 21, which gives four lines of 21
  // characters and a last one of 18.
  std::size_t perLine = (all.size() + 4) / 5;
  for (std::size_t from = 0; from < all.size(); from += perLine) {
    std::string line;
    // The last line is shorter, so the end is held at the size of the list.
    for (std::size_t i = from; i < std::min(from + perLine, all.size()); ++i) {
      text.utf8 += all[i].utf8;
      line += static_cast<char>(all[i].cp437);
    }
    // Only the UTF-8 text carries line ends, as it is the tool's input. The code page 437 lines
    // are kept without them, the way CreditLines holds them.
    text.utf8 += "\n";
    text.cp437.push_back(line);
  }
  return text;
}

// Takes one file through the whole chain: encoded from UTF-8, decoded back to UTF-8, decoded to
// code page 437, and at last read by the door.
TEST(CreditsTool, RoundTripsEveryCharacter) {
  ScratchDir dir;
  const EveryCharacter text = EveryCharacterText();
  ASSERT_EQ(text.cp437.size(), 5u);
  dir.Write("in.txt", text.utf8);
  ToolResult encoded =
      RunTool(dir, {"encode", dir / "in.txt", dir / "TAV!LIST.DAT"});
  // Everything below needs the encoded file, so a failure ends the test here and shows the tool's
  // message.
  ASSERT_EQ(encoded.code, 0) << encoded.err;
  EXPECT_EQ(encoded.err, "");
  const std::string file = dir.Read("TAV!LIST.DAT");

  ToolResult decoded = RunTool(dir, {"decode", dir / "TAV!LIST.DAT"});
  EXPECT_EQ(decoded.code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, text.utf8);

  std::string cp437;
  for (const std::string& line : text.cp437) cp437 += line + "\n";
  ToolResult raw = RunTool(
      dir, {"decode", "--cp437", dir / "TAV!LIST.DAT", dir / "out.txt"});
  EXPECT_EQ(raw.code, 0) << raw.err;
  // With an output file named, nothing goes to standard output.
  EXPECT_EQ(raw.out, "");
  EXPECT_EQ(dir.Read("out.txt"), cp437);

  // The door reads what the tool wrote.
  FakeDoorRun run;
  PlaceCreditsFile(run, file);
  CreditLines credits;
  bool returned = false;
  EXPECT_EQ(ReadThroughDoor(run, Mode::kLocal, credits, returned), 0);
  EXPECT_TRUE(returned);
  // The door keeps the texts in code page 437, so they are compared with those lines and not with
  // the UTF-8 form.
  EXPECT_EQ(Texts(credits), text.cp437);
}

TEST(CreditsTool, InputFormsGiveTheSameFile) {
  ScratchDir dir;
  const std::string utf8 =
      "Title\nPre \xC3\x9F \nOne\nTwo\n\xE2\x96\xA0 Five\n";
  dir.Write("in.txt", utf8);
  ASSERT_EQ(RunTool(dir, {"encode", dir / "in.txt", dir / "ref.dat"}).code, 0);
  const std::string reference = dir.Read("ref.dat");
  // Ties the reference to the code itself. Otherwise the cases below would only show that the tool
  // makes the same file each time, right or wrong. C3 9F in UTF-8 is E1 in code page 437, and E2
  // 96 A0 is FE.
  ASSERT_EQ(reference, Line("Title") + Line("Pre \xE1 ") + Line("One") +
                           Line("Two") + Line("\xFE Five"));
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    bool throughStdin;
  };
  const Case cases[] = {
      {"CR LF line ends",
       "Title\r\nPre \xC3\x9F \r\nOne\r\nTwo\r\n\xE2\x96\xA0 Five\r\n",
       {},
       false},
      {"no final line end",
       "Title\nPre \xC3\x9F \nOne\nTwo\n\xE2\x96\xA0 Five",
       {},
       false},
      {"a byte order mark",
       "\xEF\xBB\xBFTitle\nPre \xC3\x9F \nOne\nTwo\n\xE2\x96\xA0 Five\n",
       {},
       false},
      // Not valid UTF-8 as a whole, so read as code page 437.
      {"code page 437", "Title\nPre \xE1 \nOne\nTwo\n\xFE Five\n", {}, false},
      {"code page 437 forced",
       "Title\nPre \xE1 \nOne\nTwo\n\xFE Five\n",
       {"--cp437"},
       false},
      {"standard input and output", utf8, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"encode"};
    // Options stand between the command and the two names.
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolResult result;
    if (c.throughStdin) {
      // The first "-" stands for standard input, the second for standard output, so the encoded
      // file is found in result.out.
      args.insert(args.end(), {"-", "-"});
      result = RunTool(dir, args, c.input);
      EXPECT_EQ(result.out, reference);
    } else {
      dir.Write("form.txt", c.input);
      args.insert(args.end(), {dir / "form.txt", dir / "form.dat"});
      result = RunTool(dir, args);
      EXPECT_EQ(dir.Read("form.dat"), reference);
    }
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

TEST(CreditsTool, RefusesAndWritesNothing) {
  const std::string five = "a\nb\nc\nd\ne\n";
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    // Only the parts that matter are searched for, such as the line number and the character, so
    // the message can be reworded without breaking the test.
    std::vector<std::string> told;  // parts of the message
  };
  const Case cases[] = {
      {"a character outside the code",
       "a\nb\nca f\xC3\xA9\nd\ne\n",
       {},
       {"line 3", "\"\xC3\xA9\"", "U+00E9"}},
      {"a vertical bar",
       "a\nx|y\nc\nd\ne\n",
       {},
       {"line 2", "\"|\"", "U+007C"}},
      {"a grave accent", "a\nb\nc\nd\n`e\n", {}, {"line 5", "U+0060"}},
      {"a tab", "a\nb\nc\nd\ne\tf\n", {}, {"line 5", "U+0009"}},
      {"a lone CR", "a\rb\nb\nc\nd\ne\n", {}, {"line 1", "U+000D"}},
      {"code page 437 outside the code",
       "a\nb\nc\n\x82\nd\n",
       {},
       {"line 4", "byte 82h"}},
      {"UTF-8 read as code page 437",
       "a\n\xC3\x9F\nc\nd\ne\n",
       {"--cp437"},
       {"line 2", "byte C3h"}},
      {"85 characters",
       "a\nb\nc\n" + std::string(85, 'x') + "\ne\n",
       {},
       {"line 4", "85"}},
      {"an empty line", "a\n\nc\nd\ne\n", {}, {"line 2", "empty"}},
      {"four lines", "a\nb\nc\nd\n", {}, {"4 lines"}},
      {"six lines", five + "f\n", {}, {"6 lines"}},
      {"an empty line after the fifth", five + "\n", {}, {"6 lines"}},
      {"an empty input", "", {}, {"0 lines"}},
  };
  for (const Case& c : cases) {
    // Each refusal runs twice, as an output file that is already there must survive it and one
    // that is not must not appear.
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (existing ? ", output exists" : ", no output"));
      ScratchDir dir;
      dir.Write("in.txt", c.input);
      if (existing) dir.Write("TAV!LIST.DAT", "old contents");
      std::vector<std::string> args = {"encode"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {dir / "in.txt", dir / "TAV!LIST.DAT"});
      ToolResult result = RunTool(dir, args);
      // A refused text gives 1; wrong arguments give 2, as UsageMistakes checks.
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.out, "");
      for (const std::string& part : c.told)
        EXPECT_NE(result.err.find(part), std::string::npos)
            << part << " not in: " << result.err;
      // No half file, no temporary left behind.
      if (existing) {
        EXPECT_EQ(dir.Read("TAV!LIST.DAT"), "old contents");
        // The full list of names would also show a temporary file under any name. Capitals sort
        // before small letters, so TAV!LIST.DAT comes first.
        EXPECT_EQ(Entries(dir),
                  (std::vector<std::string>{"TAV!LIST.DAT", "in.txt"}));
      } else {
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"in.txt"});
      }
    }
  }
}

TEST(CreditsTool, DecodeNamesTheDamagedLine) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* told;
  };
  const Case cases[] = {
      {"a damaged line 2", FileWithLine(2, Groups("ok") + "z@"), "line 2"},
      {"four lines",
       Line(kTitle) + Line(kPrefix) + Line(kFirst) + Line(kSecond), "line 5"},
      {"1Ah inside line 3",
       FileWithLine(3, Groups("A") + "\x1a" + Groups("b") + "@"), "line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("TAV!LIST.DAT", c.bytes);
    ToolResult result =
        RunTool(dir, {"decode", dir / "TAV!LIST.DAT", dir / "out.txt"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(c.told), std::string::npos) << result.err;
    // Lines that were sound before the damaged one are not written either.
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  // A sound file after the fifth line is read as the door reads it.
  ScratchDir dir;
  // Without a second name decode writes to standard output. The CR LF behind the fifth "@" is
  // ignored, as in the door.
  ToolResult sound = RunTool(dir, {"decode", "-"}, SoundFile() + "\r\n");
  EXPECT_EQ(sound.code, 0) << sound.err;
  std::string expected;
  // The tool writes UTF-8 unless told otherwise, so the code page 437 texts are converted before
  // the comparison.
  for (const std::string& text : kSound) expected += ToUtf8(text) + "\n";
  EXPECT_EQ(sound.out, expected);
}

TEST(CreditsTool, UsageMistakes) {
  ScratchDir dir;
  // Encode needs exactly two names, while decode can do with one. A command or an option the tool
  // does not know is a usage mistake as well.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"encode", "only-input"},
      {"encode", "a", "b", "c"},
      {"decode"},
      {"show", "a"},
      {"encode", "--fast", "a", "b"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    ToolResult result = RunTool(dir, args);
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
    // The usage text goes to the error output, so it cannot end up in a file that standard output
    // was sent to.
    EXPECT_EQ(result.out, "");
  }
}

// --- the shipped door directory ---

TEST(CreditsShipped, DecodesToTheSourceLines) {
  ScratchDir source;
  // Both files are copied so that they can be read through ScratchDir and the originals are only
  // read.
  std::filesystem::copy_file(LISTDOOR_CREDITS_SOURCE, source / "credits.txt");
  std::filesystem::copy_file(LISTDOOR_SHIPPED_CREDITS, source / "shipped");
  const std::string text = source.Read("credits.txt");
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    // A last line without a line end still counts. A line end at the very end of the text adds no
    // empty line, because from then equals the size and the loop is over.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  // Fixes the count before lines[n - 1] is used for n up to 5.
  ASSERT_EQ(lines.size(), 5u);

  FakeDoorRun run;
  PlaceCreditsFile(run, source.Read("shipped"));
  CreditLines credits;
  bool returned = false;
  EXPECT_EQ(ReadThroughDoor(run, Mode::kLocal, credits, returned), 0);
  // Without a finished read the credits would not hold the texts that are compared and measured
  // below.
  ASSERT_TRUE(returned);
  for (int n = 1; n <= CreditLines::kCount; ++n) {
    SCOPED_TRACE(n);
    // The source is UTF-8 and the door's texts are code page 437. ToUtf8 also reports any byte
    // that is no character of the code.
    EXPECT_EQ(ToUtf8(credits[n].view()), lines[n - 1]);
  }
  // The texts fit where the door shows them: the title on the list screen,
  // each exit credit on one row behind the prefix.
  EXPECT_LE(credits[CreditLines::kTitle].size(), 60u);
  // Prefix and credit are measured together, since they share a row. The sizes count code page 437
  // bytes, one for each column.
  EXPECT_LE((credits[CreditLines::kPrefix] + credits[CreditLines::kFirstCredit])
                .size(),
            79u);
  // The second credit has a tighter limit than the first, 50 instead of 79, so a longer text
  // cannot simply be moved from one to the other.
  EXPECT_LE(
      (credits[CreditLines::kPrefix] + credits[CreditLines::kSecondCredit])
          .size(),
      50u);
  EXPECT_EQ(credits[CreditLines::kDamagedMessage][0], 0xFE);
}

}  // namespace
}  // namespace testkit
