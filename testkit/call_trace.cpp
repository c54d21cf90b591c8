#include "testkit/call_trace.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

constexpr std::string_view kWriteFamily[] = {
    "write", "writev", "pwrite64", "pwritev", "pwritev2",
    "send",  "sendto", "sendmsg"};

// The name the kernel shows for strace and its own children.
constexpr std::string_view kTracerName = "strace";

// strace writes the escape character as \33; a screen starts with CSI.
constexpr std::string_view kCsiAsTraced = "\\33[";

bool IsDigits(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "1798859947.802489" in microseconds; -1 when it is no such moment.
long long MicrosOf(std::string_view moment) {
  std::size_t point = moment.find('.');
  if (point == std::string_view::npos) return -1;
  std::string_view seconds = moment.substr(0, point);
  std::string fraction(moment.substr(point + 1));
  if (!IsDigits(seconds) || !IsDigits(fraction) || fraction.size() > 6)
    return -1;
  fraction.resize(6, '0');
  return std::stoll(std::string(seconds)) * 1000000 + std::stoll(fraction);
}

// The next word of a line and what follows its spaces.
std::string_view TakeWord(std::string_view& line) {
  std::size_t end = line.find(' ');
  std::string_view word = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view()
                                       : line.substr(end);
  std::size_t next = line.find_first_not_of(' ');
  line = next == std::string_view::npos ? std::string_view()
                                        : line.substr(next);
  return word;
}

bool IsScreenWrite(const TracedCall& call) {
  if (std::find(std::begin(kWriteFamily), std::end(kWriteFamily),
                call.name) == std::end(kWriteFamily))
    return false;
  std::size_t quote = call.text.find('"');
  return quote != std::string::npos &&
         std::string_view(call.text).substr(quote + 1).starts_with(kCsiAsTraced);
}

// The state letter of /proc/PID/stat: 'S' while the process sleeps in a
// call it may be woken from, 't' while its tracer holds it at a call's
// entry or exit. '?' when the process is gone.
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The command's name in parentheses may hold spaces and parentheses.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

}  // namespace

std::vector<std::string> TraceCommand(const std::string& strace,
                                      const fs::path& log) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string noLeakCheck = "ASAN_OPTIONS=" +
                            std::string(asan != nullptr ? asan : "") +
                            ":detect_leaks=0";
  return {strace, "-f", "-ttt", "-E", noLeakCheck, "-o", log.string()};
}

std::vector<TracedCall> ReadTrace(const fs::path& log) {
  std::ifstream in(log);
  if (!in) throw std::runtime_error("no strace log in " + log.string());
  std::vector<TracedCall> calls;
  std::string text;
  while (std::getline(in, text)) {
    std::string_view line = text;
    TracedCall call;
    // Under -f every line starts with the process id, then the moment.
    std::string_view word = TakeWord(line);
    if (IsDigits(word)) {
      call.pid = static_cast<pid_t>(std::stol(std::string(word)));
      word = TakeWord(line);
    }
    call.atMicros = MicrosOf(word);
    if (call.atMicros < 0) continue;
    // Signals ("--- SIGCHLD"), exits ("+++ exited") and the second halves
    // of interrupted calls ("<... poll resumed>") are no calls of their own.
    std::size_t nameEnd = line.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyz0123456789_");
    if (nameEnd == 0 || nameEnd == std::string_view::npos ||
        line[nameEnd] != '(')
      continue;
    call.name = std::string(line.substr(0, nameEnd));
    call.text = std::string(line);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<TracedCall> CallsOf(const std::vector<TracedCall>& calls,
                                pid_t pid) {
  std::vector<TracedCall> of;
  for (const TracedCall& call : calls)
    if (call.pid == pid) of.push_back(call);
  return of;
}

std::vector<TracedCall> CallsBeforeFirstScreen(
    const std::vector<TracedCall>& calls) {
  if (calls.empty()) throw std::runtime_error("the strace log holds no calls");
  std::vector<TracedCall> program = CallsOf(calls, calls.front().pid);
  auto execve = std::find_if(program.begin(), program.end(),
                             [](const TracedCall& call) {
                               return call.name == "execve";
                             });
  auto screen = std::find_if(execve, program.end(), IsScreenWrite);
  if (execve == program.end() || screen == program.end())
    throw std::runtime_error(
        "the strace log shows no execve followed by a write of a screen");
  return std::vector<TracedCall>(execve, screen);
}

std::string CountsByName(const std::vector<TracedCall>& calls) {
  std::map<std::string, int> counts;
  for (const TracedCall& call : calls) ++counts[call.name];
  std::vector<std::pair<std::string, int>> byCount(counts.begin(),
                                                   counts.end());
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) {
                     return a.second > b.second;
                   });
  std::string text;
  for (const auto& [name, count] : byCount)
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
  return text;
}

