#include "bench/figures.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/arrivals.h"
#include "bench/door_bytes.h"
#include "bench/socket_caller.h"
#include "platform/cp437.h"
#include "testkit/built_door_run.h"
#include "testkit/call_trace.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"

namespace bench {

namespace {

using testkit::DoorFolders;
using testkit::Process;
using testkit::Pty;
using Seconds = std::chrono::duration<double>;

// --- what runs ---

// The door under test: the built one, or the one LISTDOOR_BENCH_DOOR names
// (to compare two builds on the same machine).
fs::path DoorProgram() {
  // A variable set to nothing counts as not set and falls back to the built door.
  const char* chosen = std::getenv("LISTDOOR_BENCH_DOOR");
  return chosen != nullptr && *chosen != '\0' ? fs::path(chosen)
                                              : fs::path(LISTDOOR_PATH);
}
// Set during static initialization, so the environment variable must be in place before the
// program starts.
const fs::path kDoorProgram = DoorProgram();
const fs::path kShippedDoorDir = LISTDOOR_DOOR_DIR;
const fs::path kCreditsSource = LISTDOOR_CREDITS_SOURCE;
const fs::path kEchoProgram = BENCH_ECHO_PATH;
const fs::path kBusyPollProgram = BENCH_BUSY_POLL_PATH;
const fs::path kWriteOnceProgram = BENCH_WRITE_ONCE_PATH;
const fs::path kPeakMemoryProgram = BENCH_PEAK_MEMORY_PATH;
const fs::path kSocketEchoProgram = BENCH_SOCKET_ECHO_PATH;

// Keys as the caller's terminal sends them.
constexpr std::string_view kCursorRight = "\x1b[C";
constexpr std::string_view kCursorDown = "\x1b[B";
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEscape = "\x1b";

// Far above what a healthy run needs; only a broken run waits this long.
constexpr Millis kPatience{5000};
// The exit sequence wipes (up to 120 retraces) and fades (140 retraces).
constexpr Millis kExitPatience{10000};
// Typing 64 KiB with every system call traced takes a few seconds.
constexpr Millis kTracedPatience{120000};

// --- rounds ---

// Every timed figure that compares the door with its reference runs in
// rounds: in each round the two take turns, and the round gives one ratio
// (or difference) of the two. A slow moment of the machine weighs on one
// round, on both sides alike, and the verdict takes the median round.
constexpr int kRounds = 9;
constexpr int kKeysPerRound = 200;
constexpr int kStartsPerRound = 6;

// --- targets ---

constexpr double kIdleCpuTarget = 0.0005;  // CPU seconds per second
constexpr double kIdleWakeupTarget = 20;   // per second
constexpr Millis kIdleSpan{10000};
// A caller types far slower than the door answers: the next key comes once
// the door has gone back to waiting.
constexpr std::chrono::microseconds kKeyGap{1000};
constexpr double kMedianLatencyRatio = 1.1;
constexpr double kUtf8MedianLatencyRatio = 1.3;
constexpr double kSlowLatencyRatio = 1.5;
constexpr double kStartUpExtraMs = 1.0;
constexpr std::size_t kScreenSize = 64 * 1024;
constexpr double kCatRateShare = 1.0 / 100;
// The door's typing of a screen on a socket, from its first byte, beside
// cat's whole run into a socket.
constexpr double kSocketTypingShare = 0.7;
// 100 times a 115200-baud line, ten bits a byte.
constexpr double kLeastRate = 100 * 115200.0 / 10;
constexpr double kMostCallsPerByte = 1.2;
// With --utf8 beside without: at least half the rate.
constexpr double kUtf8RateShare = 0.5;
// Two fades of five steps each, of 5, 5, 50, 5 and 5 retraces.
constexpr int kFadeRetraces = 2 * (5 + 5 + 50 + 5 + 5);
constexpr int kRetracesPerSecond = 70;
constexpr double kFadeTolerance = 0.01;
constexpr long kMostPeakKiB = 4 * 1024;
// Counted under strace: one wait, one read and the answer's writes; and
// the start, the dynamic loader's calls included.
constexpr std::size_t kMostCallsPerKey = 5;
constexpr std::size_t kMostCallsBeforeScreen = 100;
// An odd number, so that the median is one key's count.
constexpr int kCountedKeys = 21;

// --- small helpers ---

std::string Fixed(double value, int decimals) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(decimals);
  out << value;
  return out.str();
}

// With its sign always shown: "+0.42", "-0.05".
std::string Signed(double value, int decimals) {
  // Fixed writes the minus itself, so a sign is added for zero and above only.
  return (value < 0 ? "" : "+") + Fixed(value, decimals);
}

double Micros(Moment from, Moment to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// The value at the given fraction of the sorted samples (nearest rank).
double Percentile(std::vector<double> samples, double fraction) {
  // Without samples the index below would point outside the vector.
  if (samples.empty()) throw std::runtime_error("no samples");
  std::sort(samples.begin(), samples.end());
  // Five samples at 0.5 give ceil(2.5) = 3, the third smallest, at index 2. The lower bound of 1
  // covers a fraction of 0. Sorting works on the function's own copy, so the caller's samples keep
  // their order.
  auto rank = static_cast<std::size_t>(
      std::ceil(fraction * static_cast<double>(samples.size())));
  return samples[std::max<std::size_t>(rank, 1) - 1];
}

// The comparisons of the rounds of one figure.
struct Rounds {
  std::vector<double> values;

  void Add(double value) { values.push_back(value); }
  double Median() const { return Percentile(values, 0.5); }
  double Lowest() const {
    return *std::min_element(values.begin(), values.end());
  }
  double Highest() const {
    return *std::max_element(values.begin(), values.end());
  }
  // "rounds 1.05x to 1.20x": the spread, each end shown as the median is.
  std::string Spread(const std::function<std::string(double)>& shown) const {
    return "rounds " + shown(Lowest()) + " to " + shown(Highest());
  }
};

// kRounds rounds of two rates measured in turn, the first then the second;
// each round's ratio of the first to the second.
struct RatesInTurn {
  Rounds first, second, ratios;
};
RatesInTurn TakeTurnsAtRates(const std::function<double()>& first,
                             const std::function<double()>& second) {
  RatesInTurn rates;
  for (int round = 0; round < kRounds; ++round) {
    rates.first.Add(first());
    rates.second.Add(second());
    rates.ratios.Add(rates.first.values.back() / rates.second.values.back());
  }
  return rates;
}

// "1/3": a share of the reference's rate.
std::string Share(double share) { return "1/" + Fixed(1 / share, 0); }

// A terminal that passes bytes unchanged, as the door makes its own.
void MakeRaw(Pty& pty) {
  // Starts from the terminal's present settings, since cfmakeraw changes some flags and leaves the
  // rest. Unless raw, the line discipline could echo input or turn a newline into two bytes, and
  // comparisons byte for byte would fail.
  termios settings = pty.Settings();
  cfmakeraw(&settings);
  pty.SetSettings(settings);
}

// Goes to standard error, and std::endl flushes it, so the note shows before the long measurement
// that follows it.
void Note(const std::string& what) { std::cerr << what << std::endl; }

// The shipped files beside the binary, no BBS.DAT (the first visit makes
// it).
void CopyShippedFiles(const DoorFolders& folders) {
  testkit::CopyDoorFiles(kShippedDoorDir, folders.door());
}

// A scratch door directory with the door under test.
std::unique_ptr<testkit::BuiltDoorRun> ScratchDoor() {
  // The files are in place before the run is handed out, because callers read the control file
  // from the scratch folder before they start the door.
  auto run = std::make_unique<testkit::BuiltDoorRun>(kDoorProgram);
  CopyShippedFiles(run->folders);
  return run;
}

void WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void ExpectSpan(const Arrivals& arrivals, std::string_view expected,
                const std::string& what) {
  // The span reaches back to the end of the wait before, so extra bytes ahead of the awaited ones
  // are caught too, not just a wrong ending. Surplus bytes after them would show up in the next
  // span.
  if (arrivals.Span() != expected)
    throw std::runtime_error(what + " sent other bytes than expected");
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Reads until the stream ends instead of asking for the size first: files under /proc report a
  // size of 0 although they have content.
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// --- 1. idle ---

struct TaskSample {
  Moment at;
  long long runNs = 0;     // time on a CPU, from the scheduler
  long long switches = 0;  // voluntary and involuntary context switches
};

// The sums over every thread of the process.
TaskSample SampleTask(pid_t pid) {
  // Linux keeps one directory per thread here; the process's own figures would leave out the work
  // of further threads.
  fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  TaskSample sample;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks)) {
    // The first number in schedstat is the time spent on a CPU, in nanoseconds; the rest of the
    // line is not needed.
    std::istringstream schedstat(ReadWhole(task.path() / "schedstat"));
    long long runNs = 0;
    if (!(schedstat >> runNs))
      throw std::runtime_error("no run time in " + task.path().string());
    sample.runNs += runNs;
    std::istringstream status(ReadWhole(task.path() / "status"));
    std::string line;
    int found = 0;
    while (std::getline(status, line)) {
      for (std::string_view name :
           {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        // Compares at the start of the line, because the first name is also the end of the second:
        // a search anywhere in the line would count the nonvoluntary switches twice.
        if (line.compare(0, name.size(), name) == 0) {
          sample.switches += std::stoll(line.substr(name.size()));
          ++found;
        }
      }
    }
    // Both counters must have been seen for this thread; otherwise the sum would be too low and
    // the idle figure too good.
    if (found != 2)
      throw std::runtime_error("no context switches in " +
                               task.path().string());
  }
  // Stamped after the counters are read, in both samples, so the time between two samples matches
  // the time between their readings.
  sample.at = SteadyClock::now();
  return sample;
}

struct IdleUse {
  double cpuPerSecond;
  double wakeupsPerSecond;
};

// The program's use while its output is read meanwhile.
IdleUse MeasureIdle(pid_t pid, Arrivals& terminals) {
  TaskSample before = SampleTask(pid);
  terminals.ReadFor(kIdleSpan);
  TaskSample after = SampleTask(pid);
  double seconds = Seconds(after.at - before.at).count();
  return {static_cast<double>(after.runNs - before.runNs) / 1e9 / seconds,
          static_cast<double>(after.switches - before.switches) / seconds};
}

// The two rows of an idle figure: the door's use beside the polling
// loop's.
std::vector<Row> IdleRows(const std::string& figure, const IdleUse& door,
                          const IdleUse& loop) {
  return {
      {figure + ": CPU time", Fixed(door.cpuPerSecond, 6) + " CPU-s/s",
       "polling loop: " + Fixed(loop.cpuPerSecond, 3) + " CPU-s/s",
       "at most " + Fixed(kIdleCpuTarget, 4) + " CPU-s/s",
       door.cpuPerSecond <= kIdleCpuTarget},
      {figure + ": wake-ups", Fixed(door.wakeupsPerSecond, 1) + " /s",
       "polling loop: " + Fixed(loop.wakeupsPerSecond, 1) + " /s",
       "at most " + Fixed(kIdleWakeupTarget, 0) + " /s",
       door.wakeupsPerSecond <= kIdleWakeupTarget},
  };
}

// --- 3. start-up ---

struct Started {
  double ms;
  std::string bytes;  // everything the terminal got, through the awaited end
};

// One start of the door in a remote run with fresh terminals; timed from
// just before the program is started to the read that brought the last
// byte of the first screen.
// COM1 in the door directory, made anew as a link to the caller's
// terminal.
void LinkCom1(const DoorFolders& folders, const Pty& caller) {
  fs::path link = folders.door() / "COM1";
  fs::remove(link);
  fs::create_symlink(caller.slavePath(), link);
}

Started StartDoorOnce(const DoorFolders& folders, std::string_view end) {
  Pty console;
  Pty caller;
  LinkCom1(folders, caller);
  Arrivals screen(caller, {&console});
  Moment start = SteadyClock::now();
  Process door({folders.program().string(), "1"}, folders.node(), console);
  Moment shown = screen.Await(end, kPatience);
  return {Micros(start, shown) / 1000, caller.output()};
}

Started StartReferenceOnce(const DoorFolders& folders, const fs::path& bytes,
                           std::string_view end) {
  Pty terminal;
  // The reference's output is compared byte for byte with the door's screen, so the terminal must
  // not change it.
  MakeRaw(terminal);
  Arrivals screen(terminal);
  // Taken just before the process is made, as for the door, so both times include creating the
  // process and loading the program.
  Moment start = SteadyClock::now();
  Process reference({kWriteOnceProgram.string(), bytes.string()},
                    folders.node(), terminal);
  Moment shown = screen.Await(end, kPatience);
  return {Micros(start, shown) / 1000, terminal.output()};
}

// A door directory for starts of node 1's remote run: the shipped files and
// the drop files. The first start makes BBS.DAT and shows the bytes every
// later start sends, kept in a file for the one-write program.
struct StartPlace {
  StartPlace() : folders(kDoorProgram) {
    CopyShippedFiles(folders);
    folders.WriteDropFiles("DORINFO1.DEF");
    end = DoorBytes(folders.door(), kCreditsSource).MenuReady();
    screen = StartDoorOnce(folders, end).bytes;
    screenFile = folders.node() / "first-screen";
    folders.WriteFile(screenFile, screen);
  }

  DoorFolders folders;
  std::string end;  // the last bytes of the first screen
  std::string screen;
  fs::path screenFile;
};

// --- 4 and 5. a screen file ---

// 64 KiB of coloured block art in rows of 80 cells, with a head and a tail
// found nowhere else, and no 1Ah byte, so that the door types all of it.
struct BenchScreen {
  std::string head = "\x1b[0;1;36mlistdoor output screen, head\r\n";
  std::string tail = "\x1b[0m listdoor output screen, tail";
  std::string bytes;
};

BenchScreen MakeBenchScreen() {
  BenchScreen screen;
  constexpr unsigned char kShades[] = {0xB0, 0xB1, 0xB2, 0xDB};
  constexpr int kCells = 79;
  std::string& bytes = screen.bytes;
  bytes = screen.head;
  // The tail's 33 bytes are set aside first, which leaves 65503 bytes for head and rows.
  std::size_t body = kScreenSize - screen.tail.size();
  for (int row = 0; bytes.size() < body; ++row) {
    // Colours run from 31 to 37 and then start over; 30, black, does not occur.
    std::string line = "\x1b[0;3" + std::to_string(1 + row % 7) + "m";
    for (int cell = 0; cell < kCells; ++cell)
      line += static_cast<char>(kShades[(row + cell) % 4]);
    // A row is 88 bytes: 7 for the colour sequence, 79 cells and the line end.
    line += "\r\n";
    bytes += line;
  }
  // The loop ends at or past the wanted length, so this cuts: the 39-byte head and 744 rows make
  // 65511 bytes, and the last 8 go. The tail then ends at exactly 65536.
  bytes.resize(body, static_cast<char>(kShades[0]));
  bytes += screen.tail;
  // The rates and calls per byte divide by kScreenSize, so another length would falsify them
  // without a sign. A 1Ah byte would end the typing early.
  if (bytes.size() != kScreenSize || bytes.find('\x1a') != std::string::npos)
    throw std::runtime_error("the bench screen came out wrong");
  return screen;
}

// The door in bulletin mode with the bench screen as its bulletin.
std::unique_ptr<testkit::BuiltDoorRun> BulletinDoor(const BenchScreen& screen) {
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  fs::remove(run->folders.door() / "TAV!LIST.ANS");
  run->folders.WriteFile(run->folders.door() / "TAV!LIST.ANS", screen.bytes);
  return run;
}

// The system calls a trace shows from the open of the file through its
// close, both counted.
long CallsWhileTyped(const fs::path& trace, std::string_view fileName) {
  std::ifstream in(trace);
  if (!in) throw std::runtime_error("no trace in " + trace.string());
  std::string line;
  // Empty until the file's open has been found; from then on it holds the text that ends the
  // count. The loop below has these two states.
  std::string closing;
  long calls = 0;
  while (std::getline(in, line)) {
    // Under -f every line starts with the process id.
    std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) continue;
    std::string_view call = std::string_view(line).substr(start);
    // Signals, exits and the second halves of interrupted calls are no
    // calls of their own.
    if (call.empty() || call[0] < 'a' || call[0] > 'z' ||
        call.find('(') == std::string_view::npos)
      continue;
    if (closing.empty()) {
      // The quote after the name makes it the end of the path argument, so a longer name that
      // merely begins the same does not match. Testing for the prefix "open" takes in openat as
      // well.
      if (call.rfind("open", 0) != 0 ||
          call.find(std::string(fileName) + "\"") == std::string_view::npos)
        continue;
      // Takes the last equals sign, as the arguments before it may hold one. A line without a
      // result is passed over.
      std::size_t equals = call.rfind(" = ");
      if (equals == std::string_view::npos) continue;
      std::string result(call.substr(equals + 3));
      // A result such as -1 is a failed open; the search goes on for one that worked.
      if (result.empty() || result[0] == '-') continue;
      // An open that returned 5 gives "close(5)". std::stoi stops at the first character that is
      // no digit, so text after the number does no harm.
      closing = "close(" + std::to_string(std::stoi(result)) + ")";
      calls = 1;
      continue;
    }
    ++calls;
    // The closing bracket belongs to the match: without it, close(51) would end the count for
    // descriptor 5. The close has been counted by now, as promised.
    if (call.rfind(closing, 0) == 0) return calls;
  }
  throw std::runtime_error("the trace " + trace.string() +
                           " shows no open and close of " +
                           std::string(fileName));
}

// --- 7. a whole visit ---

// The nine fields of the board the visit adds, in the form's order; the
// name comes first.
const std::vector<std::string> kNewBoard = {
    "Bench Board", "555-0100",         "Bench Sysop",
    "00:00-24:00", "1 GB",             "benchmarks",
    "pseudo-terminals", "peak memory", "whole visit"};

// The name of entry 15 of a list file: the first array of the record holds
// the names, fifteen slots of a length byte and twenty characters.
std::string LastBoardName(const fs::path& listFile) {
  constexpr std::size_t kNameSlot = 21;
  constexpr std::size_t kLastEntry = 14;
  std::string record = ReadWhole(listFile);
  // Entry 15 has index 14 and starts at byte 21 * 14 = 294, so the file must have at least 315
  // bytes.
  std::size_t slot = kNameSlot * kLastEntry;
  if (record.size() < slot + kNameSlot)
    throw std::runtime_error(listFile.string() + " is too short");
  auto length = static_cast<unsigned char>(record[slot]);
  // The length byte can say up to 255, but a slot has room for 20 characters; the smaller number
  // keeps the text within the slot.
  return record.substr(slot + 1, std::min<std::size_t>(length, kNameSlot - 1));
}

// Menu, browse (two moves, a board's details, back, Escape), an add with
// all nine fields, quit.
void WholeVisit(testkit::BuiltDoorRun& run, const DoorBytes& bytes) {
  Pty& caller = *run.caller;
  Arrivals screen(caller, {&run.console});
  // Sends keys and returns once the given bytes have come. Each wait searches on from the end of
  // the one before, so a string that is drawn again and again, such as Park, matches its next
  // occurrence and not an old one.
  auto press = [&](std::string_view keys, std::string_view then) {
    caller.Type(keys);
    screen.Await(then, kPatience);
  };
  screen.Await(bytes.MenuReady(), kPatience);
  press(kCursorRight, bytes.Move(kQuitItem, kBrowseItem));
  press(std::string(kEnter) + std::string(kCursorDown), DoorBytes::Park());
  press(kCursorDown, DoorBytes::Park());
  // Waits for the header and then for the parked cursor, so the next key goes out when the drawing
  // step is over and not in the middle of it.
  press(kEnter, bytes.viewHeader());
  screen.Await(DoorBytes::Park(), kPatience);
  press("x", bytes.Item(kAddItem, false));
  screen.Await(DoorBytes::Park(), kPatience);
  // The menu comes back with the quit item highlighted, so two moves to the right lead to the add
  // item.
  press(kEscape, bytes.MenuReady());
  press(kCursorRight, bytes.Move(kQuitItem, kBrowseItem));
  press(kCursorRight, bytes.Move(kBrowseItem, kAddItem));
  press(kEnter, bytes.addHeader());
  std::string typed;
  // Each field ends with the Enter that confirms it. The nine go out in one write, and the door
  // takes them from its input as it gets to them.
  for (const std::string& field : kNewBoard) typed += field + "\r";
  caller.Type(typed);
  // Waits for the menu after the add, again with quit highlighted, so that the Enter below quits.
  // The longer patience covers nine fields being worked through in one wait.
  screen.Await(bytes.MenuReady(), kExitPatience);
  caller.Type(kEnter);
}

struct PeakReport {
  long kib = 0;
  std::string ending;
};

PeakReport ReadPeakReport(const fs::path& report) {
  std::istringstream words(ReadWhole(report));
  PeakReport peak;
  std::string how, code;
  // The report holds three words, for example "3120 exit 0": the peak in KiB, then how the program
  // ended and with what number. The last two are joined again to "exit 0" for the caller to
  // compare.
  if (!(words >> peak.kib >> how >> code))
    throw std::runtime_error("no peak memory in " + report.string());
  peak.ending = how + " " + code;
  return peak;
}

}  // namespace

