// The programs as a sysop gets them: `cmake --install` into a scratch
// prefix (any user can run this part), and the Debian package, built here,
// checked by lintian and installed with dpkg -i (only as root: the CI
// machine), then listdoor-setup and a visit of the installed door with
// --dir, and dpkg -r.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/process.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/sysop/tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using sysop::RunTool;
using sysop::ToolResult;
using testkit::ScratchDir;

const char* const kPrograms[] = {"listdoor", "listdoor-list", "listdoor-check",
                                 "listdoor-setup", "listdoor-credits"};

int Shell(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

unsigned ModeOf(const fs::path& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::string MyGroup() {
  group* g = getgrgid(getegid());
  return g ? g->gr_name : std::to_string(getegid());
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is wrong with a file that Debian keeps compressed: it must be gzip
// at the highest compression, with no file name or time stamp in its
// header (gzip -9n), so that two builds make the same bytes. Empty when
// nothing is.
std::string GzipProblem(const fs::path& path) {
  const std::string bytes = Slurp(path);
  if (bytes.size() < 10 || bytes[0] != '\x1f' || bytes[1] != '\x8b')
    return "not gzip";
  if (bytes[3] & 0x08) return "a file name in the header (gzip without -n)";
  if (bytes.substr(4, 4) != std::string(4, '\0'))
    return "a time stamp in the header (gzip without -n)";
  if (bytes[8] != 2) return "not the highest compression (gzip without -9)";
  return "";
}

// A relative link in a Markdown file under a documentation folder, text
// or picture, and whether it leads to a file in that folder.
struct DocLink {
  std::string from;    // the Markdown file, relative to the folder
  std::string target;  // as written, with any #anchor
  bool found;
};

std::vector<DocLink> RelativeLinksUnder(const fs::path& doc) {
  static const std::regex kLink(R"(\]\(([^)\s]+)\))");
  const fs::path root = fs::canonical(doc);
  std::vector<DocLink> links;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".md") continue;
    const std::string text = Slurp(e.path());
    for (std::sregex_iterator m(text.begin(), text.end(), kLink), end; m != end;
         ++m) {
      const std::string target = (*m)[1];
      if (target.find("://") != std::string::npos ||
          target.rfind("mailto:", 0) == 0)
        continue;
      const std::string file = target.substr(0, target.find('#'));
      if (file.empty()) continue;  // an anchor in the same file
      const fs::path to = fs::weakly_canonical(e.path().parent_path() / file);
      const std::string inside = fs::relative(to, root).string();
      links.push_back({fs::relative(e.path(), root).string(), target,
                       inside.rfind("..", 0) != 0 && fs::is_regular_file(to)});
    }
  }
  return links;
}

// The README's links, to the sysop guide and the other documents and to
// the preview pictures, and theirs to each other, all lead to installed
// files.
void ExpectDocumentLinksLeadSomewhere(const fs::path& doc) {
  ASSERT_TRUE(fs::is_regular_file(doc / "README.md")) << doc;
  std::vector<std::string> readme_targets;
  for (const DocLink& link : RelativeLinksUnder(doc)) {
    EXPECT_TRUE(link.found) << link.from << " links to " << link.target
                            << ", which is not installed in " << doc;
    if (link.from == "README.md") readme_targets.push_back(link.target);
  }
  EXPECT_THAT(readme_targets, ::testing::IsSupersetOf(
                                  {"docs/sysop-guide.md", "fuzz/README.md",
                                   "docs/previews/01-list.png"}));
}

// Sets up a door directory with the listdoor-setup of prefix and checks
// what it made and printed.
void SetUpDoorWith(const fs::path& bin, const fs::path& door) {
  ToolResult setup = RunTool({(bin / "listdoor-setup").string(), door.string(),
                              "--group=" + MyGroup()});
  ASSERT_EQ(setup.code, 0) << setup.err;
  const std::string dir = fs::canonical(door).string();
  EXPECT_THAT(setup.out, HasSubstr("listdoor --dir=" + dir + " NODE\n"));
  EXPECT_THAT(setup.out, HasSubstr("listdoor --dir=" + dir + " !\n"));
  // How to look at the door here, and how to check the directory.
  EXPECT_THAT(setup.out, HasSubstr("Try the door at this console with:\n  "));
  EXPECT_THAT(setup.out, HasSubstr("listdoor-check " + dir + "\n"));
  EXPECT_EQ(ModeOf(door), 02775u);
  for (const char* name : {"TAV!LIST.CTL", "TAV!LIST.DAT", "TAV!LIST.ANS",
                           "TAV!BBS.ANS", "TAV!ADD.ANS", "BBS.DAT",
                           "listdoor.journal"})
    EXPECT_EQ(ModeOf(door / name), 0664u) << name;
  EXPECT_EQ(fs::file_size(door / "listdoor.journal"), 0u);
  ToolResult check = RunTool({(bin / "listdoor-check").string(), door.string()});
  EXPECT_EQ(check.code, 0) << check.out;
  // A second setup never overwrites the sysop's files.
  ToolResult again = RunTool({(bin / "listdoor-setup").string(), door.string()});
  EXPECT_EQ(again.code, 1);
  EXPECT_THAT(again.err, HasSubstr("is there already"));
}

// Every installed program answers --help with its usage on standard
// output and --version with the door's version, exit code 0 both; and
// listdoor-setup reads its command line as the other tools do: options
// before or after DIR, --group GROUP as --group=GROUP, "--", and a line it
// cannot read named first on standard error, the usage after it, exit 2.
void ExpectTheCommandLinesOf(const fs::path& bin, const fs::path& doors) {
  const ToolResult door = RunTool({(bin / "listdoor").string(), "--version"});
  ASSERT_EQ(door.code, 0);
  ASSERT_THAT(door.out, ::testing::StartsWith("listdoor "));
  const std::string version = door.out.substr(std::string("listdoor ").size());
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    ToolResult help = RunTool({(bin / program).string(), "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, ::testing::ContainsRegex(
                              std::string("^[Uu]sage: ") + program + " "));
    EXPECT_EQ(help.err, "");
    ToolResult shown = RunTool({(bin / program).string(), "--version"});
    EXPECT_EQ(shown.code, 0);
    EXPECT_EQ(shown.out, std::string(program) + " " + version);
    EXPECT_EQ(shown.err, "");
  }

  const std::string usage = "usage: listdoor-setup DIR [--group=GROUP]\n";
  auto refusal = [&](const std::string& line) {
    return "listdoor-setup: " + line + "\n" + usage;
  };
  const struct {
    std::vector<std::string> args;  // "{dir}" stands for a new directory
    int code;
    std::string out;  // what standard output holds; "" for nothing
    std::string err;  // what standard error starts with; "" for nothing
  } kLines[] = {
      {{"--group", MyGroup(), "{dir}"}, 0, "Door directory ready: ", ""},
      {{"{dir}", "--group", MyGroup()}, 0, "Door directory ready: ", ""},
      {{"--group=" + MyGroup(), "--", "{dir}"}, 0, "Door directory ready: ",
       ""},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"{dir}", "--bogus"}, 2, "", refusal("unknown option '--bogus'")},
      {{"-x", "{dir}"}, 2, "", refusal("unknown option '-x'")},
      {{"{dir}", "--group"}, 2, "",
       refusal("option '--group' needs a value: --group=GROUP")},
      {{"--group=", "{dir}"}, 2, "",
       refusal("option '--group' needs a value: --group=GROUP")},
      {{"--help=all"}, 2, "", refusal("option '--help' takes no value")},
      {{"{dir}", "{dir}"}, 2, "",
       refusal("one door directory is set up at a time")},
      {{}, 2, "", usage},
  };
  int made = 0;
  for (const auto& line : kLines) {
    const fs::path dir = doors / std::to_string(++made);
    std::vector<std::string> command = {(bin / "listdoor-setup").string()};
    std::string shown = "listdoor-setup";
    for (const std::string& arg : line.args) {
      command.push_back(arg == "{dir}" ? dir.string() : arg);
      shown += " " + arg;
    }
    SCOPED_TRACE(shown);
    const ToolResult result = RunTool(command);
    EXPECT_EQ(result.code, line.code) << result.err;
    if (line.out.empty())
      EXPECT_EQ(result.out, "");
    else
      EXPECT_THAT(result.out, HasSubstr(line.out));
    if (line.err.empty())
      EXPECT_EQ(result.err, "");
    else
      EXPECT_THAT(result.err, ::testing::StartsWith(line.err));
    // A refused line lays nothing out; a group's directory is shared.
    if (line.code == 0 && result.out.starts_with("Door directory ready"))
      EXPECT_EQ(ModeOf(dir), 02775u);
    else
      EXPECT_FALSE(fs::exists(dir));
  }
}

