#include "tools/preview_door.h"

#include <cstdint>
#include <initializer_list>

#include "doorkit/kit.h"
#include "listdoor/driver.h"
#include "testkit/fake_platform.h"
#include "platform/cp437_text.h"
#include "tools/preview_files.h"

namespace preview {

namespace {

// Keys as the caller's terminal sends them.
const std::string kRight = "\x1b[C";
const std::string kDown = "\x1b[B";
const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

const std::string kNode = "1";
// Node 1's drop file; only line 4, the caller's port, matters to the door.
const std::string kDorInfo =
    "PREVIEW BBS\r\nSYSOP\r\nPREVIEW\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
    "CALLER\r\nPREVIEW\r\nTOWN\r\n1\r\n100\r\n60\r\n";
constexpr std::size_t kExitInfoSize = 2363;
// The program file the door is taken to run from; its directory is the
// door directory.
const std::string kProgramName = "LISTDOOR";

// Down presses that move the browse bar from the first board to the fifth.
constexpr int kBrowseSteps = 4;

// A board a caller might add, typed up to the middle of its hours.
const std::string kSampleName = "The Sample Board";
const std::string kSampleNumber = "+1-555-0199";
const std::string kSampleSysop = "Sam Sample";
const std::string kSampleHoursBegun = "22:00-";

std::vector<std::string> Typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> Joined(
    std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts)
    keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// The browse item, then the bar moved down from the first board.
std::vector<std::string> BrowseKeys() {
  std::vector<std::string> keys = {kRight, kEnter};
  for (int i = 0; i < kBrowseSteps; ++i) keys.push_back(kDown);
  return keys;
}

// The add item; name, number and sysop each taken with Enter; the hours
// begun, then Escape, which brings up the give-up question.
std::vector<std::string> AddKeys() {
  return Joined({{kRight, kRight, kEnter},
                 Typed(kSampleName), {kEnter},
                 Typed(kSampleNumber), {kEnter},
                 Typed(kSampleSysop), {kEnter},
                 Typed(kSampleHoursBegun), {kEscape}});
}

std::string DosForm(const std::string& path) {
  std::string dos = path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

// The last line the door wrote to the sysop's console, without its escape
// sequences, in UTF-8: the door's own word on why it ended.
std::string LastConsoleLine(const std::string& console) {
  std::string line;
  std::string last;
  for (std::size_t i = 0; i < console.size(); ++i) {
    char c = console[i];
    if (c == '\x1b' && i + 1 < console.size() && console[i + 1] == '[') {
      // Up to the final byte of the sequence, a letter.
      i += 2;
      while (i < console.size() && !(console[i] >= '@' && console[i] <= '~'))
        ++i;
    } else if (c == '\n') {
      if (line.find_first_not_of(' ') != std::string::npos) last = line;
      line.clear();
    } else if (c != '\r' && c != '\a') {
      line += c;
    }
  }
  if (line.find_first_not_of(' ') != std::string::npos) last = line;
  return cp437::Utf8FromCp437(last);
}

}  // namespace

const std::vector<ScreenVisit>& DoorScreens() {
  static const std::vector<ScreenVisit> screens = {
      {"01-list", "the list with the menu", {kNode}, {}},
      {"02-browse", "the browse bar on the fifth board", {kNode},
       BrowseKeys()},
      {"03-details", "the fifth board's details", {kNode},
       Joined({BrowseKeys(), {kEnter}})},
      {"04-add", "the add form with the give-up question", {kNode},
       AddKeys()},
      {"05-bulletin",
       "the bulletin",
       {kNode, std::string(listdoor::kBulletinArgument)},
       {}},
  };
  return screens;
}

std::string CallerBytes(const std::string& doorDir, const ScreenVisit& visit) {
  WriteBytes(doorDir + "/DORINFO" + kNode + ".DEF", kDorInfo);
  WriteBytes(doorDir + "/EXITINFO.BBS", std::string(kExitInfoSize, '\0'));

  platform::FakePlatform fake(doorDir);
  fake.SetProgramPath(DosForm(doorDir + "/" + kProgramName));
  fake.SetArguments(visit.arguments);
  // One key per moment, as typed, so that the door takes each as it comes.
  std::uint64_t at = 0;
  for (const std::string& key : visit.keys) fake.RemoteBytes(++at, key);

  int code = 0;
  try {
    code = doorkit::RunProgram(fake.platform(), [](doorkit::Kit& kit) {
      listdoor::RunDoor(kit);
    });
  } catch (const platform::ScriptExhausted&) {
    // In a remote run the sysop's console shows what the caller's line
    // does; only a stop message (a damaged credits file waits for a key
    // after it) goes to the console alone.
    if (fake.console() == fake.line()) return fake.line();
    throw PreviewError("the door stopped before " + visit.what +
                       " showed: " + LastConsoleLine(fake.console()));
  }
  std::string said = LastConsoleLine(fake.console());
  throw PreviewError("the door ended with exit code " + std::to_string(code) +
                     " before " + visit.what +
                     (said.empty() ? std::string(" showed")
                                   : " showed: " + said));
}

}  // namespace preview
