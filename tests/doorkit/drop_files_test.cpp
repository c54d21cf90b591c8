// Drop files and local mode: the node from the first argument, the port from
// line 4 of DORINFO<node>.DEF, EXITINFO.BBS required, the two stop messages,
// and the read failures that wait for the next output.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "doorkit/drop_files.h"
#include "doorkit/terminal.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace testkit {
namespace {

using doorkit::Kit;
using FileCall = platform::FakePlatform::FileCall;

// A DORINFO<n>.DEF as a BBS writes it, with the given port line.
std::string DorInfo(const std::string& portLine) {
  return "THE BOARD\r\nJOHN\r\nSYSOP\r\n" + portLine +
         "\r\n19200 BAUD,N,8,1\r\n0\r\nJANE\r\nCALLER\r\nSOMEWHERE\r\n1\r\n"
         "100\r\n60\r\n-1\r\n";
}
// The same file with LF alone at the end of each line.
std::string WithLf(std::string crLf) {
  // Dropping every CR gives LF-only ends because the text passed in has CR only as half of a CR LF
  // pair. A lone CR would vanish and join two lines.
  std::string lf;
  for (char c : crLf)
    if (c != '\r') lf += c;
  return lf;
}
// One whole record of zero bytes. Its length is what the cases turn on: one byte less is a disk
// read error, and two records in a row are accepted.
const std::string kExitInfo(doorkit::kExitInfoRecordSize, '\0');

// The BEL comes last here, just before the line end, while the EXITINFO.BBS message opens with it.
// The comparison is byte-exact, so the two can't share one pattern.
const std::string kDorInfoMissing2 =
    "\x1b[40m\x1b[2J\xFE ERROR READING DORINFO2.DEF\a\r\n";
const std::string kExitInfoMissing =
    "\a\x1b[40m\x1b[2J\xFE EXITINFO.BBS NOT FOUND!\r\n";

// A failure to plant in the fake before the run: the kind of file call, a part of the file's name
// and the code it fails with. Matching on a part such as "EXITINFO" leaves the other drop file
// readable.
struct Injected {
  FileCall call;
  const char* nameContains;
  platform::ErrorCode code;
};

// The last two differ in when the run ends. With kStops, ReadDropFiles never comes back to its
// caller; with kRuntimeError it returns as if all were well, and the failure ends the run only at
// the following output.
enum class Outcome {
  kRuns,          // ReadDropFiles returns; the next Emit writes "x"
  kStops,         // the stop message, exit code 0
  kRuntimeError,  // nothing at once; the next Emit stops with the code
};

using Files = std::vector<std::pair<std::string, std::string>>;

// One row of the table. Fields marked with an outcome are checked under that outcome alone; the
// helpers below fill the others with zero or an empty string, so such a value says nothing about
// the door.
struct DropCase {
  const char* name;
  std::vector<std::string> args;
  Files files;
  Outcome outcome;
  int localMode;        // kRuns
  // COMn gives n - 1, so COM9 is 8. A line that names no port also gives 0, the same as COM1, and
  // the run stays remote.
  int port;             // kRuns
  std::string message;  // kStops
  int code;             // kRuntimeError
  std::optional<Injected> inject;
};

// Takes no injected failure: a row that must run gets its result from the arguments and files
// alone.
DropCase Runs(const char* name, std::vector<std::string> args, Files files,
              int localMode, int port) {
  return {name, std::move(args), std::move(files), Outcome::kRuns,
          localMode, port, "", 0, std::nullopt};
}
// The exit code is not a parameter because each stop message ends the run with 0. The failure to
// inject is optional, since a file that is simply absent needs none.
DropCase Stops(const char* name, std::vector<std::string> args, Files files,
               std::string message, std::optional<Injected> inject = {}) {
  return {name, std::move(args), std::move(files), Outcome::kStops, 0, 0,
          std::move(message), 0, inject};
}
// The code serves as the run's exit code and as the number in the console message. A short or
// empty EXITINFO.BBS brings it about by itself; only the read fault has to be injected.
DropCase FailsLater(const char* name, std::vector<std::string> args,
                    Files files, platform::ErrorCode code,
                    std::optional<Injected> inject = {}) {
  return {name, std::move(args), std::move(files), Outcome::kRuntimeError,
          0, 0, "", code, inject};
}

TEST(ReadDropFiles, NodePortAndStops) {
  // Kept apart from the port file so that a row can leave it out, shorten it or double it.
  const std::pair<std::string, std::string> exitInfo = {"EXITINFO.BBS",
                                                        kExitInfo};
  // Rows often add a second file with another port as a decoy. For "$10", hexadecimal for 16,
  // DORINFO16.DEF says COM4 and DORINFO10.DEF says COM5, so port 3 proves the right file was read
  // and 4 would betray the wrong one.
  auto dor = [](int node, const std::string& line4) {
    return std::pair<std::string, std::string>(
        "DORINFO" + std::to_string(node) + ".DEF", DorInfo(line4));
  };
  const DropCase cases[] = {
      // The node number. Local nodes read no file: none exists.
      Runs("no argument reads DORINFO1.DEF", {}, {dor(1, "COM2"), exitInfo},
           0, 1),
      Runs("! is a local run", {"!"}, {}, 1, 0),
      Runs("0 is a local run", {"0"}, {}, 1, 0),
      Runs("-3 is a local run", {"-3"}, {}, 1, 0),
      Runs("abc is a local run", {"abc"}, {}, 1, 0),
      Runs("3x is a local run", {"3x"}, {}, 1, 0),
      Runs("2 reads DORINFO2.DEF", {"2"},
           {dor(1, "COM5"), dor(2, "COM3"), exitInfo}, 0, 2),
      Runs("+2 reads DORINFO2.DEF", {"+2"},
           {dor(1, "COM5"), dor(2, "COM3"), exitInfo}, 0, 2),
      Runs("$10 reads DORINFO16.DEF", {"$10"},
           {dor(10, "COM5"), dor(16, "COM4"), exitInfo}, 0, 3),
      Runs("a second argument leaves the node", {"2", "/list"},
           {dor(1, "COM5"), dor(2, "COM3"), exitInfo}, 0, 2),
      Runs("! with a second argument", {"!", "/list"}, {}, 1, 0),
      // The port line, compared whole.
      Runs("COM1 is port 0", {"1"}, {dor(1, "COM1"), exitInfo}, 0, 0),
      Runs("COM9 is port 8", {"1"}, {dor(1, "COM9"), exitInfo}, 0, 8),
      Runs("COM10 names no port", {"1"}, {dor(1, "COM10"), exitInfo}, 0, 0),
      Runs("com2 names no port", {"1"}, {dor(1, "com2"), exitInfo}, 0, 0),
      Runs("COM2 and a blank names no port", {"1"},
           {dor(1, "COM2 "), exitInfo}, 0, 0),
      Runs("COM2:19200 names no port", {"1"},
           {dor(1, "COM2:19200"), exitInfo}, 0, 0),
      Runs("COM0 with a node is a local run", {"1"},
           {dor(1, "COM0"), exitInfo}, 1, 0),
      Stops("COM0 still needs EXITINFO.BBS", {"1"}, {dor(1, "COM0")},
            kExitInfoMissing),
      // Lines.
      Runs("three lines: remote on port 0", {"1"},
           {{"DORINFO1.DEF", "THE BOARD\r\nJOHN\r\nSYSOP\r\n"}, exitInfo},
           0, 0),
      Runs("a line over 255 is cut and the rest skipped", {"1"},
           {{"DORINFO1.DEF",
             "A\r\nB\r\n" + std::string(255, 'x') + "COM5\r\nCOM7\r\n"},
            exitInfo},
           0, 6),
      Runs("CR alone ends a line", {"1"},
           {{"DORINFO1.DEF", "A\rB\rC\rCOM6\rE\r"}, exitInfo}, 0, 5),
      Runs("LF alone ends a line", {"1"},
           {{"DORINFO1.DEF", "A\nB\nC\nCOM6\nE\n"}, exitInfo}, 0, 5),
      Runs("a BBS's file with LF alone", {"1"},
           {{"DORINFO1.DEF", WithLf(DorInfo("COM3"))}, exitInfo}, 0, 2),
      Runs("COM0 on a line ended by LF alone", {"1"},
           {{"DORINFO1.DEF", WithLf(DorInfo("COM0"))}, exitInfo}, 1, 0),
      Runs("LF alone, then CR LF", {"1"},
           {{"DORINFO1.DEF", "A\nB\nC\nCOM6\r\nX\r\nY\r\nCOM8\r\n"},
            exitInfo},
           0, 5),
      Runs("a LF alone ends the port line of a CR LF file", {"1"},
           {{"DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM6\nX\r\n"}, exitInfo}, 0,
           5),
      Runs("LF CR is two line ends", {"1"},
           {{"DORINFO1.DEF", "A\n\rB\nCOM6\nCOM7\n"}, exitInfo}, 0, 5),
      Runs("a line over 255 is cut and the rest skipped to its LF", {"1"},
           {{"DORINFO1.DEF",
             "A\nB\n" + std::string(255, 'x') + "COM5\nCOM7\n"},
            exitInfo},
           0, 6),
      Runs("1Ah ends the file", {"1"},
           {{"DORINFO1.DEF", "A\r\nB\r\nC\r\n\x1a" "COM6\r\n"}, exitInfo},
           0, 0),
      Runs("1Ah right after the port line", {"1"},
           {{"DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM6\x1a"}, exitInfo}, 0, 5),
      Runs("drop files named in lower case", {"1"},
           {{"dorinfo1.def", DorInfo("COM2")}, {"exitinfo.bbs", kExitInfo}},
           0, 1),
      // EXITINFO.BBS.
      Runs("EXITINFO.BBS of two records", {"1"},
           {dor(1, "COM2"), {"EXITINFO.BBS", kExitInfo + kExitInfo}}, 0, 1),
      Stops("EXITINFO.BBS missing", {"1"}, {dor(1, "COM2")},
            kExitInfoMissing),
      Stops("EXITINFO.BBS read-only", {"1"}, {dor(1, "COM2"), exitInfo},
            kExitInfoMissing,
            Injected{FileCall::kOpen, "EXITINFO", platform::kAccessDenied}),
      FailsLater("EXITINFO.BBS empty", {"1"},
                 {dor(1, "COM2"), {"EXITINFO.BBS", ""}},
                 platform::kDiskReadError),
      FailsLater("EXITINFO.BBS one byte short", {"1"},
                 {dor(1, "COM2"), {"EXITINFO.BBS", kExitInfo.substr(1)}},
                 platform::kDiskReadError),
      FailsLater("EXITINFO.BBS read failure", {"1"},
                 {dor(1, "COM2"), exitInfo}, platform::kReadFault,
                 Injected{FileCall::kRead, "EXITINFO", platform::kReadFault}),
      // DORINFO<n>.DEF.
      Stops("DORINFO2.DEF missing", {"2"}, {dor(1, "COM2"), exitInfo},
            kDorInfoMissing2),
      Stops("DORINFO16.DEF missing", {"$10"}, {dor(10, "COM2"), exitInfo},
            "\x1b[40m\x1b[2J\xFE ERROR READING DORINFO16.DEF\a\r\n"),
      Stops("a read failure in DORINFO gives the EXITINFO message", {"1"},
            {dor(1, "COM2"), exitInfo}, kExitInfoMissing,
            Injected{FileCall::kRead, "DORINFO", platform::kReadFault}),
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    // The files, arguments and planted failure must all be in place before Run, which is where the
    // door reads them.
    for (const auto& [name, contents] : c.files) run.dir().Write(name, contents);
    run.fake().SetArguments(c.args);
    if (c.inject)
      run.fake().FailFileCall(c.inject->call, c.inject->nameContains,
                              c.inject->code);
    // Stays empty unless ReadDropFiles returns, which is how the checks tell a stop inside it from
    // a failure that shows up later.
    std::optional<doorkit::DoorInfo> info;
    int code = run.Run([&](Kit& kit) {
      doorkit::ReadDropFiles(kit);
      // Copied before the Emit, since in the kRuntimeError rows that call doesn't return and a
      // copy after it would never be made.
      info = kit.info;
      doorkit::Emit(kit, "x");
    });
    // No drop-file outcome opens or closes the port.
    const std::string polls = run.fake().PortCallSummary();
    // The summary leaves out sends and carrier tests, so it is empty even for a remote run whose
    // "x" went out to the caller.
    EXPECT_EQ(polls, "");
    switch (c.outcome) {
      case Outcome::kRuns:
        EXPECT_EQ(code, 0);
        // An ASSERT, because the next lines dereference the optional. When it fails, the whole
        // test ends and the rows after this one are not run.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->localMode, c.localMode);
        EXPECT_EQ(info->portNumber, c.port);
        EXPECT_WIRE_EQ(run.fake().console(), "x");
        // A remote run writes to both the console and the caller's line, a local run to the
        // console alone.
        EXPECT_WIRE_EQ(run.fake().line(), c.localMode ? "" : "x");
        break;
      case Outcome::kStops:
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(info.has_value());
        EXPECT_WIRE_EQ(run.fake().console(), c.message);
        // The stop message is for the local console; the caller is sent nothing.
        EXPECT_WIRE_EQ(run.fake().line(), "");
        break;
      case Outcome::kRuntimeError: {
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(info.has_value());
        const std::string& console = run.fake().console();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The text after " at " is left open, apart from the file name and the line
        // end checked below.
        EXPECT_EQ(console.rfind("Runtime error " + std::to_string(c.code) +
                                    " at ",
                                0),
                  0u)
            << console;
        EXPECT_NE(console.find("EXITINFO.BBS"), std::string::npos) << console;
        EXPECT_WIRE_EQ(console.substr(console.size() - 2), "\r\n");
        // The "x" whose Emit brought out the failure must not have reached the caller.
        EXPECT_WIRE_EQ(run.fake().line(), "");
        break;
      }
    }
  }
}

// The caller's name for the list's journal: lines 7 and 8 of DORINFOn.DEF,
// joined by one blank and cut; none in a local run, the drop file's
// included.
TEST(ReadDropFiles, TheCallersNameFromLinesSevenAndEight) {
  auto withNames = [](const std::string& port, const std::string& first,
                      const std::string& last) {
    return "THE BOARD\r\nJOHN\r\nSYSOP\r\n" + port +
           "\r\n19200 BAUD,N,8,1\r\n0\r\n" + first + "\r\n" + last +
           "\r\nSOMEWHERE\r\n1\r\n100\r\n";
  };
  struct NameCase {
    const char* name;
    std::vector<std::string> args;
    std::string dorInfo;
    std::string callerName;
  };
  const NameCase cases[] = {
      {"first and last", {"1"}, withNames("COM1", "JANE", "CALLER"),
       "JANE CALLER"},
      {"the whole name on line 7", {"1"}, withNames("COM1", "Jane Caller", ""),
       "Jane Caller"},
      {"blanks around", {"1"}, withNames("COM1", "  JANE ", " CALLER  "),
       "JANE CALLER"},
      {"a long name cut", {"1"},
       withNames("COM1", std::string(50, 'j'), std::string(50, 'c')),
       std::string(50, 'j') + " " + std::string(13, 'c')},
      {"control bytes kept for the writer to escape", {"1"},
       withNames("COM1", "\x1b[31mJANE", "\x07"), "\x1b[31mJANE \x07"},
      {"a file of four lines", {"1"}, "A\r\nB\r\nC\r\nCOM1\r\n", ""},
      {"COM0: the sysop at the keyboard", {"1"},
       withNames("COM0", "JANE", "CALLER"), ""},
      {"a local run reads no file", {"!"}, withNames("COM1", "JANE", "X"), ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun run;
    // Both files are written even for the "!" row, so its empty name comes from the run being
    // local and not from a file that isn't there.
    run.dir().Write("DORINFO1.DEF", c.dorInfo);
    run.dir().Write("EXITINFO.BBS", kExitInfo);
    run.fake().SetArguments(c.args);
    // No row expects this value, so an empty name counts only if the lambda really copied it. A
    // stop inside ReadDropFiles would leave "unset" and fail the row.
    std::string name = "unset";
    EXPECT_EQ(run.Run([&](Kit& kit) {
      doorkit::ReadDropFiles(kit);
      name = kit.info.callerName;
    }), 0);
    EXPECT_EQ(name, c.callerName);
  }
}

}  // namespace
}  // namespace testkit
