// The door kit's probe (tools/doorkit-probe) as the built program of a run:
// what the platform's end-to-end tests start on the pseudo-terminals, and
// what they take from the test kit for it.
#pragma once

#include <filesystem>

#include "testkit/built_door_run.h"
#include "testkit/process.h"
#include "testkit/pty.h"

namespace e2e {

namespace fs = std::filesystem;
using testkit::DescribeDifference;
using testkit::Ending;
using testkit::FindOnPath;
using testkit::Millis;
using testkit::kPatience;
using testkit::Pty;
using testkit::SameBytes;
using testkit::StandardFiles;
using testkit::SteadyClock;
using testkit::SysopSettings;

struct ProbeRun : testkit::BuiltDoorRun {
  ProbeRun() : BuiltDoorRun(DOORKIT_PROBE_PATH) {}
};

}  // namespace e2e