// A local visit of an installed binary, its door directory named by
// --dir: the menu comes up from that directory's files, and Enter on Quit
// ends it.
void VisitWith(const fs::path& program, const fs::path& door,
               const fs::path& node) {
  fs::create_directories(node);
  testkit::Pty console;
  testkit::Process visit({program.string(), "--dir=" + door.string(), "!"},
                         node, console);
  EXPECT_TRUE(console.WaitFor(" Quit ")) << console.output();
  console.Type("\r");
  std::optional<testkit::Ending> ending =
      visit.WaitForEnd({&console}, testkit::Millis(20000));
  ASSERT_TRUE(ending) << "the door did not end";
  EXPECT_EQ(ending->Describe(), "exit code 0") << console.output();
}

TEST(Install, PutsEveryPieceInItsPlaceAndSetupLaysOutADoorThatChecksClean) {
  ScratchDir prefix;
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" LISTDOOR_BUILD_DIR
                  "' --prefix '" + prefix.path() + "'"),
            0);
  const fs::path root = prefix.path();
  for (const char* program : kPrograms)
    EXPECT_EQ(access((root / "bin" / program).c_str(), X_OK), 0) << program;
  for (const char* name : {"TAV!LIST.CTL", "TAV!LIST.DAT", "TAV!LIST.ANS",
                           "TAV!BBS.ANS", "TAV!ADD.ANS"})
    EXPECT_TRUE(fs::is_regular_file(root / "share/listdoor/door" / name)) << name;
  const fs::path doc = root / "share/doc/listdoor";
  ASSERT_NO_FATAL_FAILURE(ExpectDocumentLinksLeadSomewhere(doc));
  EXPECT_TRUE(fs::is_regular_file(doc / "copyright"));
  EXPECT_EQ(GzipProblem(doc / "changelog.gz"), "");
  // scdoc takes _WORD_ for underline and *WORD* for bold only where the
  // marks stand apart from the words around them; elsewhere they show.
  const std::regex stray_marks(R"(_[[:alnum:]]+_|\*[[:alnum:]-]+\*)");
  for (const char* program : kPrograms) {
    fs::path page = root / "share/man/man1" / (std::string(program) + ".1.gz");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    EXPECT_EQ(GzipProblem(page), "") << page;
    if (testkit::FindOnPath("man").empty()) continue;
    ToolResult shown = RunTool({"/bin/sh", "-c", "MANWIDTH=80 man -l \"$0\"",
                                page.string()});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr(std::string(program) + " - "));
    std::smatch stray;
    EXPECT_FALSE(std::regex_search(shown.out, stray, stray_marks))
        << program << "(1) shows scdoc's marks: " << stray.str();
  }
  ASSERT_NO_FATAL_FAILURE(SetUpDoorWith(root / "bin", root / "doors/list"));
  ASSERT_NO_FATAL_FAILURE(
      VisitWith(root / "bin/listdoor", root / "doors/list", root / "node1"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectTheCommandLinesOf(root / "bin", root / "setups"));
}