std::vector<Row> IdleFigure() {
  Note("idle: the door at its menu for 10 s, then the polling loop");
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  DoorBytes bytes(run->folders.door(), kCreditsSource);
  run->StartRemote();
  Arrivals door(*run->caller, {&run->console});
  door.Await(bytes.MenuReady(), kPatience);
  IdleUse doorUse = MeasureIdle(run->door->pid(), door);

  Pty terminal;
  MakeRaw(terminal);
  Process loop({kBusyPollProgram.string()}, run->folders.node(), terminal);
  Arrivals loopOutput(terminal);
  loopOutput.Await("+", kPatience);
  IdleUse loopUse = MeasureIdle(loop.pid(), loopOutput);
  return IdleRows("1. Idle at the menu", doorUse, loopUse);
}

namespace {

// What the caller's terminal gets for the door's bytes: as they are, or
// with --utf8=line in UTF-8.
std::string OnTheLine(const std::string& bytes, bool utf8) {
  // Without the option the bytes pass through unchanged, so callers can use one expected string
  // for both modes.
  if (!utf8) return bytes;
  std::string out;
  for (char c : bytes) out += platform::Utf8FormOf(static_cast<std::uint8_t>(c));
  return out;
}

struct KeyTimes {
  std::vector<double> doorMicros, echoMicros;
};

// One side of the keys' comparison: how a key reaches the program, and
// where its answer comes.
struct KeySide {
  std::function<void(std::string_view)> type;
  Arrivals& answers;
};

// kRounds rounds of kKeysPerRound cursor keys, the door at its menu and
// the echo program taking turns key by key, so that whatever else the
// machine does meanwhile weighs on both alike. Each key moves the menu's
// highlight: the door's caller gets the move as OnTheLine makes it (utf8),
// the console as the door sends it, read outside the timing.
std::vector<KeyTimes> TakeTurnsAtKeys(const DoorBytes& bytes, bool utf8,
                                      const KeySide& door,
                                      Arrivals& doorConsole,
                                      const KeySide& echo,
                                      const std::string& echoName) {
  std::vector<KeyTimes> rounds(kRounds);
  MenuItem item = kQuitItem;
  for (KeyTimes& round : rounds) {
    for (int key = 0; key < kKeysPerRound; ++key) {
      auto next = static_cast<MenuItem>(item % 3 + 1);
      std::string expected = bytes.Move(item, next);
      std::string sentOnLine = OnTheLine(expected, utf8);
      std::this_thread::sleep_for(kKeyGap);
      Moment sent = SteadyClock::now();
      door.type(kCursorRight);
      Moment redrawn = door.answers.Await(sentOnLine, kPatience);
      ExpectSpan(door.answers, sentOnLine, "a move of the menu highlight");
      round.doorMicros.push_back(Micros(sent, redrawn));
      doorConsole.Await(expected, kPatience);
      item = next;

      std::this_thread::sleep_for(kKeyGap);
      sent = SteadyClock::now();
      echo.type(kCursorRight);
      Moment back = echo.answers.Await(kCursorRight, kPatience);
      ExpectSpan(echo.answers, kCursorRight, echoName);
      round.echoMicros.push_back(Micros(sent, back));
    }
  }
  return rounds;
}

// kRounds rounds of kKeysPerRound cursor keys to the door (with
// --utf8=line when asked) and to the echo program, taking turns key by key.
std::vector<KeyTimes> TimeKeys(bool utf8) {
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  DoorBytes bytes(run->folders.door(), kCreditsSource);
  if (utf8) run->options = {"--utf8=line"};
  run->StartRemote();
  Arrivals door(*run->caller);
  Arrivals doorConsole(run->console);
  door.Await(OnTheLine(bytes.MenuReady(), utf8), kPatience);

  Pty terminal;
  MakeRaw(terminal);
  Process echo({kEchoProgram.string()}, run->folders.node(), terminal);
  Arrivals echoed(terminal);

  return TakeTurnsAtKeys(
      bytes, utf8,
      {[&](std::string_view key) { run->caller->Type(key); }, door},
      doorConsole, {[&](std::string_view key) { terminal.Type(key); }, echoed},
      "the echo program");
}

// One percentile of the key latency over the rounds: the door's and the
// echo's (the median of the rounds' values), and the rounds' ratios.
struct Latency {
  double doorMicros = 0;
  double echoMicros = 0;
  Rounds ratios;
};

Latency CompareKeys(const std::vector<KeyTimes>& rounds, double fraction) {
  Latency latency;
  Rounds door, echo;
  for (const KeyTimes& round : rounds) {
    double doorValue = Percentile(round.doorMicros, fraction);
    double echoValue = Percentile(round.echoMicros, fraction);
    door.Add(doorValue);
    echo.Add(echoValue);
    latency.ratios.Add(doorValue / echoValue);
  }
  latency.doorMicros = door.Median();
  latency.echoMicros = echo.Median();
  return latency;
}

std::string Times(double ratio) { return Fixed(ratio, 2) + "x"; }

// The row of a key latency: the door beside the echo, the verdict on the
// median round's ratio.
Row LatencyRow(const std::string& figure, const Latency& latency,
               const std::string& echoName, double most) {
  return {figure,
          Fixed(latency.doorMicros, 1) + " µs (" +
              Times(latency.ratios.Median()) + "; " +
              latency.ratios.Spread(Times) + ")",
          echoName + ": " + Fixed(latency.echoMicros, 1) + " µs",
          "median round at most " + Fixed(most, 1) + "x the echo's",
          latency.ratios.Median() <= most};
}

}  // namespace

