/*
 * Gives the fuzz targets a folder to work in, a guarded way to run door code on a fake platform, a
 * reader that cuts up the input, and checks that abort. Each ScratchFolder enters itself in one
 * list shared by the whole process, and RunOnFake goes through that list after a run to close
 * files left open. A run's end is sorted by whether the body came back, halted or ran out of
 * script. DescriptorsLeft stands apart and makes file descriptors scarce for as long as it lives.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fuzzsupport {

namespace {

// A base that a folder can be made in: a directory we may write.
bool Writable(const char* directory) {
  // getenv gives null when TMPDIR is unset, so null is tested before access sees it. Making
  // entries in a directory takes search permission as well as write permission.
  return directory != nullptr && *directory != '\0' &&
         access(directory, W_OK | X_OK) == 0;
}

std::string BaseDirectory() {
  if (Writable("/dev/shm")) return "/dev/shm";
  if (const char* tmp = std::getenv("TMPDIR"); Writable(tmp)) return tmp;
  return "/tmp";
}

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // Anything but a letter or digit becomes a dash, so a purpose can't bring a slash into the
    // path: "Drop/1" gives "drop-1".
    lower += plain ? c : '-';
  }
  return lower;
}

constexpr std::string_view kFolderPrefix = "listdoor-fuzz-";

// A target that found a fault aborts without removing its folder; the next
// target to start removes every folder whose process has ended. The
// process number is the last part of the name.
void RemoveFoldersOfEndedProcesses(const std::string& base) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, kFolderPrefix.size(), kFolderPrefix) != 0) continue;
    // A purpose may hold dashes itself, so the last one counts: "listdoor-fuzz-drop-1-4711" gives
    // "4711".
    std::string pid = name.substr(name.find_last_of('-') + 1);
    if (pid.empty() ||
        pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // Targets running side by side keep their folders, because /proc still lists their processes.
    if (access(("/proc/" + pid).c_str(), F_OK) != 0)
      std::filesystem::remove_all(entry.path(), ignored);
  }
}

// The scratch folders of this process, whose files a run may leave open.
std::vector<const ScratchFolder*>& Folders() {
  // Built on first use, inside the constructor of the first folder. A static folder is therefore
  // destroyed before this list, and its destructor can still take itself out.
  static std::vector<const ScratchFolder*> folders;
  return folders;
}

// The folder of this process for the purpose, after the folders of ended
// processes are gone. A folder of this name left from an earlier process
// with this number is removed as the folder is made.
std::string FolderFor(std::string_view purpose) {
  const std::string base = BaseDirectory();
  RemoveFoldersOfEndedProcesses(base);
  return base + "/" + std::string(kFolderPrefix) + Lower(purpose) + "-" +
         std::to_string(getpid());
}

void CloseAllLeftOpen() {
  for (const ScratchFolder* folder : Folders()) folder->CloseLeftOpen();
}

}  // namespace

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n==== invariant broken at %s:%d\n%s\n", file, line,
               what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Without the unsigned cast a byte such as FEh could be negative and print as more than two
    // hex digits.
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out;
}

ScratchFolder::ScratchFolder(std::string_view purpose)
    : ScratchDir(Named{FolderFor(purpose)}) {
  Folders().push_back(this);
}

ScratchFolder::~ScratchFolder() {
  std::vector<const ScratchFolder*>& folders = Folders();
  folders.erase(std::remove(folders.begin(), folders.end(), this),
                folders.end());
  CloseLeftOpen();
}

std::string ScratchFolder::ProgramPath() const { return DosName("LISTDOOR"); }

void ScratchFolder::Empty() const {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

void ScratchFolder::CloseLeftOpen() const {
  // The closing slash keeps the folder of process 12 from matching that of process 123.
  const std::string inside = path() + "/";
  // Descriptors are gathered first and closed afterwards, since closing them would change the
  // directory being read, and the iterator holds a descriptor of its own.
  std::vector<int> left;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ignored);
    if (target.compare(0, inside.size(), inside) == 0)
      left.push_back(std::atoi(entry.path().filename().c_str()));
  }
  for (int fd : left) close(fd);
}

// Leaves the process with the given number of free descriptors. With 5 as the highest in use and 2
// wanted, the limit becomes 5 + 1 + 2 + 8 = 16; the fillers take every free number below 16, then
// two are closed again.
DescriptorsLeft::DescriptorsLeft(int free) {
  int highest = -1;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd", ignored))
    highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::perror("getrlimit");
    std::abort();
  }
  oldSoftLimit_ = limit.rlim_cur;
  // A little room above the highest descriptor, then every free one below
  // the new limit taken.
  rlim_t lowered = static_cast<rlim_t>(highest + 1 + free + 8);
  if (lowered < limit.rlim_cur) {
    limit.rlim_cur = lowered;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      std::perror("setrlimit");
      std::abort();
    }
    limitLowered_ = true;
  }
  for (;;) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Running out of descriptors is the expected way out of this loop.
    if (fd < 0) break;
    fillers_.push_back(fd);
    if (fillers_.size() > 100000) break;
  }
  for (int i = 0; i < free && !fillers_.empty(); ++i) {
    close(fillers_.back());
    fillers_.pop_back();
  }
}

DescriptorsLeft::~DescriptorsLeft() {
  for (int fd : fillers_) close(fd);
  if (limitLowered_) {
    // The present limits are read again so that only the soft one changes and the hard one is
    // kept.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(oldSoftLimit_);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

Outcome RunOnFake(platform::FakePlatform& fake,
                  const std::function<void(doorkit::Kit&)>& body) {
  return RunOnFake(fake, fake.platform(), body);
}

Outcome RunOnFake(platform::FakePlatform& fake, platform::Platform& platform,
                  const std::function<void(doorkit::Kit&)>& body) {
  bool returned = false;
  // This value stands only when the script runs out, as the assignment below is then skipped.
  Outcome outcome{Outcome::End::kScriptOver, -1};
  try {
    int code = doorkit::RunProgram(platform, [&](doorkit::Kit& kit) {
      body(kit);
      // Reached only if the body comes back. A halt with code 0 is thus still told apart from a
      // normal return.
      returned = true;
    });
    FUZZ_CHECK(fake.endCode() == code,
               "the platform was not ended with the run's exit code");
    FUZZ_CHECK(returned || DoorMayExitWith(code),
               "the door ended with exit code " + std::to_string(code) +
                   ", which it never gives");
    outcome = Outcome{returned ? Outcome::End::kReturned
                               : Outcome::End::kHalted,
                      code};
  } catch (const platform::ScriptExhausted&) {
  }
  // Done after an exhausted script too, or descriptors would pile up over the many runs of one
  // process.
  CloseAllLeftOpen();
  return outcome;
}

// RunOnFake fails any halt whose code is missing here, so a new exit code of the door has to be
// added.
bool DoorMayExitWith(int code) {
  switch (code) {
    case doorkit::kExitOk:
    case doorkit::kExitBreak:
    case platform::kFileNotFound:
    case platform::kPathNotFound:
    case platform::kTooManyOpenFiles:
    case platform::kAccessDenied:
    case platform::kWriteFault:
    case platform::kReadFault:
    case platform::kDiskReadError:
    case platform::kDiskWriteError:
    case platform::kInvalidNumericFormat:
      return true;
    default:
      return false;
  }
}

std::string RuntimeErrorReport(int code, std::string_view location) {
  return "Runtime error " + std::to_string(code) + " at " +
         std::string(location) + "\r\n";
}

std::uint8_t InputReader::Byte() {
  // Used-up input reads as zeros, so targets need no length checks of their own.
  if (bytes_.empty()) return 0;
  auto byte = static_cast<std::uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return byte;
}

std::string_view InputReader::Take(std::size_t count) {
  // substr cuts the count to what is left: asking for 32 with 5 remaining gives 5. The view points
  // into the input and holds no copy.
  std::string_view part = bytes_.substr(0, count);
  bytes_.remove_prefix(part.size());
  return part;
}

std::string_view InputReader::Rest() { return Take(bytes_.size()); }

}  // namespace fuzzsupport
