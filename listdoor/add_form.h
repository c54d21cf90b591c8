// The add form: the caller puts a board of their own on the list. The
// oldest entry drops off in memory, the nine fields of the new last entry
// are edited one by one on the TAV!ADD.ANS screen, and the list is saved
// once all nine hold text. A field left with Escape or empty asks whether
// to give up; "Y" leaves without saving anything.
#pragma once

#include "listdoor/records.h"

namespace listdoor {

void AddEntryForm(Door& door);

}  // namespace listdoor
