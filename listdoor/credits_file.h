// The credits file TAV!LIST.DAT: five coded lines, read once at start-up.
#pragma once

#include "doorkit/kit.h"
#include "listdoor/door_files.h"
#include "listdoor/messages.h"
#include "listdoor/records.h"

namespace listdoor {

// Reads ProgramDir + TAV!LIST.DAT and leaves the five decoded texts in
// credits, or ends the program: the missing file with its message and the
// port released (exit code 0), a damaged file with the damaged-file stop,
// a read or close failure with the run-time error stop.
void ReadCreditsFile(doorkit::Kit& kit, CreditLines& credits);

// The plain text of an encoded line. A line that cannot be decoded runs the
// damaged-file stop and does not return: both screens cleared, line 5 of
// credits (still encoded) decoded and shown on the local console only, one
// key awaited, exit code 0 with the port left open.
doorkit::Text DecodeCreditLine(doorkit::Kit& kit, const CreditLines& credits,
                               const doorkit::Text& encoded);

}  // namespace listdoor