std::vector<Row> KeyLatencyFigure() {
  Note("keys: 9 rounds of 200 cursor-right keys each to the door and the "
       "echo program, taking turns");
  std::vector<KeyTimes> rounds = TimeKeys(false);
  return {
      LatencyRow("2. Key latency: median", CompareKeys(rounds, 0.5), "echo",
                 kMedianLatencyRatio),
      LatencyRow("2. Key latency: 99th percentile", CompareKeys(rounds, 0.99),
                 "echo", kSlowLatencyRatio),
  };
}

std::vector<Row> StartUpFigure() {
  Note("start-up: 9 rounds of 6 starts each of the door and of the one-write "
       "program, taking turns");
  const StartPlace place;
  const auto& [folders, end, screen, screenFile] = place;

  Rounds door, reference, extra;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> doorMs, referenceMs;
    for (int start = 0; start < kStartsPerRound; ++start) {
      Started started = StartDoorOnce(folders, end);
      if (started.bytes != screen)
        throw std::runtime_error("the door's first screen changed between runs");
      doorMs.push_back(started.ms);
      Started written = StartReferenceOnce(folders, screenFile, end);
      if (written.bytes != screen)
        throw std::runtime_error("the one-write program sent other bytes");
      referenceMs.push_back(written.ms);
    }
    door.Add(Percentile(doorMs, 0.5));
    reference.Add(Percentile(referenceMs, 0.5));
    extra.Add(door.values.back() - reference.values.back());
  }
  auto ms = [](double value) { return Signed(value, 2) + " ms"; };
  return {{"3. Start-up to the first screen (9 rounds of 6)",
           Fixed(door.Median(), 2) + " ms (" + ms(extra.Median()) + "; " +
               extra.Spread(ms) + ")",
           "one write of the same " + std::to_string(screen.size()) +
               " bytes: " + Fixed(reference.Median(), 2) + " ms",
           "median round at most " + Fixed(kStartUpExtraMs, 0) + " ms more",
           extra.Median() <= kStartUpExtraMs}};
}

