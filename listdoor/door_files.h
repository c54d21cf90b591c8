// The door's own files and how their names are made: each is opened as
// ProgramDir + its name, in the directory of the program file, whatever
// the current directory (which holds the node's drop files).
#pragma once

#include <string>
#include <string_view>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"

namespace listdoor {

// The control file: positions, colours and fixed texts of the screens.
inline constexpr std::string_view kControlFileName = "TAV!LIST.CTL";
// The credits file: five coded lines.
inline constexpr std::string_view kCreditsFileName = "TAV!LIST.DAT";
// The list of boards.
inline constexpr std::string_view kListFileName = "BBS.DAT";
// The record of every change to the list (listdoor/list_journal.h), and
// the older part of it kept once it has grown to its bound.
inline constexpr std::string_view kJournalFileName = "listdoor.journal";
inline constexpr std::string_view kOlderJournalFileName = "listdoor.journal.1";
// The screens: the bulletin, the interactive list, and the one the detail
// view and the add form share.
inline constexpr std::string_view kBulletinScreenName = "TAV!LIST.ANS";
inline constexpr std::string_view kListScreenName = "TAV!BBS.ANS";
inline constexpr std::string_view kEntryScreenName = "TAV!ADD.ANS";
// The files a door directory must hold before the first visit: all of the
// above but the list, which the door makes itself.
inline constexpr std::string_view kRequiredDoorFiles[] = {
    kControlFileName, kCreditsFileName, kBulletinScreenName, kListScreenName,
    kEntryScreenName};

// The directory of the program file in DOS form, in its own letter case, ending in a
// backslash; empty when the program's path holds no backslash.
doorkit::Text ProgramDir(doorkit::Kit& kit);

// The program directory as DOS form of a given program path.
doorkit::Text ProgramDirOf(std::string_view programPath);

// The DOS name of one of the door's own files: ProgramDir + name.
std::string DoorFileName(doorkit::Kit& kit, std::string_view name);

}  // namespace listdoor
