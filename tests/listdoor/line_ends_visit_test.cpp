// Whole visits with the door's line-read files saved with other line ends:
// the shipped control file and a BBS's DORINFO1.DEF turned to LF alone (as
// every Linux editor and some BBS packages write them), to CR alone, and to
// a mix. Each visit must be byte for byte the visit with the CR LF files:
// the console, the caller's line, the port calls, the retraces, the list
// saved and the exit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "listdoor/driver.h"
#include "testkit/fake_door_run.h"
#include "testkit/scratch_dir.h"
#include "testkit/wire_events.h"
#include "tests/listdoor/line_ends.h"

namespace {

using doortest::WithEnds;
using testkit::Arrival;

const std::string kControlFile = "TAV!LIST.CTL";

// A DORINFO1.DEF as a BBS writes it, its caller on COM2.
const std::string kDorInfo =
    "THE LINE END BOARD\r\nSAM\r\nSYSOP\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\n"
    "CAL\r\nLER\r\nTOWN\r\n1\r\n100\r\n60\r\n";

// Keys as the caller's terminal sends them.
const std::string kRight = "\x1b[C";
const std::string kDown = "\x1b[B";
const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

// Keys come this far apart (in retraces), so each finds the door waiting.
constexpr std::uint64_t kKeyGap = 1000;

// Everything a visit leaves behind.
struct Visit {
  int code = -1;
  std::string console, line, portCalls, list;
  std::uint64_t retraces = 0;
};

// A visit of node 1 in a copy of the shipped door directory whose control
// file and DORINFO1.DEF have their line ends made by end.
Visit VisitWith(const std::function<std::string(int)>& end,
                const std::vector<std::string>& args,
                const std::vector<std::string>& keys) {
  testkit::FakeDoorRun run;
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, run.dir().path());
  run.dir().Write(kControlFile, WithEnds(run.dir().Read(kControlFile), end));
  run.dir().Write("DORINFO1.DEF", WithEnds(kDorInfo, end));
  run.dir().Write("EXITINFO.BBS", std::string(2363, '\0'));
  run.fake().SetProgramPath(run.dir().DosName("LISTDOOR"));
  run.fake().SetArguments(args);
  std::vector<Arrival> remote;
  std::uint64_t at = 0;
  for (const std::string& key : keys) remote.push_back({at += kKeyGap, key});
  run.Script({}, remote);

  Visit visit;
  visit.code = run.Run([](doorkit::Kit& kit) { listdoor::RunDoor(kit); });
  visit.console = run.fake().console();
  visit.line = run.fake().line();
  visit.portCalls = run.fake().PortCallSummary();
  visit.retraces = run.fake().retraces();
  visit.list = run.dir().Read("BBS.DAT");
  return visit;
}

// The menu, a browse with a board's details, a board added through the
// form, and the quit.
std::vector<std::string> BrowseAddAndQuit() {
  std::vector<std::string> keys = {kRight, kEnter, kDown, kEnter, "x",
                                   kEscape, kRight, kRight, kEnter};
  for (const char* field :
       {"Night Owl", "555-0101", "Ada", "22-06", "2 GB", "Files", "Doors",
        "Since 1991", "ANSI"}) {
    keys.push_back(field);
    keys.push_back(kEnter);
  }
  keys.push_back(kEnter);
  return keys;
}

TEST(LineEndsVisit, EveryKindOfLineEndDrawsAsCrLf) {
  struct Form {
    const char* name;
    std::function<std::string(int)> end;
  };
  const Form forms[] = {
      {"LF alone", [](int) { return "\n"; }},
      {"CR alone", [](int) { return "\r"; }},
      {"CR LF, LF and CR in turn",
       [](int line) {
         const char* const ends[] = {"\r\n", "\n", "\r"};
         return std::string(ends[line % 3]);
       }},
  };
  struct Kind {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> keys;
  };
  const Kind kinds[] = {
      {"a visit that browses, adds a board and quits", {"1"},
       BrowseAddAndQuit()},
      {"the bulletin", {"1", "/list"}, {"x"}},
  };
  const auto crLf = [](int) { return std::string("\r\n"); };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const Visit want = VisitWith(crLf, kind.args, kind.keys);
    // The CR LF visit itself went all the way: it opened COM2, saved what
    // it was meant to save, and ended in order.
    ASSERT_EQ(want.code, 0) << want.console;
    ASSERT_EQ(want.portCalls.rfind("Open(1)", 0), 0u) << want.portCalls;
    if (kind.args.size() == 1) {
      ASSERT_NE(want.list.find("Night Owl"), std::string::npos);
    }
    for (const Form& form : forms) {
      SCOPED_TRACE(form.name);
      const Visit got = VisitWith(form.end, kind.args, kind.keys);
      EXPECT_EQ(got.code, want.code);
      EXPECT_WIRE_EQ(got.console, want.console);
      EXPECT_WIRE_EQ(got.line, want.line);
      EXPECT_EQ(got.portCalls, want.portCalls);
      EXPECT_EQ(got.retraces, want.retraces);
      EXPECT_EQ(got.list, want.list);
    }
  }
}

}  // namespace