// One typing of the bench screen to a remote caller in bulletin mode.
// The rate in bytes of the screen file, whatever the line makes of them.
double DoorTransferRate(const BenchScreen& screen, bool utf8 = false) {
  std::unique_ptr<testkit::BuiltDoorRun> run = BulletinDoor(screen);
  if (utf8) run->options = {"--utf8=line"};
  run->StartRemote("DORINFO1.DEF", {"/list"});
  // The console is read alongside, so the door cannot block on a full one while the caller's
  // transfer is timed.
  Transfer transfer = TimeTransfer(*run->caller, {&run->console}, screen.head,
                                   screen.tail, OnTheLine(screen.bytes, utf8).size(),
                                   kPatience);
  // Finding head and tail does not prove the middle; this looks for the complete screen as the
  // line should carry it.
  if (run->caller->output().find(OnTheLine(screen.bytes, utf8)) ==
      std::string::npos)
    throw std::runtime_error("the caller did not get the screen file whole");
  // The door is still running after the bulletin; the hang-up ends it before its folders go away
  // with the run.
  run->caller->HangUp();
  run->WaitForEnd(kPatience);
  return transfer.Rate(kScreenSize);
}

double CatTransferRate(const BenchScreen& screen, const fs::path& file,
                       const fs::path& directory) {
  Pty terminal;
  MakeRaw(terminal);
  std::string cat = testkit::FindOnPath("cat");
  // Tested before the process is started, so a missing program gives a clear message instead of a
  // wait that runs out.
  if (cat.empty()) throw std::runtime_error("no cat on PATH");
  Process reference({cat, file.string()}, directory, terminal);
  Transfer transfer = TimeTransfer(terminal, {}, screen.head, screen.tail,
                                   kScreenSize, kPatience);
  // Works because the terminal is raw: translated line ends would break the match with the file.
  if (terminal.output().find(screen.bytes) == std::string::npos)
    throw std::runtime_error("cat's terminal did not get the file whole");
  return transfer.Rate(kScreenSize);
}

