/*
 * Starts the door under the preloaded shim on two pseudo-terminals and gathers what a test
 * compares: screens, file contents and the shim's log. A DoorPlace comes first, because a FaultRun
 * takes its directories from it and puts the COM1 link and the log there. WaitToSee feeds both
 * terminals into their screens, and WalkTogether calls it after typing the keys of each step. Log
 * turns the shim's tab-separated lines into records, and ReleasedTheLine judges the run by the
 * order of those records.
 */
#include "tests/faults/fault_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace faults {

namespace {

namespace fs = testkit::fs;

constexpr int kEntries = 15;

// The sanitizers of a sanitized door would refuse a library preloaded in
// front of their runtime.
std::string SanitizerOptions() {
  std::string options = "verify_asan_link_order=0";
  // Options already given go in front, since the sanitizer lets a later setting win: "a=1" becomes
  // "a=1:verify_asan_link_order=0".
  if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given)
    options = std::string(given) + ":" + options;
  return "ASAN_OPTIONS=" + options;
}

}  // namespace

// --- DoorPlace ---

DoorPlace::DoorPlace(const std::string& doorName)
    : folders_(LISTDOOR_PATH, doorName) {
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door());
  folders_.WriteDropFiles("DORINFO1.DEF");
  // Read from the scratch copy, so the door files must have been copied by now.
  layout_ = e2e::ReadLayout(door() / "TAV!LIST.CTL");
}

std::string DoorPlace::DosListName() const {
  std::string dos;
  // relative_path drops the root, so each part gets exactly one backslash: /tmp/x/door becomes
  // \tmp\x\door\BBS.DAT. canonical resolves links and throws if the directory is missing.
  for (const auto& part : fs::canonical(door()).relative_path()) {
    dos += '\\';
    dos += part.string();
  }
  dos += '\\';
  return dos + "BBS.DAT";
}

std::string DoorPlace::ListFiles() const {
  // The first fragment matches anywhere in a name, so it covers BBS.DAT.something too. The "$"
  // ties the second to the end of a name, which leaves out other files in the directory.
  return "BBS.DAT|" + door().string() + "/$";
}

std::vector<std::string> DoorPlace::NewCopies() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(door())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("BBS.DAT.", 0) == 0) names.push_back(name);
  }
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

void DoorPlace::WriteList(std::string_view bytes, mode_t mode) const {
  folders_.WriteFile(List(), bytes);
  // A separate chmod gives the exact mode, whatever the umask or the mode of a file already there.
  if (chmod(List().c_str(), mode) != 0)
    throw std::runtime_error("cannot chmod " + List().string());
}

// --- FaultRun ---

FaultRun::FaultRun(DoorPlace& place, const Faults& faults,
                   const std::vector<std::string>& wrapper, uid_t callerOwner)
    : consoleScreen_("console", console_), callerScreen_("caller", caller_) {
  // Shared by all runs in the process: the shim appends to its log, so two runs in one place would
  // otherwise mix their lines.
  static int runs = 0;
  log_ = place.folders().node() / ("calls-" + std::to_string(++runs) + ".log");
  path line = place.door() / "COM1";
  std::error_code ignored;
  // An earlier run in the same place leaves its link behind, and create_symlink throws when the
  // name exists.
  fs::remove(line, ignored);
  fs::create_symlink(caller_.slavePath(), line);
  if (callerOwner != 0 &&
      chown(caller_.slavePath().c_str(), callerOwner, static_cast<gid_t>(-1)) != 0)
    throw std::runtime_error("cannot hand the caller's terminal over");

  // env takes assignments up to the first word without "=", so the settings must precede the
  // wrapper and the program. The wrapper inherits them as well.
  std::vector<std::string> command{
      "/usr/bin/env", std::string("LD_PRELOAD=") + FAULT_SHIM_PATH,
      SanitizerOptions(), "FAULT_LOG=" + log_.string()};
  command.insert(command.end(), faults.begin(), faults.end());
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  command.push_back(place.folders().program().string());
  command.push_back("1");
  door_ = std::make_unique<Process>(command, place.folders().node(), console_);
}

bool FaultRun::WaitToSee(const Sight& sight, std::string* differences,
                         Millis patience) {
  std::vector<Pty*> ptys{&console_, &caller_};
  auto seen = [&] {
    consoleScreen_.CatchUp();
    callerScreen_.CatchUp();
    *differences = sight(consoleScreen_.screen);
    return differences->empty();
  };
  // The caller's terminal is read too, or a door blocked on its full buffer would never draw the
  // console. Short slices let the end of the door be noticed soon.
  auto read = [&](int left) {
    if (console_.ended()) return false;
    testkit::ReadAny(ptys, std::min(left, 100));
    return true;
  };
  if (testkit::PumpUntil(seen, patience, read)) return true;
  *differences =
      "The console shows\n" + consoleScreen_.screen.Picture() + *differences;
  return false;
}

