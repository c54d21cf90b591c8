// The list file BBS.DAT: one record of 2820 bytes, the image of BbsList.
//
// Every operation opens the file, does its work and closes it again.
// Several nodes may share the file: SaveList reads the record again under
// an exclusive lock and replaces it in one step. See docs/sysop-guide.md,
// "Several nodes sharing one door directory", and docs/design.md, "How the
// door differs from a DOS door".
#pragma once

#include "doorkit/kit.h"
#include "listdoor/door_files.h"
#include "listdoor/records.h"

namespace listdoor {

// A damaged length byte would let a painter show bytes beyond its slot:
// each one above its slot's capacity is cut to the capacity.
void CutOverlongTexts(BbsList& list);

// The placeholder texts of a board that no caller has filled (each
// field's own, listdoor/board_fields.h) in all fifteen entries.
void SetPlaceholders(BbsList& list);
// Whether the entry (0 to 14) holds the placeholder texts in all nine fields.
bool IsPlaceholderEntry(const BbsList& list, int entry);

// Makes room for a new board: entries 2 to 15 move up to 1 to 14 and entry
// 15 becomes empty in every array. The old entry 1 is gone.
void MakeRoom(BbsList& list);

// Makes sure BBS.DAT exists: when it does not, the file is created with the
// placeholders (and list holds them), complete before any other copy can
// see it. An existing file is left alone whatever it holds. Any other
// failure is the run-time error stop.
void EnsureListFile(doorkit::Kit& kit, BbsList& list);

// Reads record 0 into list; a length byte above its slot's capacity is cut
// to the capacity. Returns 0, or the code of the failed open (list then
// unchanged). A short record or another failure is the run-time error stop.
doorkit::ErrorCode LoadList(doorkit::Kit& kit, BbsList& list);

// Saves the new board in entry 15 of list: under an exclusive lock, reads
// the record again, makes room in it, puts list's entry 15 at its end and
// writes it back, durable before the lock is released. Afterwards list
// holds what was written. Every failure is the run-time error stop.
void SaveList(doorkit::Kit& kit, BbsList& list);

}  // namespace listdoor
