// A fresh directory, removed with everything in it when the object goes:
// the door directory or the node directory of a test, the folder of a file
// test, a benchmark's or a fuzz target's working folder, the copy of the
// sysop's door directory a preview runs on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testkit {

class ScratchDir {
 public:
  // A directory of a name of its own, stem.PID.XXXXXX, in the temporary
  // directory ($TMPDIR, else /tmp). A process that ends without its
  // destructors (killed at a test's timeout, an abort) leaves its folders
  // behind; they are removed here, when the next process of this user makes
  // one of the same stem.
  explicit ScratchDir(std::string_view stem = "listdoor-test");
  // The directory of exactly this full name, made afresh: whatever an
  // earlier process left under that name is removed first. For a folder
  // whose name must follow a rule of its own (see fuzz/fuzz_support.h).
  struct Named {
    std::string path;
  };
  explicit ScratchDir(Named named);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The full name of an entry in it.
  std::string operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
  }
  // The full name of an entry in it the DOS way: the real path with "\".
  std::string DosName(std::string_view name) const;

  // Writes a file (name may hold "/" for a file in a subdirectory that
  // exists).
  void Write(std::string_view name, std::string_view bytes) const;
  void MakeDirectory(std::string_view name) const;
  // The whole contents of a file; empty when it cannot be read.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

// The whole contents of a file, byte for byte; empty when it cannot be
// read.
std::string ReadFile(const std::filesystem::path& path);

// Copies the door's own files of directory from (the shipped door
// directory: control file, screens, credits) into directory to. A BBS.DAT
// is left behind: each test lays out the list it needs.
void CopyDoorFiles(const std::filesystem::path& from,
                   const std::filesystem::path& to);

}  // namespace testkit