std::vector<Row> OutputRateFigure() {
  Note("output: 9 rounds of a 64 KiB bulletin to the caller and cat of the "
       "same file, taking turns");
  BenchScreen screen = MakeBenchScreen();
  testkit::ScratchDir scratch("listdoor-bench");
  fs::path file = scratch / "screen.ans";
  WriteWhole(file, screen.bytes);
  auto [door, cat, shares] = TakeTurnsAtRates(
      [&] { return DoorTransferRate(screen); },
      [&] { return CatTransferRate(screen, file, scratch.path()); });
  return {{"4. Output rate of a 64 KiB screen file (9 rounds)",
           Fixed(door.Median() / 1e6, 2) + " MB/s (" + Share(shares.Median()) +
               " of cat; " + shares.Spread(Share) + ")",
           "cat: " + Fixed(cat.Median() / 1e6, 1) + " MB/s",
           "median round at least 1/100 of cat, and 1.152 MB/s",
           shares.Median() >= kCatRateShare && door.Median() >= kLeastRate}};
}

// The system calls per byte of the screen file while the door types it
// under strace (with --utf8=line when asked); the run is left for more.
double DoorCallsPerByte(const BenchScreen& screen, const std::string& strace,
                        bool utf8,
                        std::unique_ptr<testkit::BuiltDoorRun>& run) {
  // Given back through the reference parameter, so the scratch folders with the trace outlive this
  // function; SystemCallFigure puts cat's files there too.
  run = BulletinDoor(screen);
  if (utf8) run->options = {"--utf8=line"};
  fs::path doorTrace = run->folders.node() / "door.trace";
  // The last list goes in front of the door's command. With -f strace follows child processes, and
  // with -o it writes to a file, so the trace does not mix with the terminal output awaited below.
  run->StartRemote("DORINFO1.DEF", {"/list"},
                   {strace, "-f", "-o", doorTrace.string()});
  Arrivals caller(*run->caller, {&run->console});
  caller.Await(screen.tail, kTracedPatience);
  run->caller->HangUp();
  // The trace is read after strace has ended, when its file is complete.
  if (!run->WaitForEnd(kTracedPatience))
    throw std::runtime_error("the traced door did not end");
  // 6554 calls for the 65536 bytes would give 0.1 calls per byte.
  return static_cast<double>(CallsWhileTyped(doorTrace, "TAV!LIST.ANS")) /
         static_cast<double>(kScreenSize);
}

std::vector<Row> SystemCallFigure() {
  Note("system calls: the 64 KiB bulletin under strace, then cat under strace");
  std::string strace = testkit::FindOnPath("strace");
  if (strace.empty()) throw std::runtime_error("no strace on PATH");
  BenchScreen screen = MakeBenchScreen();
  std::unique_ptr<testkit::BuiltDoorRun> run;
  double doorCalls = DoorCallsPerByte(screen, strace, false, run);

  fs::path screenFile = run->folders.node() / "screen.ans";
  run->folders.WriteFile(screenFile, screen.bytes);
  fs::path catTrace = run->folders.node() / "cat.trace";
  Pty terminal;
  MakeRaw(terminal);
  // cat runs under the same strace options and is counted by the same function, so the two numbers
  // mean the same thing.
  Process reference({strace, "-f", "-o", catTrace.string(),
                     testkit::FindOnPath("cat"), screenFile.string()},
                    run->folders.node(), terminal);
  // Reads the terminal while waiting; a full one would block cat and it would not end.
  if (!reference.WaitForEnd({&terminal}, kTracedPatience))
    throw std::runtime_error("the traced cat did not end");
  double catCalls = static_cast<double>(CallsWhileTyped(catTrace, "screen.ans")) /
                    static_cast<double>(kScreenSize);

  return {{"5. System calls per byte of the screen file",
           Fixed(doorCalls, 4), "cat: " + Fixed(catCalls, 5),
           "at most " + Fixed(kMostCallsPerByte, 1),
           doorCalls <= kMostCallsPerByte}};
}

std::vector<Row> FadeFigure() {
  Note("fades: quit, and the two fades timed on the caller's terminal");
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  DoorBytes bytes(run->folders.door(), kCreditsSource);
  run->StartRemote();
  Arrivals caller(*run->caller, {&run->console});
  caller.Await(bytes.MenuReady(), kPatience);
  // The quit item is highlighted when the menu is ready, so Enter alone starts the exit sequence.
  run->caller->Type(kEnter);
  // The clock starts when the first fade's first step arrives, so the wipe before it does not
  // count. It stops at the blanks that end the second fade.
  Moment start = caller.Await(bytes.FirstFadeStart(), kExitPatience);
  Moment end = caller.Await(bytes.SecondFadeEnd(), kExitPatience);
  run->WaitForEnd(kPatience);
  double seconds = Seconds(end - start).count();
  // 140 retraces at 70 per second are 2 s.
  double exact = static_cast<double>(kFadeRetraces) / kRetracesPerSecond;
  // The distance counts in both directions: 1.98 s to 2.02 s pass, and 2.006 s shows as +0.30 %.
  // Fades that run too fast fail as well as slow ones.
  return {{"6. The two fades of the exit sequence",
           Fixed(seconds, 4) + " s (" +
               Signed(100 * (seconds - exact) / exact, 2) + " %)",
           std::to_string(kFadeRetraces) + " retraces at 70 Hz: " +
               Fixed(exact, 3) + " s",
           "within 1 %",
           std::abs(seconds - exact) <= kFadeTolerance * exact}};
}

std::vector<Row> MemoryFigure() {
  Note("memory: a whole visit (menu, browse, add, quit), then the echo program");
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  DoorBytes bytes(run->folders.door(), kCreditsSource);
  fs::path doorReport = run->folders.node() / "door.peak";
  // The measuring program comes first on the command line, then its report file, then the door,
  // which it runs.
  run->StartRemote("DORINFO1.DEF", {},
                   {kPeakMemoryProgram.string(), doorReport.string()});
  WholeVisit(*run, bytes);
  std::optional<testkit::Ending> ending = run->WaitForEnd(kExitPatience);
  // Tests the process that was started here, the measuring program. How the door itself ended
  // stands in the report and is tested below.
  if (!ending || !ending->exited || ending->code != 0)
    throw std::runtime_error("the visit did not end with exit code 0");
  // Shows that the visit did its work: the name typed first must be in the list file on disk. A
  // visit that went astray could otherwise report a low peak.
  if (LastBoardName(run->folders.door() / "BBS.DAT") != kNewBoard.front())
    throw std::runtime_error("the added board is not the last entry");
  PeakReport door = ReadPeakReport(doorReport);
  if (door.ending != "exit 0")
    throw std::runtime_error("the door's visit ended with " + door.ending);

  fs::path echoReport = run->folders.node() / "echo.peak";
  Pty terminal;
  MakeRaw(terminal);
  Process echo({kPeakMemoryProgram.string(), echoReport.string(),
                kEchoProgram.string()},
               run->folders.node(), terminal);
  Arrivals echoed(terminal);
  terminal.Type("x");
  // One byte there and back shows that the echo program has started and gone through its loop
  // before the terminal hangs up.
  echoed.Await("x", kPatience);
  terminal.HangUp();
  // The report is read after the measuring program has ended.
  if (!echo.WaitForEnd({&terminal}, kPatience))
    throw std::runtime_error("the echo program did not end");
  PeakReport reference = ReadPeakReport(echoReport);

  return {{"7. Peak resident memory of a whole visit",
           std::to_string(door.kib) + " KiB",
           "echo: " + std::to_string(reference.kib) + " KiB",
           "at most " + std::to_string(kMostPeakKiB) + " KiB",
           door.kib <= kMostPeakKiB}};
}

