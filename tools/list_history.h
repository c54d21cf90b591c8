// listdoor-list's history and restore: the list's journal
// (listdoor.journal and listdoor.journal.1, listdoor/list_journal.h) read
// back, and an entry that a change took out put on the list again.
//
// The journal is read with nlohmann-json, under the list's shared lock, so
// that no save starts the journal anew while it is read and the list read
// with it is the one the last line led to.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listdoor/records.h"

namespace list_history {

// A command line listdoor-list cannot read: says why, with the tool's
// usage, and returns the exit code of such a line.
using Refuse = std::function<int(const std::string& why)>;

// `history [N]`: the last N changes (20 when N is not given), oldest
// first, as a table (when, node, who, what, which boards went in and out,
// with the ID of each entry taken out), or asJson (--format=json) as the
// journal's lines stand. `operands` are those after "history"; a count
// that is none is refused. Returns the program's exit code.
int History(const std::string& dir, bool asJson,
            const std::vector<std::string>& operands, const Refuse& refuse);

// A change to the list made the door's way (listdoor-list's Change): what
// it is for the journal, the entry it restores, and the edit.
using ChangeMaker = std::function<int(
    std::string_view what, const std::string& restored,
    const std::function<void(listdoor::BbsList&)>& edit)>;

// `restore ID`: the entry that the journal names by ID ("12.1", as history
// shows it) put on the list as the newest, through change; the oldest
// entry then drops off, and the journal holds that too. Refused, with the
// reason, for an ID the journal does not hold, a placeholder, and an entry
// the list holds already. Returns the program's exit code.
int Restore(const std::string& dir, std::string_view id,
            const ChangeMaker& change, const Refuse& refuse);

}  // namespace list_history
