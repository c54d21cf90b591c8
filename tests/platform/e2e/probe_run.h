// The door kit's probe (tools/doorkit-probe) as the built program of a run:
// what the platform's end-to-end tests start on the pseudo-terminals.
#pragma once

#include "testkit/built_door_run.h"

namespace e2e {

struct ProbeRun : testkit::BuiltDoorRun {
  ProbeRun() : BuiltDoorRun(DOORKIT_PROBE_PATH) {}
};

}  // namespace e2e
