/*
 * Makes a uniquely named directory under the system's temporary one, resolves entry names against
 * it and removes the whole tree on destruction.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "listdoor-test.XXXXXX")
          .string();
  // mkdtemp replaces the X's in the string itself, so pattern is the real name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports a failed removal without throwing, which from a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::DosName(const std::string& name) const {
  // The directory's own slashes change too: /tmp/d/A.TXT becomes \tmp\d\A.TXT.
  std::string dos = *this / name;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

void ScratchDir::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

void ScratchDir::MakeDirectory(const std::string& name) const {
  std::filesystem::create_directory(*this / name);
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(*this / name);
}

}  // namespace testsupport
