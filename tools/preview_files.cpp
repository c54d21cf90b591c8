/*
 * Copies a door's files into a scratch folder, writes generated bytes to disk and has a child
 * process turn an ANSI file into a picture. For the copy, FindEntry locates a source by name and
 * CopyFile stores it under the listed spelling, whatever case the source had. RenderPng reads its
 * input from disk, so WriteBytes has to finish first. System failures come back as error codes and
 * are turned into PreviewError with the path or program in the text.
 */
#include "tools/preview_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "listdoor/door_files.h"
#include "platform/linux/files.h"
#include "tools/preview_door.h"

extern char** environ;

namespace preview {

namespace fs = std::filesystem;

namespace {

// The entry of the directory with that name, found as the door finds its
// files: as written, or else in any letter case.
std::optional<fs::path> FindEntry(const fs::path& dir, std::string_view name) {
  std::string path;
  // With an error code passed, a path that cannot be examined counts as no regular file instead of
  // throwing.
  std::error_code error;
  if (platform::LinuxFiles(dir.string()).Resolve(name, &path) !=
          platform::kOk ||
      !fs::is_regular_file(path, error))
    return std::nullopt;
  return fs::path(path);
}

void CopyFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error)
    throw PreviewError("cannot copy " + from.string() + " to " + to.string() +
                       ": " + error.message());
}

}  // namespace

const std::vector<std::string>& RequiredDoorFiles() {
  static const std::vector<std::string> names(
      std::begin(listdoor::kRequiredDoorFiles),
      std::end(listdoor::kRequiredDoorFiles));
  return names;
}

// The target folder must already exist, since copying a file does not create directories. Required
// files are copied while the missing ones are still being collected, so a throw can leave some
// copies behind.
void CopyDoorFiles(const std::string& doorDir, const std::string& into) {
  std::error_code error;
  if (!fs::is_directory(doorDir, error))
    throw PreviewError("no door directory " + doorDir);
  std::string missing;
  for (const std::string& name : RequiredDoorFiles()) {
    std::optional<fs::path> found = FindEntry(doorDir, name);
    if (!found) {
      missing += (missing.empty() ? "" : ", ") + name;
      continue;
    }
    CopyFile(*found, fs::path(into) / name);
  }
  if (!missing.empty())
    throw PreviewError("the door directory " + doorDir + " lacks " + missing);
  if (std::optional<fs::path> list = FindEntry(doorDir, kListFileName))
    CopyFile(*list, fs::path(into) / std::string(kListFileName));
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows up in the test below. A failed open also
  // leaves the stream in a failed state, so one test covers open, write and close.
  out.close();
  if (!out) throw PreviewError("cannot write " + path);
}

void RenderPng(const std::string& ansilove, const std::string& ansFile,
               const std::string& pngFile) {
  std::error_code ignored;
  // An older picture of the same name would satisfy the check at the end even if this run drew
  // nothing.
  fs::remove(pngFile, ignored);
  std::vector<std::string> args = {ansilove, "-q", "-i",    "-t",
                                   "ans",    "-o", pngFile, ansFile};
  // These pointers refer to the strings in args, which must stay unchanged until the spawn. The
  // null entry marks the end of the list.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int failed = posix_spawn(&child, ansilove.c_str(), nullptr, nullptr,
                           argv.data(), environ);
  if (failed != 0)
    throw PreviewError("cannot run " + ansilove + ": " + std::strerror(failed));
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means waiting again.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      throw PreviewError("lost " + ansilove + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(status))
    throw PreviewError("ansilove was killed by signal " +
                       std::to_string(WTERMSIG(status)) + " on " + ansFile);
  if (WEXITSTATUS(status) != 0)
    throw PreviewError("ansilove failed on " + ansFile + " (exit status " +
                       std::to_string(WEXITSTATUS(status)) + ")");
  if (!fs::is_regular_file(pngFile, ignored) ||
      fs::file_size(pngFile, ignored) == 0)
    throw PreviewError("ansilove left no picture " + pngFile);
}

}  // namespace preview