std::vector<Row> Utf8Figure() {
  Note("utf8: 9 rounds of the 64 KiB bulletin to the caller with "
       "--utf8=line and without, taking turns; the same under strace; 9 "
       "rounds of 200 keys with --utf8=line beside the echo program");
  BenchScreen screen = MakeBenchScreen();
  auto [utf8Rates, plainRates, ratios] =
      TakeTurnsAtRates([&] { return DoorTransferRate(screen, true); },
                       [&] { return DoorTransferRate(screen, false); });

  std::string strace = testkit::FindOnPath("strace");
  if (strace.empty()) throw std::runtime_error("no strace on PATH");
  std::unique_ptr<testkit::BuiltDoorRun> run;
  double utf8Calls = DoorCallsPerByte(screen, strace, true, run);
  double plainCalls = DoorCallsPerByte(screen, strace, false, run);
  run.reset();

  std::vector<KeyTimes> keys = TimeKeys(true);
  return {
      {"8. Output rate with --utf8 (9 rounds, bytes of the screen file)",
       Fixed(utf8Rates.Median() / 1e6, 2) + " MB/s (" +
           Times(ratios.Median()) + "; " + ratios.Spread(Times) + ")",
       "without --utf8: " + Fixed(plainRates.Median() / 1e6, 2) + " MB/s",
       "median round at least " + Fixed(kUtf8RateShare, 1) +
           "x the rate without",
       ratios.Median() >= kUtf8RateShare},
      {"8. System calls per byte of the screen file with --utf8",
       Fixed(utf8Calls, 4), "without --utf8: " + Fixed(plainCalls, 4),
       "at most " + Fixed(kMostCallsPerByte, 1), utf8Calls <= kMostCallsPerByte},
      LatencyRow("8. Key latency with --utf8: median", CompareKeys(keys, 0.5),
                 "echo", kUtf8MedianLatencyRatio),
  };
}


// --- 9 to 11. a caller on a socket ---

namespace {

// The door as a socket door: "listdoor --door32=door32.sys" in a scratch
// door directory, with the caller's socket from the host on descriptor
// kDoorSocket, as BBS packages start native doors.
struct SocketDoor {
  std::unique_ptr<testkit::BuiltDoorRun> run;
  SocketSession session;

  // Takes over a prepared run, either a plain scratch door or one with the bench bulletin, so
  // Start can serve both.
  explicit SocketDoor(std::unique_ptr<testkit::BuiltDoorRun> scratch)
      : run(std::move(scratch)) {}

  // more: arguments after the option; wrapper: a tracer that runs the door.
  void Start(const std::vector<std::string>& more = {},
             const std::vector<std::string>& wrapper = {}) {
    // The file must exist before the door starts, because the command line names it; the relative
    // name works as the door runs in the node folder.
    run->folders.WriteFile(run->folders.node() / "door32.sys",
                           Door32ForSocket());
    // A wrapper comes before the program, so it takes the door and its arguments as the command to
    // run.
    std::vector<std::string> command = wrapper;
    command.push_back(run->folders.program().string());
    command.push_back("--door32=door32.sys");
    command.insert(command.end(), more.begin(), more.end());
    // Set before the process is made, since the door gets its descriptors at its start.
    run->standard.handedOn = {{session.hostSocket(), kDoorSocket}};
    run->door = std::make_unique<Process>(command, run->folders.node(),
                                          run->console, run->standard);
  }

  // The caller hangs up; the door ends as at a lost carrier.
  bool End(Millis patience) {
    session.caller().HangUp();
    // Reads the console while waiting, so the door can finish writing to it. The result is false
    // when the door has not ended within the patience.
    return run->door->WaitForEnd({&run->console}, patience).has_value();
  }
};

// A reference program with the host's socket of a session as the
// descriptors given ({the socket, the number it gets}).
std::unique_ptr<Process> OnSocket(const std::vector<std::string>& command,
                                  const fs::path& directory, Pty& terminal,
                                  const SocketSession& session,
                                  std::vector<int> numbers) {
  testkit::StandardFiles standard;
  // Numbers up to 2 replace a standard stream; higher ones are handed on beside the three. {0, 1}
  // makes the socket both input and output, and {1} the output alone.
  for (int number : numbers) {
    if (number <= 2)
      standard.fd[number] = session.hostSocket();
    else
      standard.handedOn.push_back({session.hostSocket(), number});
  }
  return std::make_unique<Process>(command, directory, terminal, standard);
}

}  // namespace

std::vector<Row> SocketIdleFigure() {
  Note("socket-idle: the socket door at its menu for 10 s, then the polling "
       "loop on a socket");
  SocketDoor door(ScratchDoor());
  DoorBytes bytes(door.run->folders.door(), kCreditsSource);
  door.Start();
  Arrivals doorOutput(door.session.caller(), {&door.run->console});
  doorOutput.Await(bytes.MenuReady(), kPatience);
  IdleUse doorUse = MeasureIdle(door.run->door->pid(), doorOutput);

  SocketSession session;
  Pty terminal;
  std::unique_ptr<Process> loop =
      OnSocket({kBusyPollProgram.string()}, door.run->folders.node(), terminal,
               session, {0, 1});
  Arrivals loopOutput(session.caller(), {&terminal});
  loopOutput.Await("+", kPatience);
  IdleUse loopUse = MeasureIdle(loop->pid(), loopOutput);
  door.End(kPatience);
  return IdleRows("9. Idle at the menu on a socket", doorUse, loopUse);
}

std::vector<Row> SocketKeyLatencyFigure() {
  Note("socket-keys: 9 rounds of 200 cursor-right keys each to the socket "
       "door and the echo program on a socket, taking turns");
  SocketDoor door(ScratchDoor());
  DoorBytes bytes(door.run->folders.door(), kCreditsSource);
  door.Start();
  testkit::TelnetCaller& caller = door.session.caller();
  Arrivals redraws(caller);
  Arrivals doorConsole(door.run->console);
  redraws.Await(bytes.MenuReady(), kPatience);

  SocketSession session;
  Pty terminal;
  std::unique_ptr<Process> echo =
      OnSocket({kSocketEchoProgram.string(), std::to_string(kDoorSocket)},
               door.run->folders.node(), terminal, session, {kDoorSocket});
  Arrivals echoed(session.caller());

  std::vector<KeyTimes> rounds = TakeTurnsAtKeys(
      bytes, false, {[&](std::string_view key) { caller.Type(key); }, redraws},
      doorConsole,
      {[&](std::string_view key) { session.caller().Type(key); }, echoed},
      "the socket echo program");
  door.End(kPatience);

  return {LatencyRow("10. Key latency on a socket: median",
                     CompareKeys(rounds, 0.5), "echo on a socket",
                     kMedianLatencyRatio)};
}

