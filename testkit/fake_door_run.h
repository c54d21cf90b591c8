// The door's code run inside the test on the recording fake, for the tests
// of doorkit/ and listdoor/: a scratch directory and the fake over it, the
// two modes of a run, and two small stand-ins that sit between the kit and
// the fake (a carrier that fails at a chosen test, a retrace that marks
// where the console stood at each wait). (The built binary run as a process
// is a BuiltDoorRun, testkit/built_door_run.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/kit.h"
#include "testkit/fake_platform.h"
#include "platform/platform.h"
#include "testkit/scratch_dir.h"

namespace testkit {

inline const std::string kEsc = "\x1b";
// What the local console gets when the caller hangs up.
inline const std::string kCarrierLost =
    "\x1b[0m\x1b[2J\xFE CARRIER LOST!\a\r\n";

// The caller's port of a remote run in these tests (COM2), and the port a
// local run has (the program driver sets 3).
inline constexpr std::uint16_t kCallerPort = 1;
inline constexpr std::uint16_t kLocalPort = 3;

enum class Mode { kRemote, kLocal };
const char* ModeName(Mode mode);
// Puts the run in the mode, as ReadDropFiles and the driver would.
void Enter(doorkit::Kit& kit, Mode mode);

// Bytes arriving at a moment (in retraces).
struct Arrival {
  std::uint64_t at;
  std::string bytes;
};

// One run of door code: a scratch directory and the fake over it.
class FakeDoorRun {
 public:
  FakeDoorRun() : fake_(dir_.path()) {}
  platform::FakePlatform& fake() { return fake_; }
  const ScratchDir& dir() const { return dir_; }

  void Script(const std::vector<Arrival>& local,
              const std::vector<Arrival>& remote);

  // Runs the body inside RunProgram on the fake (or on a platform built over
  // it) and returns the exit code, after checking that the platform was
  // ended with that same code.
  int Run(const std::function<void(doorkit::Kit&)>& body);
  int RunOn(platform::Platform& os,
            const std::function<void(doorkit::Kit&)>& body);

 private:
  ScratchDir dir_;
  platform::FakePlatform fake_;
};

// The fake's port with one difference: from carrier test number failFrom on
// (counted from 1) the carrier is gone, so that the loss can be placed at
// exactly one poll. failFrom 0 never cuts it.
class CarrierCut : public platform::SerialPortOver {
 public:
  CarrierCut(platform::SerialPort& inner, int failFrom)
      : SerialPortOver(inner), failFrom_(failFrom) {}
  bool CarrierPresent(std::uint16_t port) override;

 private:
  int failFrom_;
  int tests_ = 0;
};

// The fake's retrace, noting how much the console held at each wait.
class RetraceMarks : public platform::Retrace {
 public:
  explicit RetraceMarks(platform::FakePlatform& fake);
  platform::ErrorCode WaitOne() override;
  // The console with a "|" wherever one retrace was waited.
  std::string Transcript() const;

 private:
  platform::FakePlatform& fake_;
  platform::Retrace& inner_;
  std::vector<std::size_t> marks_;
};

// The fake's platform with the port or the retrace replaced.
platform::Platform WithSerial(platform::FakePlatform& fake,
                              platform::SerialPort& serial);
platform::Platform WithRetrace(platform::FakePlatform& fake,
                               platform::Retrace& retrace);

// A key as ReadKey returned it, with the retraces waited by then.
using KeyAt = std::pair<int, std::uint64_t>;

// Reads count keys in the mode, each with the retraces waited so far.
std::vector<KeyAt> ReadKeys(FakeDoorRun& run, Mode mode, int count);

}  // namespace testkit
