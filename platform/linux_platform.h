// The Linux layer: the whole platform of a real run.
//
// The local console is standard output and the local keyboard standard
// input; the caller's line is the device of COMn; the retrace is a 70 Hz
// clock that sleeps. See the implementation files for the choices made
// where the DOS services have no Linux counterpart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

class LinuxPlatform {
 public:
  // argv as main received it. Puts a terminal on standard input into raw
  // mode and installs the handlers that restore it on every way out.
  LinuxPlatform(int argc, char** argv);
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace platform