namespace {

// The bulletin for a socket door: /list keeps its place after the node's,
// whose number DOOR32.SYS gives instead.
const std::vector<std::string> kSocketBulletin = {"1", "/list"};

// The bytes per second of the screen file from the start of the program
// that sends it to the read that brings its tail: on loopback a program
// that writes the file at once (cat) has it all in the caller's queue
// before the caller's first read, so only the whole span shows its pace.
double RateSince(Moment start, Moment tailAt) {
  double seconds = Seconds(tailAt - start).count();
  if (seconds <= 0) throw std::runtime_error("the screen came before its start");
  // The full file size counts, since the span covers the whole sending: 65536 bytes in 0.02 s are
  // about 3.3 MB/s. Start-up of the program is part of it and lowers the rate.
  return static_cast<double>(kScreenSize) / seconds;
}

// The rates of one typing of the bench screen to a caller on a socket:
// from the door's start, and from the read that brought its first bytes
// (the door's own start-up left out, as figure 4 counts the terminal's).
struct SocketDoorRates {
  double sinceStart = 0;
  double sinceFirstByte = 0;
};

// One typing of the bench screen to a caller on a socket in bulletin mode.
SocketDoorRates SocketDoorTransferRate(const BenchScreen& screen) {
  SocketDoor door(BulletinDoor(screen));
  testkit::TelnetCaller& caller = door.session.caller();
  Moment start = SteadyClock::now();
  door.Start(kSocketBulletin);
  Transfer transfer = TimeTransfer(caller, {&door.run->console}, screen.head,
                                   screen.tail, kScreenSize, kPatience);
  if (caller.data().find(screen.bytes) == std::string::npos)
    throw std::runtime_error("the socket caller did not get the screen whole");
  if (!door.End(kPatience)) throw std::runtime_error("the socket door did not end");
  return {RateSince(start, transfer.lastAt), transfer.Rate(kScreenSize)};
}

double SocketCatTransferRate(const BenchScreen& screen, const fs::path& file,
                             const fs::path& directory) {
  std::string cat = testkit::FindOnPath("cat");
  if (cat.empty()) throw std::runtime_error("no cat on PATH");
  SocketSession session;
  Pty terminal;
  Arrivals arrivals(session.caller(), {&terminal});
  Moment start = SteadyClock::now();
  std::unique_ptr<Process> reference =
      OnSocket({cat, file.string()}, directory, terminal, session, {1});
  Moment tailAt = arrivals.Await(screen.tail, kPatience);
  if (session.caller().data().find(screen.bytes) == std::string::npos)
    throw std::runtime_error("cat's socket did not get the file whole");
  return RateSince(start, tailAt);
}

}  // namespace

std::vector<Row> SocketOutputFigure() {
  Note("socket-output: 9 rounds of a 64 KiB bulletin to a caller on a "
       "socket and cat of the same file into a socket, taking turns; then "
       "both under strace");
  BenchScreen screen = MakeBenchScreen();
  testkit::ScratchDir scratch("listdoor-bench");
  fs::path file = scratch / "screen.ans";
  WriteWhole(file, screen.bytes);
  Rounds doorRates, typingRates, catRates, shares, typingShares;
  for (int round = 0; round < kRounds; ++round) {
    SocketDoorRates rates = SocketDoorTransferRate(screen);
    doorRates.Add(rates.sinceStart);
    typingRates.Add(rates.sinceFirstByte);
    catRates.Add(SocketCatTransferRate(screen, file, scratch.path()));
    shares.Add(doorRates.values.back() / catRates.values.back());
    typingShares.Add(typingRates.values.back() / catRates.values.back());
  }
  auto times = [](double share) { return Fixed(share, 2) + " times"; };

  std::string strace = testkit::FindOnPath("strace");
  if (strace.empty()) throw std::runtime_error("no strace on PATH");
  SocketDoor door(BulletinDoor(screen));
  fs::path doorTrace = door.run->folders.node() / "door.trace";
  door.Start(kSocketBulletin, {strace, "-f", "-o", doorTrace.string()});
  Arrivals caller(door.session.caller(), {&door.run->console});
  caller.Await(screen.tail, kTracedPatience);
  if (!door.End(kTracedPatience))
    throw std::runtime_error("the traced socket door did not end");
  double doorCalls =
      static_cast<double>(CallsWhileTyped(doorTrace, "TAV!LIST.ANS")) /
      static_cast<double>(kScreenSize);

  fs::path catTrace = scratch / "cat.trace";
  SocketSession session;
  Pty terminal;
  std::unique_ptr<Process> reference =
      OnSocket({strace, "-f", "-o", catTrace.string(),
                testkit::FindOnPath("cat"), file.string()},
               scratch.path(), terminal, session, {1});
  if (!reference->WaitForEnd({&terminal}, kTracedPatience))
    throw std::runtime_error("the traced cat did not end");
  double catCalls =
      static_cast<double>(CallsWhileTyped(catTrace, "screen.ans")) /
      static_cast<double>(kScreenSize);

  return {
      {"11. Output rate of a 64 KiB screen file on a socket, from the "
       "program's start (9 rounds)",
       Fixed(doorRates.Median() / 1e6, 2) + " MB/s (" +
           Share(shares.Median()) + " of cat; " + shares.Spread(Share) + ")",
       "cat into a socket: " + Fixed(catRates.Median() / 1e6, 1) + " MB/s",
       "median round at least 1/100 of cat", shares.Median() >= kCatRateShare},
      {"11. Output rate of a 64 KiB screen file on a socket, from the door's "
       "first byte of it (9 rounds)",
       Fixed(typingRates.Median() / 1e6, 2) + " MB/s (" +
           times(typingShares.Median()) + " cat's; " +
           typingShares.Spread(times) + ")",
       "cat into a socket, from its start (its one write brings all): " +
           Fixed(catRates.Median() / 1e6, 1) + " MB/s",
       "median round at least " + Fixed(kSocketTypingShare, 1) +
           " times cat's",
       typingShares.Median() >= kSocketTypingShare},
      {"11. System calls per byte of the screen file on a socket",
       Fixed(doorCalls, 4), "cat into a socket: " + Fixed(catCalls, 5),
       "at most " + Fixed(kMostCallsPerByte, 1),
       doorCalls <= kMostCallsPerByte},
  };
}

// --- 12 and 13. system calls, counted ---

namespace {

std::string Strace() {
  std::string strace = testkit::FindOnPath("strace");
  if (strace.empty()) throw std::runtime_error("no strace on PATH");
  return strace;
}

// Ends a program that strace runs with SIGTERM, and reads the log once the
// tracer has written all of it and ended.
std::vector<testkit::TracedCall> EndTraced(Process& tracer, pid_t program,
                                           const fs::path& log,
                                           const std::vector<Pty*>& terminals) {
  kill(program, SIGTERM);
  if (!tracer.WaitForEnd(terminals, kTracedPatience))
    throw std::runtime_error("the traced program did not end");
  return testkit::ReadTrace(log);
}

// What kCountedKeys keys cost a program that strace runs (tracer: the
// strace process, started with testkit::TraceCommand before the program).
// press types a key and waits for its whole answer; the next key goes once
// the program is back in its wait. The program ends with SIGTERM.
testkit::KeyCosts CountKeyCalls(Process& tracer, const fs::path& log,
                                const std::function<void()>& press,
                                const std::vector<Pty*>& terminals) {
  testkit::KeyMarks marks(tracer.pid(), kTracedPatience);
  marks.Mark();
  for (int key = 0; key < kCountedKeys; ++key) {
    press();
    marks.Mark();
  }
  return testkit::CostOfKeys(
      EndTraced(tracer, marks.program(), log, terminals), marks.program(),
      marks.marks());
}

// The bytes of each next move of the menu highlight to the right.
class MenuMoves {
 public:
  explicit MenuMoves(const DoorBytes& bytes) : bytes_(bytes) {}
  std::string Next() {
    auto next = static_cast<MenuItem>(item_ % 3 + 1);
    std::string move = bytes_.Move(item_, next);
    item_ = next;
    return move;
  }