// What a program lacks of the hardening Debian builds its packages with:
// position independence (PIE), relocations made read-only (RELRO) after an
// immediate binding (BIND_NOW), the stack protector, and fortified libc
// calls wherever the program makes a call that has a fortified form.
std::vector<std::string> HardeningMissingFrom(const std::string& readelf,
                                              const std::string& program) {
  const std::string header = RunTool({readelf, "-hW", program}).out;
  const std::string dynamic = RunTool({readelf, "-dW", program}).out;
  const std::string segments = RunTool({readelf, "-lW", program}).out;
  const std::string symbols = RunTool({readelf, "--dyn-syms", "-W", program}).out;
  static const std::regex kPie(R"(FLAGS_1\)[^\n]* PIE\b)");
  static const std::regex kNow(R"(\(FLAGS\)[^\n]*BIND_NOW|FLAGS_1\)[^\n]* NOW\b)");
  static const std::regex kFortifiable(
      R"(\b(memcpy|memmove|memset|strcpy|strncpy|strcat|sprintf|snprintf|)"
      R"(vsnprintf|fprintf|printf|read|pread|readlink|realpath|getcwd|fgets)@)");
  static const std::regex kFortified(R"(\b__[a-z0-9_]+_chk@)");
  std::vector<std::string> missing;
  if (header.find("DYN") == std::string::npos || !std::regex_search(dynamic, kPie))
    missing.push_back("PIE");
  if (segments.find("GNU_RELRO") == std::string::npos) missing.push_back("RELRO");
  if (!std::regex_search(dynamic, kNow)) missing.push_back("BIND_NOW");
  if (symbols.find("__stack_chk_fail@") == std::string::npos)
    missing.push_back("stack protector");
  if (std::regex_search(symbols, kFortifiable) &&
      !std::regex_search(symbols, kFortified))
    missing.push_back("fortified calls");
  return missing;
}

TEST(Install, BuildsTheProgramsHardenedAsDebianBuildsItsPackages) {
  const std::string readelf = testkit::FindOnPath("readelf");
  if (readelf.empty()) GTEST_SKIP() << "no readelf (Debian: binutils)";
  ScratchDir prefix;
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" LISTDOOR_BUILD_DIR
                  "' --prefix '" + prefix.path() + "'"),
            0);
  for (const char* program : {"listdoor", "listdoor-list", "listdoor-check",
                              "listdoor-credits"}) {
    const std::string path = prefix.path() + "/bin/" + program;
    ASSERT_EQ(RunTool({readelf, "-hW", path}).code, 0) << path;
    EXPECT_THAT(HardeningMissingFrom(readelf, path), ::testing::IsEmpty())
        << program;
  }
}

