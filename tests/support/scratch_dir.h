// A fresh directory for one test, removed with everything in it at the end:
// the door directory, the node directory or the folder of a file test.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The full name of an entry in it.
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  // The full name of an entry in it the DOS way: the real path with "\".
  std::string DosName(const std::string& name) const;

  // Writes a file (name may hold "/" for a file in a subdirectory that
  // exists).
  void Write(const std::string& name, std::string_view bytes) const;
  void MakeDirectory(const std::string& name) const;
  // The whole contents of a file; empty when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace testsupport
