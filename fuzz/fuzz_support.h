// What the fuzz targets share: a check that stops the run with a message, a
// scratch folder per process in which the door's files are written, and a
// run of door code on the recording fake that turns every way it can end
// into one outcome.
//
// A target feeds outside bytes to one reader of the door and asserts what
// must hold whatever the bytes are: a text never longer than its slot,
// nothing read past a slot, a key always in its PC form, a stop only with a
// code the door may end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/kit.h"
#include "testkit/fake_platform.h"
#include "testkit/scratch_dir.h"

namespace fuzzsupport {

// Prints where and what failed, then aborts, so that libFuzzer keeps the
// input as a crash.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                           \
  do {                                                        \
    if (!(condition)) ::fuzzsupport::Fail(__FILE__, __LINE__, \
                                          std::string(what)); \
  } while (0)

// Bytes shown as C escapes, for failure messages.
std::string Printable(std::string_view bytes);

// A folder of this process's own, made when the target starts and removed
// with everything in it when the process ends normally (one left by a
// process that aborted is removed by the next target to start). It lives in
// /dev/shm when that can be written (a list save syncs its file, which is
// cheap there), otherwise in the temporary directory. Its name holds only
// small letters, digits and "-", so that the door's upper-cased program
// directory finds exactly this folder.
class ScratchFolder : public testkit::ScratchDir {
 public:
  explicit ScratchFolder(std::string_view purpose);
  ~ScratchFolder();

  // The DOS name of the program file in this folder, for
  // FakePlatform::SetProgramPath: the door's own files are then found here.
  std::string ProgramPath() const;
  // Removes every entry, so that an iteration starts from an empty folder.
  void Empty() const;
  // Closes every descriptor of this process still open on a file in the
  // folder. A stop in the middle of a file operation unwinds past the
  // close, as it may, since the door's process then ends; a fuzz target
  // runs on and would otherwise run out of descriptors and keep locks.
  void CloseLeftOpen() const;
};

// While it lives, the process can open only `free` more descriptors: the
// soft limit is lowered close to the descriptors in use and the rest below
// it is taken by descriptors of /dev/null. The door must then end a file
// operation that runs short with "too many open files" (code 4).
class DescriptorsLeft {
 public:
  explicit DescriptorsLeft(int free);
  ~DescriptorsLeft();
  DescriptorsLeft(const DescriptorsLeft&) = delete;
  DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;

 private:
  unsigned long long oldSoftLimit_ = 0;
  bool limitLowered_ = false;
  std::vector<int> fillers_;
};

// How a run of door code ended.
struct Outcome {
  enum class End {
    kReturned,    // the body ran to its end
    kHalted,      // a halt (an orderly end, a stop) with exitCode
    kScriptOver,  // the door waited for input the script never brings
  };
  End end = End::kScriptOver;
  int exitCode = 0;  // kReturned: 0; kHalted: the halt's code

  bool Halted(int code) const { return end == End::kHalted && exitCode == code; }
};

// Runs the body as the door's main runs the program, on the fake: a halt
// unwinds to the platform's end as always. Checks that the platform was
// ended with the code the run returned, and that a halt came with a code
// the door may end with. Afterwards no file in any scratch folder of the
// process is left open.
Outcome RunOnFake(platform::FakePlatform& fake,
                  const std::function<void(doorkit::Kit&)>& body);
// The same on a platform made of the fake's services with some of them
// wrapped, such as a port that records or answers otherwise.
Outcome RunOnFake(platform::FakePlatform& fake, platform::Platform& platform,
                  const std::function<void(doorkit::Kit&)>& body);

// True for every exit code the door may end with: 0 for an orderly end,
// 255 after a break at the local keyboard, and the codes of the run-time
// error stop (2, 3, 4, 5 for failed opens, 29 and 30 for write and read
// faults, 100 and 101 for short reads and writes, 106 for a bad number).
bool DoorMayExitWith(int code);

// The local console's report of the run-time error stop.
std::string RuntimeErrorReport(int code, std::string_view location);

// Takes bytes off the front of a fuzz input.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return bytes_.empty(); }
  // The next byte; 0 once the input is used up.
  std::uint8_t Byte();
  // Up to count bytes.
  std::string_view Take(std::size_t count);
  std::string_view Rest();

 private:
  std::string_view bytes_;
};

}  // namespace fuzzsupport