std::optional<Ending> FaultRun::End(Millis patience) {
  return door_->WaitForEnd({&console_, &caller_}, patience);
}

std::vector<LoggedCall> FaultRun::Log() const {
  std::vector<LoggedCall> calls;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    // A line with an empty name ends in a tab and splits into four fields; this adds the fifth.
    fields.resize(5);
    LoggedCall call;
    call.number = fields[0] == "-" ? 0 : std::stol(fields[0]);
    call.kind = fields[1];
    call.result = fields[2];
    call.detail = fields[3];
    call.name = fields[4];
    calls.push_back(call);
  }
  return calls;
}

bool FaultRun::ReleasedTheLine() const {
  // Whatever way the run ends, the line is closed as the program goes away,
  // after the console's last write; a door that releases the port closes
  // it before that.
  std::vector<LoggedCall> calls = Log();
  // Without a console write this stays 0, and no index is below 0, so the answer is false.
  std::size_t lastConsoleWrite = 0;
  std::optional<std::size_t> lineClosed;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const LoggedCall& call = calls[i];
    std::string_view name = call.name;
    // The space after "fd=1" keeps out descriptors such as 10. A close at index 40 with the last
    // console write at 55 counts as released; the reverse does not.
    if (call.kind == "write" && call.detail.rfind("fd=1 ", 0) == 0)
      lastConsoleWrite = i;
    if (call.kind == "close" && !lineClosed && name.size() >= 5 &&
        name.substr(name.size() - 5) == "/COM1")
      lineClosed = i;
  }
  return lineClosed && *lineClosed < lastConsoleWrite;
}

// --- visits ---

std::vector<Step> AddBoardSteps(const Layout& layout,
                                const std::vector<Board>& before,
                                const Board& added) {
  std::vector<Step> steps;
  steps.push_back(
      {"", e2e::MenuScreen(layout, before, e2e::kQuitItem), "the menu"});
  std::vector<e2e::FormField> fields = e2e::FormFields(layout, added);
  // The form as it opens: the first field with nothing typed in it.
  e2e::FormField empty = fields.front();
  empty.text.clear();
  steps.push_back(
      {"\x1b[C\x1b[C\r", e2e::AddForm(layout, {}, empty), "the add form"});
  std::vector<e2e::FormField> accepted;
  for (const e2e::FormField& field : fields) {
    // The Enter that accepts a field travels with the next field's text, so each sight shows a
    // field still being typed. Two fields A and B send "A", "\rB" and, in the last step, "\r".
    std::string keys = accepted.empty() ? "" : "\r";
    steps.push_back({keys + field.text, e2e::AddForm(layout, accepted, field),
                     std::string("the ") + field.name + " typed"});
    accepted.push_back(field);
  }
  steps.push_back(
      {"\r",
       e2e::MenuScreen(layout, AfterAdding(before, added), e2e::kQuitItem),
       "the list with the new board"});
  return steps;
}

void WalkTogether(const std::vector<Visit*>& visits) {
  std::size_t longest = 0;
  for (const Visit* visit : visits)
    longest = std::max(longest, visit->steps.size());
  for (std::size_t step = 0; step < longest; ++step) {
    // A visit that misses step 2 keeps seen at 2 and so drops out from step 3 on, which leaves
    // missing at its first failure. A run that has already ended is passed over with missing
    // unchanged.
    std::vector<Visit*> going;
    for (Visit* visit : visits)
      if (visit->seen == step && step < visit->steps.size() &&
          !visit->run->Ended())
        going.push_back(visit);
    // All visits type before any is waited for, so that their doors work at the same time.
    for (Visit* visit : going) visit->run->Type(visit->steps[step].keys);
    for (Visit* visit : going) {
      std::string differences;
      if (visit->run->WaitToSee(visit->steps[step].sight, &differences))
        ++visit->seen;
      else
        visit->missing =
            visit->steps[step].what + " did not show.\n" + differences;
    }
  }
}

std::vector<Board> BoardsIn(const path& listFile) {
  std::vector<Board> boards;
  for (int entry = 1; entry <= kEntries; ++entry)
    boards.push_back(e2e::ReadBoard(listFile, entry));
  return boards;
}

std::vector<Board> AfterAdding(std::vector<Board> boards, const Board& added) {
  // The list must not be empty. Fifteen boards stay fifteen: 1 to 15 become 2 to 15 and the added
  // one.
  boards.erase(boards.begin());
  boards.push_back(added);
  return boards;
}

std::optional<std::string> FileBytes(const path& file) {
  std::error_code missing;
  // A failed lookup also counts as no file, because the error code form does not throw.
  if (!fs::exists(file, missing)) return std::nullopt;
  return testkit::ReadFile(file);
}

mode_t ModeOf(const path& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return 0;
  // Drops the file type and keeps the permission and special bits: 0100644 gives 0644. A result of
  // 0 can also mean that stat failed.
  return info.st_mode & 07777;
}

}  // namespace faults
