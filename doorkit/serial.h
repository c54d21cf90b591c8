// The caller's line through the six port primitives, and the carrier watch.
//
// The port operations always call the port layer on the port of DoorInfo,
// in a local run too; it is Emit and ReadKey that decide whether to use it.
#pragma once

#include <cstdint>

#include "doorkit/kit.h"

namespace doorkit {

// Initialises the port; returns the port layer's answer (0x1954 when open).
// A remote run whose port does not open ends here: kPortUnopenable
// (doorkit/messages.h, the DOOR32.SYS fault under --door32) on the local
// console and in the log, the exit code the DOS code of the failed open.
std::uint16_t OpenPort(Kit& kit);
// Releases the port without hanging up.
void ClosePort(Kit& kit);
bool CarrierPresent(Kit& kit);
// Read-ahead, then the carrier check; a byte waiting when the carrier is
// found lost is never delivered.
bool RemoteCharWaiting(Kit& kit);
std::uint8_t ReceiveChar(Kit& kit);
void SendChar(Kit& kit, std::uint8_t byte);

// Returns when the carrier is present or the run is local. Otherwise the
// run becomes local, the local screen is cleared, kCarrierLost
// (doorkit/messages.h) is shown on the local console and the program ends
// with exit code 0, the port left open. A remote run whose caller is there
// but held a write to the line past a limit of the visit ends at that limit
// (EndIfWriteGaveUp, doorkit/endings.h).
void CarrierCheck(Kit& kit);

// The end of a run whose local console went away (end of input, hang-up):
// the carrier-lost stop, with console failures ignored since the console is
// what is gone.
[[noreturn]] void LocalConsoleGone(Kit& kit);

}  // namespace doorkit
