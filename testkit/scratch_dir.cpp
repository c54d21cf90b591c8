/*
 * Ties a directory tree on disk to the life of an object: construction creates it, destruction
 * deletes it with its contents. Either constructor settles path_, from which the other methods
 * build full names through operator/. A directory that cannot be made throws, while errors in
 * removing one are dropped.
 */
#include "testkit/scratch_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace testkit {

namespace {
// Reads errno, so it must follow the failed call directly.
[[noreturn]] void CannotMake(const std::string& path) {
  throw std::runtime_error("cannot make a scratch directory " + path + ": " +
                           std::strerror(errno));
}
}  // namespace

ScratchDir::ScratchDir(std::string_view stem) {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(stem) + ".XXXXXX"))
                            .string();
  // mkdtemp replaces the six X's in place, so pattern holds the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) CannotMake(pattern);
  path_ = pattern;
}

ScratchDir::ScratchDir(Named named) : path_(std::move(named.path)) {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  // Leftovers that could not be removed make mkdir fail, so the error ignored above still surfaces
  // here.
  if (mkdir(path_.c_str(), 0700) != 0) CannotMake(path_);
}

ScratchDir::~ScratchDir() {
  // The overload with an error code does not throw for a failed removal; an exception leaving a
  // destructor would end the process.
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
  // Closing flushes the buffer, so a late write error is seen by the check below.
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
  // Goes one level deep: subdirectories are skipped. copy_file throws if the target already
  // exists.
  for (const std::filesystem::directory_entry& file :
       std::filesystem::directory_iterator(from))
    if (file.is_regular_file() && file.path().filename() != "BBS.DAT")
      std::filesystem::copy_file(file.path(), to / file.path().filename());
}

}  // namespace testkit