// Lintian's verdict on the package: its tags as "E: tag [where]", sorted
// into errors, warnings and the rest; failure says why when lintian itself
// did not run.
struct LintianVerdict {
  std::vector<std::string> errors, warnings, notes;
  std::string failure;
  std::string All() const {
    std::string all;
    for (const auto* list : {&errors, &warnings, &notes})
      for (const std::string& tag : *list) all += tag + "\n";
    return all;
  }
};

LintianVerdict LintianOn(const std::string& lintian, const fs::path& deb) {
  // --no-cfg: no sysop's profile or overrides; notes (I:) shown, as the
  // hardening tags are notes.
  ToolResult run = RunTool({lintian, "--no-cfg", "--display-info", deb.string()});
  LintianVerdict verdict;
  if (run.code != 0 && run.code != 2) {
    verdict.failure = "lintian ended with " + std::to_string(run.code) + ": " +
                      run.err;
    return verdict;
  }
  static const std::regex kTag(R"(^([EWIPX]): [^:]+: (.*)$)");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch tag;
    if (!std::regex_match(line, tag, kTag)) continue;
    const std::string text = tag[1].str() + ": " + tag[2].str();
    (tag[1] == "E" ? verdict.errors : tag[1] == "W" ? verdict.warnings
                                                    : verdict.notes)
        .push_back(text);
  }
  return verdict;
}

// The package stays installed only as long as the test runs; one left over
// by an earlier run that failed is taken off first.
struct InstalledPackage {
  InstalledPackage() { Shell("dpkg -r listdoor"); }
  ~InstalledPackage() { Shell("dpkg -r listdoor"); }
};

TEST(Package, InstallsWithDpkgAndTheInstalledDoorServesADirectoryOfItsOwn) {
  if (geteuid() != 0 || testkit::FindOnPath("dpkg").empty())
    GTEST_SKIP() << "the package is installed with dpkg -i only as root "
                    "(the CI machine); skipped here";
  ScratchDir scratch;
  ASSERT_EQ(Shell("'" CPACK_COMMAND "' -G DEB -B '" + scratch.path() +
                  "/package' --config '" LISTDOOR_BUILD_DIR
                  "/CPackConfig.cmake'"),
            0);
  fs::path deb;
  for (const fs::directory_entry& e :
       fs::directory_iterator(scratch.path() + "/package"))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << "cpack made no .deb";

  // The documents in the package, as dpkg -i puts them (on a machine whose
  // dpkg leaves /usr/share/doc out, it still holds them).
  const fs::path contents = fs::path(scratch.path()) / "contents";
  ASSERT_EQ(Shell("dpkg-deb -x '" + deb.string() + "' '" + contents.string() + "'"),
            0);
  ASSERT_NO_FATAL_FAILURE(
      ExpectDocumentLinksLeadSomewhere(contents / "usr/share/doc/listdoor"));

  // The long description has no line that dpkg would show verbatim.
  ToolResult description =
      RunTool({testkit::FindOnPath("dpkg-deb"), "-f", deb.string(), "Description"});
  EXPECT_THAT(description.out, ::testing::Not(HasSubstr("\n  ")))
      << description.out;

  // Lintian takes the package: no error, and none of its hardening notes.
  // Whatever else it says is kept with the result.
  if (const std::string lintian = testkit::FindOnPath("lintian");
      !lintian.empty()) {
    LintianVerdict verdict = LintianOn(lintian, deb);
    ASSERT_EQ(verdict.failure, "");
    ::testing::Test::RecordProperty("lintian", verdict.All());
    std::vector<std::string> hardening;
    for (const auto* list : {&verdict.warnings, &verdict.notes})
      for (const std::string& tag : *list)
        if (tag.find(": hardening-") != std::string::npos) hardening.push_back(tag);
    EXPECT_THAT(verdict.errors, ::testing::IsEmpty())
        << "lintian said:\n" << verdict.All();
    EXPECT_THAT(hardening, ::testing::IsEmpty())
        << "lintian said:\n" << verdict.All();
  } else {
    ::testing::Test::RecordProperty("lintian", "not installed");
  }

  InstalledPackage installed;
  ASSERT_EQ(Shell("dpkg -i '" + deb.string() + "'"), 0);
  ToolResult help = RunTool({"/usr/bin/listdoor", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: listdoor"));

  const fs::path door = fs::path(scratch.path()) / "door";
  ASSERT_NO_FATAL_FAILURE(SetUpDoorWith("/usr/bin", door));

  ASSERT_NO_FATAL_FAILURE(
      VisitWith("/usr/bin/listdoor", door, fs::path(scratch.path()) / "node"));
}

}  // namespace