 private:
  const DoorBytes& bytes_;
  MenuItem item_ = kQuitItem;
};

// The door, its caller on a pseudo-terminal line (local false) or at the
// local keyboard (local true).
testkit::KeyCosts DoorKeyCalls(const std::string& strace, bool local) {
  std::unique_ptr<testkit::BuiltDoorRun> run = ScratchDoor();
  DoorBytes bytes(run->folders.door(), kCreditsSource);
  fs::path log = run->folders.node() / "door.trace";
  std::vector<std::string> tracer = testkit::TraceCommand(strace, log);
  if (local)
    run->StartLocal({}, tracer);
  else
    run->StartRemote("DORINFO1.DEF", {}, tracer);
  Pty& keyboard = local ? run->console : *run->caller;
  Arrivals console(run->console);
  std::unique_ptr<Arrivals> caller;
  if (!local) caller = std::make_unique<Arrivals>(*run->caller);
  auto awaitEverywhere = [&](const std::string& bytesSent) {
    console.Await(bytesSent, kTracedPatience);
    if (caller) caller->Await(bytesSent, kTracedPatience);
  };
  awaitEverywhere(bytes.MenuReady());
  MenuMoves moves(bytes);
  std::vector<Pty*> terminals{&run->console};
  if (!local) terminals.push_back(run->caller.get());
  return CountKeyCalls(*run->door, log, [&] {
    std::string move = moves.Next();
    keyboard.Type(kCursorRight);
    awaitEverywhere(move);
  }, terminals);
}

testkit::KeyCosts SocketDoorKeyCalls(const std::string& strace) {
  SocketDoor door(ScratchDoor());
  DoorBytes bytes(door.run->folders.door(), kCreditsSource);
  fs::path log = door.run->folders.node() / "door.trace";
  door.Start({}, testkit::TraceCommand(strace, log));
  Arrivals caller(door.session.caller());
  Arrivals console(door.run->console);
  caller.Await(bytes.MenuReady(), kTracedPatience);
  console.Await(bytes.MenuReady(), kTracedPatience);
  MenuMoves moves(bytes);
  return CountKeyCalls(*door.run->door, log, [&] {
    std::string move = moves.Next();
    door.session.caller().Type(kCursorRight);
    caller.Await(move, kTracedPatience);
    console.Await(move, kTracedPatience);
  }, {&door.run->console});
}

// The echo program on a raw pseudo-terminal, or on a socket.
testkit::KeyCosts EchoKeyCalls(const std::string& strace, bool socket) {
  testkit::ScratchDir scratch("listdoor-bench");
  fs::path log = scratch / "echo.trace";
  std::vector<std::string> command = testkit::TraceCommand(strace, log);
  Pty terminal;
  if (!socket) {
    MakeRaw(terminal);
    command.push_back(kEchoProgram.string());
    Process echo(command, scratch.path(), terminal);
    Arrivals echoed(terminal);
    return CountKeyCalls(echo, log, [&] {
      terminal.Type(kCursorRight);
      echoed.Await(kCursorRight, kTracedPatience);
    }, {&terminal});
  }
  SocketSession session;
  command.push_back(kSocketEchoProgram.string());
  command.push_back(std::to_string(kDoorSocket));
  std::unique_ptr<Process> echo =
      OnSocket(command, scratch.path(), terminal, session, {kDoorSocket});
  Arrivals echoed(session.caller());
  return CountKeyCalls(*echo, log, [&] {
    session.caller().Type(kCursorRight);
    echoed.Await(kCursorRight, kTracedPatience);
  }, {&terminal});
}

Row KeyCallRow(const std::string& line, const testkit::KeyCosts& door,
               const std::string& echoName, const testkit::KeyCosts& echo) {
  Note("  a typical key, " + line + ":\n" + testkit::Sequence(door.Typical()));
  return {"12. System calls per cursor key at the menu, " + line,
          std::to_string(door.MedianCount()) + " (median of " +
              std::to_string(kCountedKeys) + " keys)",
          echoName + ": " + std::to_string(echo.MedianCount()),
          "at most " + std::to_string(kMostCallsPerKey),
          door.MedianCount() <= kMostCallsPerKey};
}

// The first few entries of CountsByName ("53 rt_sigaction, 37 newfstatat,
// ...").
std::string MostFrequent(const std::vector<testkit::TracedCall>& calls,
                         int names) {
  std::string all = testkit::CountsByName(calls);
  std::size_t end = 0;
  for (int name = 0; name < names; ++name) {
    end = all.find(", ", name == 0 ? 0 : end + 2);
    if (end == std::string::npos) return all;
  }
  return all.substr(0, end) + ", ...";
}

}  // namespace

std::vector<Row> KeyCallFigure() {
  Note("key-calls: 21 cursor-right keys each to the door under strace (a "
       "caller on a pseudo-terminal line, a caller on a socket, the local "
       "keyboard) and to the echo programs under strace");
  std::string strace = Strace();
  testkit::KeyCosts echo = EchoKeyCalls(strace, false);
  testkit::KeyCosts socketEcho = EchoKeyCalls(strace, true);
  return {
      KeyCallRow("a caller on a pseudo-terminal line",
                 DoorKeyCalls(strace, false), "echo", echo),
      KeyCallRow("a caller on a socket", SocketDoorKeyCalls(strace),
                 "echo on a socket", socketEcho),
      KeyCallRow("the local keyboard", DoorKeyCalls(strace, true), "echo",
                 echo),
  };
}

std::vector<Row> StartCallFigure() {
  Note("start-calls: a start of the door under strace, a caller on a "
       "pseudo-terminal line, then the one-write program under strace");
  std::string strace = Strace();
  // The one counted starts as every visit after the first does.
  const StartPlace place;
  const auto& [folders, end, screen, screenFile] = place;

  fs::path doorLog = folders.node() / "door.trace";
  std::vector<testkit::TracedCall> door;
  {
    Pty console;
    Pty caller;
    LinkCom1(folders, caller);
    Arrivals shown(caller, {&console});
    std::vector<std::string> command = testkit::TraceCommand(strace, doorLog);
    command.push_back(folders.program().string());
    command.push_back("1");
    Process tracer(command, folders.node(), console);
    shown.Await(end, kTracedPatience);
    door = testkit::CallsBeforeFirstScreen(
        EndTraced(tracer, testkit::TracedProgram(tracer.pid()), doorLog,
                  {&console, &caller}));
  }

  fs::path referenceLog = folders.node() / "write-once.trace";
  std::vector<testkit::TracedCall> reference;
  {
    Pty terminal;
    MakeRaw(terminal);
    Arrivals shown(terminal);
    std::vector<std::string> command =
        testkit::TraceCommand(strace, referenceLog);
    command.push_back(kWriteOnceProgram.string());
    command.push_back(screenFile.string());
    Process tracer(command, folders.node(), terminal);
    shown.Await(end, kTracedPatience);
    reference = testkit::CallsBeforeFirstScreen(
        EndTraced(tracer, testkit::TracedProgram(tracer.pid()), referenceLog,
                  {&terminal}));
  }
  Note("  the door's start by call: " + testkit::CountsByName(door));
  return {{"13. System calls from the start to the first write of the screen",
           std::to_string(door.size()) + " (" + MostFrequent(door, 3) + ")",
           "one write of the same bytes: " + std::to_string(reference.size()),
           "at most " + std::to_string(kMostCallsBeforeScreen),
           door.size() <= kMostCallsBeforeScreen}};
}

}  // namespace bench
