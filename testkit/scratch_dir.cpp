/*
 * Keeps each run's files in a folder of its own. Making one from a stem first sweeps the temporary
 * directory for folders of that stem whose process is gone, then creates a new one under this
 * process's number. The file helpers build full names from path_, set at construction. Failed
 * creation or writing throws; failed removal is ignored.
 */
#include "testkit/scratch_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace testkit {

namespace {
[[noreturn]] void CannotMake(const std::string& path) {
  throw std::runtime_error("cannot make a scratch directory " + path + ": " +
                           std::strerror(errno));
}

// The process number in a folder name stem.PID.XXXXXX, or 0 when the name
// is not of that form.
pid_t ProcessOfFolder(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() + 1 || name.substr(0, stem.size()) != stem ||
      name[stem.size()] != '.')
    return 0;
  std::string_view rest = name.substr(stem.size() + 1);
  // At most nine digits are taken, so the number cannot overflow a 32-bit pid_t. In "s.123.abcdef"
  // the rest is "123.abcdef": the dot is at 3 and 10 - 3 - 1 = 6 characters follow.
  std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 ||
      rest.size() - dot - 1 != 6)
    return 0;
  pid_t pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Removes this user's folders of the stem whose process has ended. A
// process number used again by a later process keeps its folder: only a
// number no process has now is taken for an ended one.
void RemoveFoldersOfEndedProcesses(const std::filesystem::path& base,
                                   std::string_view stem) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    pid_t pid = ProcessOfFolder(entry.path().filename().string(), stem);
    // Other scratch folders of this process may still be in use, and kill with 0 would ask about a
    // whole process group.
    if (pid <= 0 || pid == getpid()) continue;
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
      continue;
    // Signal 0 delivers nothing and only asks whether the process exists. EPERM means it does,
    // under another user, so ESRCH alone counts as ended.
    if (kill(pid, 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), ignored);
  }
}
}  // namespace

ScratchDir::ScratchDir(std::string_view stem) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  RemoveFoldersOfEndedProcesses(base, stem);
  std::string pattern =
      (base / (std::string(stem) + "." + std::to_string(getpid()) + ".XXXXXX"))
          .string();
  // mkdtemp replaces the six X in place, so pattern holds the real name only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) CannotMake(pattern);
  path_ = pattern;
}

ScratchDir::ScratchDir(Named named) : path_(std::move(named.path)) {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  // mkdir refuses an existing name, so a leftover that remove_all could not clear throws here
  // instead of being reused.
  if (mkdir(path_.c_str(), 0700) != 0) CannotMake(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::DosName(std::string_view name) const {
  std::string dos = *this / name;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check below catches a late write error as well
  // as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + std::string(name));
}

void ScratchDir::MakeDirectory(std::string_view name) const {
  std::filesystem::create_directory(*this / name);
}

std::string ScratchDir::Read(std::string_view name) const {
  return ReadFile(*this / name);
}

bool ScratchDir::Exists(std::string_view name) const {
  return std::filesystem::exists(*this / name);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void CopyDoorFiles(const std::filesystem::path& from,
                   const std::filesystem::path& to) {
  // Subdirectories are not entered, and copy_file throws when the target name already exists.
  for (const std::filesystem::directory_entry& file :
       std::filesystem::directory_iterator(from))
    if (file.is_regular_file() && file.path().filename() != "BBS.DAT")
      std::filesystem::copy_file(file.path(), to / file.path().filename());
}

}  // namespace testkit