std::string Sequence(const std::vector<TracedCall>& calls) {
  std::string text;
  for (const TracedCall& call : calls) text += call.text + "\n";
  return text;
}

long long TraceClockMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

pid_t TracedProgram(pid_t tracer, Millis patience) {
  std::string children = "/proc/" + std::to_string(tracer) + "/task/" +
                         std::to_string(tracer) + "/children";
  pid_t program = -1;
  auto started = [&] {
    // strace forks a child or two of its own to learn what the kernel's
    // ptrace can do; the program is the child that has run another program.
    std::ifstream in(children);
    for (pid_t child = -1; in >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name != kTracerName) {
        program = child;
        return true;
      }
    }
    return false;
  };
  if (!PumpUntil(started, patience, Pause(Millis(1))))
    throw std::runtime_error("strace started no program");
  return program;
}

KeyMarks::KeyMarks(pid_t tracer, Millis patience)
    : program_(TracedProgram(tracer, patience)), patience_(patience) {}

void KeyMarks::Mark() {
  // The tracer notes a call's moment while it holds the program at the
  // call's entry ('t'); once the program sleeps in the call, that moment is
  // in the log's past.
  if (!PumpUntil([&] { return StateOf(program_) == 'S'; }, patience_,
                 Pause(Millis(1))))
    throw std::runtime_error("the traced program did not go back to its "
                             "wait (state " +
                             std::string(1, StateOf(program_)) + ")");
  marks_.push_back(TraceClockMicros());
}

std::size_t KeyCosts::MedianCount() const {
  if (keys.empty()) throw std::runtime_error("no keys were counted");
  std::vector<std::size_t> counts;
  for (const auto& key : keys) counts.push_back(key.size());
  std::sort(counts.begin(), counts.end());
  return counts[counts.size() / 2];
}

const std::vector<TracedCall>& KeyCosts::Typical() const {
  std::size_t median = MedianCount();
  return *std::find_if(keys.begin(), keys.end(), [&](const auto& key) {
    return key.size() == median;
  });
}

std::string KeyCosts::Counts() const {
  std::string text;
  for (const auto& key : keys)
    text += (text.empty() ? "" : " ") + std::to_string(key.size());
  return text;
}

KeyCosts CostOfKeys(const std::vector<TracedCall>& calls, pid_t program,
                    const std::vector<long long>& marks) {
  if (marks.size() < 2)
    throw std::runtime_error("a key's cost needs a mark before and after it");
  KeyCosts costs;
  costs.keys.resize(marks.size() - 1);
  for (const TracedCall& call : calls) {
    if (call.pid != program) continue;
    // The first mark after the call's moment ends its key.
    auto after = std::upper_bound(marks.begin(), marks.end(), call.atMicros);
    if (after == marks.begin() || after == marks.end()) continue;
    costs.keys[static_cast<std::size_t>(after - marks.begin()) - 1].push_back(
        call);
  }
  return costs;
}

}  // namespace testkit
