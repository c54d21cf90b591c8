// listdoor-list: the sysop's editor of the list of boards, BBS.DAT.
//
// It reads and writes the list exactly as the door does: a shared lock to
// read, and for every change the exclusive lock, the record read again
// under it, the change applied to what was read, and the door's own
// replace of the file. Callers on other nodes may be in the door meanwhile;
// neither their boards nor the sysop's edit is lost.
//
// Every value is held to what the add form takes for its field: its length
// and its characters, and text in it. An import gives a whole list back,
// so a field of it may be empty, as the door holds and shows one. A
// refusal writes nothing. Every change is written into the list's journal
// first, as the door writes a caller's add, with the Linux user who made
// it; history and restore read the journal back (tools/list_history.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/list_journal.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "platform/linux/atomic_write.h"
#include "platform/linux/files.h"
#include "platform/linux/program.h"
#include "platform/linux/waits.h"
#include "tools/dos_error_words.h"
#include "tools/field_values.h"
#include "tools/imported_entry.h"
#include "tools/list_csv.h"
#include "tools/list_editor.h"
#include "tools/list_history.h"
#include "tools/list_json.h"
#include "tools/sysop_text.h"
#include "tools/tool_options.h"

namespace {

using field_values::Field;
using field_values::Given;
using listdoor::BbsList;
using platform::Files;
using sysop_text::DosErrorInWords;

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;

constexpr std::string_view kProgram = "listdoor-list";
// Given to the file calls without a directory; the LinuxFiles object is constructed with that.
const std::string kList(listdoor::kListFileName);

// The most an import reads of its file. The largest export, every byte of
// every slot a control byte written as \u001b, takes less than 20 KiB; a
// file fifty times that is no list, and a hostile one (a string of 100 MB)
// is refused before any of it is held.
constexpr std::size_t kMostImportBytes = 1024 * 1024;

constexpr std::string_view kUsage =
    "usage: listdoor-list [--dir=DIR] show [N]\n"
    "       listdoor-list [--dir=DIR] export [--format=json|csv] [FILE]\n"
    "       listdoor-list [--dir=DIR] import [--format=json|csv] FILE\n"
    "       listdoor-list [--dir=DIR] remove N\n"
    "       listdoor-list [--dir=DIR] set N FIELD VALUE\n"
    "       listdoor-list [--dir=DIR] history [N] [--format=json|table]\n"
    "       listdoor-list [--dir=DIR] restore ID\n"
    "       listdoor-list --help | --version\n"
    "\n"
    "The list of boards (BBS.DAT) of the door directory DIR (default: the\n"
    "current directory). Entries are numbered 1 (the oldest, the next to\n"
    "drop off) to 15. FIELD is one of name, number, sysop, hours, size,\n"
    "info1, info2, info3, info4, or the label the screens show instead:\n"
    "\"board name\" (or board-name), \"phone number\", speeds, notes,\n"
    "software, networks; in any letter case. Text is UTF-8, held to what a\n"
    "caller may type into the field; an import may give a field back empty.\n"
    "Without --format, a FILE named *.json or *.csv is in that format, any\n"
    "other is JSON. Every change goes into the journal, listdoor.journal:\n"
    "history shows its last N changes (20), restore ID puts an entry a\n"
    "change took out back on the list as the newest.\n"
    "\n"
    "Options go before or after the command, as --dir=DIR or --dir DIR.\n"
    "\"--\" ends them: a VALUE that starts with \"-\" goes after it.\n";

// ---------------------------------------------------------------- fields

// "listdoor-list: what" on standard error: a refusal, or what the tool
// noticed on its way.
void PrintProblem(const std::string& what) {
  std::cerr << kProgram << ": " << what << '\n';
}

// The value as code page 437 bytes, or nothing after printing why not.
std::optional<std::string> CheckedValue(int entry, const Field& field,
                                        std::string_view utf8, Given given) {
  std::string refusal;
  std::optional<std::string> bytes =
      field_values::CheckedValue(entry, field, utf8, given, &refusal);
  if (!bytes) PrintProblem(refusal);
  return bytes;
}

// Takes 1 to 15 in plain digits. The limit of two characters keeps the sum small: "15" is 1 * 10 +
// 5, "07" is 7, while "0", "16", "+3" and "007" give nothing.
std::optional<int> EntryNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > BbsList::kEntries) return std::nullopt;
  return value;
}

// ----------------------------------------------------------- the record

struct Loaded {
  BbsList list{};
  // The record's bytes as read, before any cut: what the journal's line
  // before this change left.
  BbsList record{};
  // What is wrong with the record as it stands; the door cuts an overlong
  // text to its slot when it loads the list.
  std::vector<std::string> damage;
};

std::uint8_t* RecordBytes(BbsList& list) {
  return reinterpret_cast<std::uint8_t*>(&list);
}

// Runs directly after a full read, before any command looks at the fields, so that show, export
// and change all work on texts that fit their slots.
void NoteAndCutDamage(Loaded& loaded) {
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const Field& field : listdoor::kBoardFields) {
      // The length byte as stored, which a damaged file can set to anything up to 255. With 200 in
      // a slot of 20, the entry is noted and its first 20 bytes are kept.
      std::uint8_t length = field.length(loaded.list, i);
      if (length <= field.capacity) continue;
      loaded.damage.push_back(
          "entry " + std::to_string(i + 1) + ", field " +
          std::string(field.name) + ": length byte " + std::to_string(length) +
          " is beyond its slot of " + std::to_string(field.capacity) +
          " (the door shows the first " + std::to_string(field.capacity) +
          ")");
      // The bytes are first copied into a string of their own, so the field is not written from
      // the memory it occupies.
      field.set(loaded.list, i,
                std::string(field.get(loaded.list, i).data(), field.capacity));
    }
}

// Reads the record of an open list; false after saying why.
bool ReadRecord(Files& files, Files::Handle handle, const std::string& name,
                Loaded& loaded) {
  std::size_t got = 0;
  platform::ErrorCode failure =
      files.Read(handle, RecordBytes(loaded.list), BbsList::kRecordSize, &got);
  if (failure != platform::kOk) {
    PrintProblem(name + ": cannot be read: " + DosErrorInWords(failure));
    return false;
  }
  if (got < BbsList::kRecordSize) {
    PrintProblem(name + ": short: " + std::to_string(got) + " bytes of " +
                 std::to_string(BbsList::kRecordSize) +
                 "; the door stops with a run-time error on it");
    return false;
  }
  loaded.record = loaded.list;
  NoteAndCutDamage(loaded);
  return true;
}

// The list as a caller's visit reads it, under the shared lock.
std::optional<Loaded> LoadShared(platform::LinuxFiles& files,
                                 const std::string& dir) {
  const std::string shownName = dir + "/" + kList;
  Files::Handle handle = -1;
  platform::ErrorCode opened = files.OpenLocked(
      kList, Files::Access::kRead, Files::Lock::kShared, &handle);
  if (opened != platform::kOk) {
    PrintProblem(
        shownName + ": cannot be opened: " + DosErrorInWords(opened) +
        (opened == platform::kFileNotFound
             ? " (the door makes it with placeholders at its first visit)"
             : ""));
    return std::nullopt;
  }
  Loaded loaded;
  bool read = ReadRecord(files, handle, shownName, loaded);
  files.Close(handle);
  if (!read) return std::nullopt;
  return loaded;
}

// Why the journal was refused, in words, where the open says more than
// its code.
std::string JournalRefusal(const platform::LinuxFiles& files) {
  switch (files.LastRefusal()) {
    case platform::LinuxFiles::Refusal::kSymbolicLink:
      return " (a symbolic link)";
    case platform::LinuxFiles::Refusal::kSecondName:
      return " (a file with a second name, a hard link)";
    case platform::LinuxFiles::Refusal::kNotRegularFile:
      return " (not a regular file)";
    default:
      return "";
  }
}

// Writes the change into the journal, under the lock the handle holds;
// a journal that cannot be written is said, and the change goes ahead.
void Journal(platform::LinuxFiles& files, const std::string& dir,
             Files::Handle handle, std::string_view what,
             const std::optional<listdoor::EntryMoves>& moves,
             const std::string& restored, const Loaded& loaded) {
  listdoor::ListChange change{
      what, {std::nullopt, "tool", platform::RealUserName()},
      platform::LinuxClock().Now(), restored, moves};
  listdoor::JournalOutcome outcome = listdoor::JournalChange(
      files,
      {std::string(listdoor::kJournalFileName),
       std::string(listdoor::kOlderJournalFileName)},
      handle, change, loaded.record, loaded.list);
  if (!outcome.trouble.empty())
    PrintProblem(dir + "/" + std::string(listdoor::kJournalFileName) + ": " +
        outcome.trouble + (outcome.written ? "" : JournalRefusal(files)) +
        (outcome.written ? "" : "; the change is saved without its line"));
}

// Applies a change the way the door saves a new board: the list made when
// it is not there, the exclusive lock, the record read again under it, the
// change applied to it and written into the journal (moves: how the
// change moves the entries it keeps), the door's replace of the file.
int ChangeUnderLock(const std::string& dir, std::string_view what,
                    const std::optional<listdoor::EntryMoves>& moves,
                    const std::function<void(BbsList&)>& edit,
                    const std::string& restored = "") {
  platform::LinuxFiles files(dir);
  const std::string shownName = dir + "/" + kList;
  BbsList fresh{};
  listdoor::SetPlaceholders(fresh);
  platform::ErrorCode created =
      files.CreateComplete(kList, RecordBytes(fresh), BbsList::kRecordSize);
  if (created != platform::kOk && created != platform::kFileExists) {
    PrintProblem(shownName +
                 ": cannot be created: " + DosErrorInWords(created));
    return kExitRefused;
  }
  Files::Handle handle = -1;
  if (platform::ErrorCode opened = files.OpenLocked(
          kList, Files::Access::kReadWrite, Files::Lock::kExclusive, &handle);
      opened != platform::kOk) {
    PrintProblem(shownName + ": cannot be opened: " + DosErrorInWords(opened));
    return kExitRefused;
  }
  Loaded loaded;
  int result = kExitRefused;
  if (ReadRecord(files, handle, shownName, loaded)) {
    for (const std::string& damage : loaded.damage)
      PrintProblem(shownName + ": " + damage + "; written back cut");
    edit(loaded.list);
    Journal(files, dir, handle, what, moves, restored, loaded);
    platform::ErrorCode written = files.ReplaceStart(
        handle, kList, RecordBytes(loaded.list), BbsList::kRecordSize);
    if (written == platform::kOk)
      result = kExitDone;
    else
      PrintProblem(shownName +
                   ": cannot be written: " + DosErrorInWords(written));
  }
  if (files.Close(handle) != platform::kOk && result == kExitDone) {
    PrintProblem(shownName + ": cannot be closed");
    result = kExitRefused;
  }
  return result;
}

// ------------------------------------------------------------ show

// The text shown, padded with blanks to `width` as the door counts its
// text: one for each byte.
std::string ShownPadded(std::string_view bytes, std::size_t width) {
  std::string out = sysop_text::Shown(bytes);
  for (std::size_t n = bytes.size(); n < width; ++n) out += ' ';
  return out;
}

int ReportDamage(const Loaded& loaded, const std::string& dir) {
  for (const std::string& damage : loaded.damage)
    PrintProblem(dir + "/" + kList + ": damaged: " + damage);
  return loaded.damage.empty() ? kExitDone : kExitRefused;
}

// A field as show N names it: "info3 (software)", or only "sysop" where
// the screens call it so too.
std::string Called(const Field& field) {
  std::string called(field.name);
  if (field.label != field.name)
    called += " (" + std::string(field.label) + ")";
  return called;
}

// The widest of those names, and one blank.
constexpr std::size_t kCalledWidth = [] {
  std::size_t widest = 0;
  for (const Field& field : listdoor::kBoardFields) {
    std::size_t width = field.name.size();
    if (field.label != field.name) width += field.label.size() + 3;
    widest = std::max(widest, width);
  }
  return widest + 1;
}();

int ShowList(const std::string& dir, std::optional<int> entry) {
  platform::LinuxFiles files(dir);
  std::optional<Loaded> loaded = LoadShared(files, dir);
  if (!loaded) return kExitRefused;
  const BbsList& list = loaded->list;
  if (entry) {
    const int i = *entry - 1;
    std::cout << "Entry " << *entry << " of " << BbsList::kEntries
              << (listdoor::IsPlaceholderEntry(list, i) ? " (placeholder)" : "")
              << '\n';
    // Each field by its name and, where the screens call it otherwise,
    // their label: the two names set and an import take.
    for (const Field& field : listdoor::kBoardFields)
      std::cout << "  " << ShownPadded(Called(field), kCalledWidth) << ' '
                << sysop_text::Shown(field.get(list, i)) << '\n';
  } else {
    // The four columns of the door's own list.
    std::cout << " #  " << ShownPadded("Name", 20) << "  "
              << ShownPadded("Sysop", 20) << "  " << ShownPadded("Number", 18)
              << "  Hours\n";
    for (int i = 0; i < BbsList::kEntries; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%2d", i + 1);
      std::string line = std::string(number) + "  " +
                         ShownPadded(list.name[i].view(), 20) + "  " +
                         ShownPadded(list.sysop[i].view(), 20) + "  " +
                         ShownPadded(list.number[i].view(), 18) + "  " +
                         ShownPadded(list.hours[i].view(), 11);
      if (listdoor::IsPlaceholderEntry(list, i)) line += "  (placeholder)";
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::cout << line << '\n';
    }
  }
  return ReportDamage(*loaded, dir);
}

// ------------------------------------------------------------ commands

enum class Format { kJson, kCsv };

constexpr tool_options::Option kOptions[] = {{"dir", "DIR"},
                                             {"format", "json|csv"}};

// A command line the tool cannot read: why, then the usage.
int RefuseCommandLine(const std::string& why) {
  return tool_options::Refused(kProgram, kUsage, why);
}

bool EndsInNoCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  name.remove_prefix(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// The format of the list file an import reads or an export writes: the
// one --format names, else the one its name ends in (.json, .csv, in any
// letter case), else JSON. A name that ends in neither is said to be read
// or written as JSON, on standard error, since the sysop may have meant
// CSV; standard output (no FILE, or "-") is JSON without a word.
Format FormatOf(const std::optional<std::string>& given,
                const std::optional<std::string>& file, bool import) {
  if (given) return *given == "csv" ? Format::kCsv : Format::kJson;
  if (!file || *file == "-") return Format::kJson;
  if (EndsInNoCase(*file, ".json")) return Format::kJson;
  if (EndsInNoCase(*file, ".csv")) return Format::kCsv;
  PrintProblem(*file + (import ? ": read" : ": written") +
               " as JSON: its name ends in neither .json nor .csv "
               "(--format=csv " + (import ? "reads" : "writes") + " CSV)");
  return Format::kJson;
}

// The file an import names, up to kMostImportBytes; nothing after printing
// why not.
std::optional<std::string> ReadImportFile(const std::string& name) {
  std::string bytes;
  bool larger = false;
  switch (sysop_text::ReadFileUpTo(name, kMostImportBytes, bytes, &larger)) {
    case sysop_text::WholeFileFault::kNone:
      if (!larger) return bytes;
      PrintProblem(name + ": larger than " + std::to_string(kMostImportBytes) +
                   " bytes, far more than an export of the list takes; it "
                   "is not read");
      break;
    case sysop_text::WholeFileFault::kCannotOpen:
      PrintProblem(name + ": cannot be opened");
      break;
    case sysop_text::WholeFileFault::kCannotRead:
      PrintProblem(name + ": cannot be read");
      break;
  }
  return std::nullopt;
}

int ExportList(const std::string& dir, Format format,
               const std::optional<std::string>& output) {
  platform::LinuxFiles files(dir);
  std::optional<Loaded> loaded = LoadShared(files, dir);
  if (!loaded) return kExitRefused;
  if (!loaded->damage.empty()) return ReportDamage(*loaded, dir);
  std::string text = format == Format::kJson
                         ? list_json::ExportedList(loaded->list)
                         : list_csv::ExportedList(loaded->list);
  if (!output || *output == "-") {
    std::cout << text << std::flush;
    return std::cout ? kExitDone : kExitRefused;
  }
  platform::AtomicWriteResult written =
      platform::WriteFileAtomically(*output, text);
  if (!written.ok()) {
    PrintProblem(*output + ": cannot be written: " + written.Reason());
    return kExitRefused;
  }
  return kExitDone;
}

int ImportList(const std::string& dir, Format format,
               const std::string& input) {
  std::optional<std::string> text = ReadImportFile(input);
  if (!text) return kExitRefused;
  std::vector<ImportedEntry> entries;
  std::string refusal;
  bool read = format == Format::kJson
                  ? list_json::ReadEntries(input, *text, entries, &refusal)
                  : list_csv::ReadEntries(input, *text, entries, &refusal);
  if (!read) {
    PrintProblem(refusal);
    return kExitRefused;
  }
  if (entries.size() > static_cast<std::size_t>(BbsList::kEntries)) {
    PrintProblem(input + ": " + std::to_string(entries.size()) +
                 " entries, the list holds " +
                 std::to_string(BbsList::kEntries));
    return kExitRefused;
  }
  // The entries of the file are the newest; placeholders fill the oldest
  // slots. Every value is checked before the list is touched. An import
  // replaces the whole list with one given back (an export, a backup, the
  // list of another door directory), so an empty field is taken as the
  // door holds it; its length and characters are held as for any value.
  const int first = BbsList::kEntries - static_cast<int>(entries.size());
  std::vector<std::vector<std::string>> values(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const int slot = first + static_cast<int>(e);
    for (const Field& field : listdoor::kBoardFields) {
      auto found = entries[e].values.find(std::string(field.name));
      if (found == entries[e].values.end()) {
        if (entries[e].placeholder) {
          values[e].emplace_back(field.get(field_values::Placeholders(), slot));
          continue;
        }
        PrintProblem(entries[e].where + " (entry " + std::to_string(slot + 1) +
                     "): field " + std::string(field.name) + " is missing");
        return kExitRefused;
      }
      std::optional<std::string> bytes =
          CheckedValue(slot + 1, field, found->second, Given::kBack);
      if (!bytes) {
        PrintProblem("  in " + entries[e].where);
        return kExitRefused;
      }
      values[e].push_back(std::move(*bytes));
    }
  }
  return ChangeUnderLock(dir, "import", std::nullopt, [&](BbsList& list) {
    for (int slot = 0; slot < first; ++slot)
      field_values::PutPlaceholder(list, slot);
    for (std::size_t e = 0; e < entries.size(); ++e)
      for (std::size_t f = 0; f < listdoor::kBoardFields.size(); ++f)
        listdoor::kBoardFields[f].set(list, first + static_cast<int>(e),
                                      values[e][f]);
  });
}

int RemoveEntry(const std::string& dir, int entry) {
  return ChangeUnderLock(dir, "remove", listdoor::MovesOfRemoval(entry - 1),
                         [&](BbsList& list) {
    // The older entries move up one slot, so that the placeholder in slot 1
    // is the next to drop off when a caller adds a board.
    listdoor::ForEachListArray(list, [&](auto& array) {
      for (int i = entry - 1; i > 0; --i) array[i] = array[i - 1];
    });
    field_values::PutPlaceholder(list, 0);
  });
}

int SetField(const std::string& dir, int entry, const Field& field,
             const std::string& value) {
  std::optional<std::string> bytes =
      CheckedValue(entry, field, value, Given::kTyped);
  if (!bytes) return kExitRefused;
  return ChangeUnderLock(
      dir, "set", listdoor::MovesInPlace(),
      [&](BbsList& list) { field.set(list, entry - 1, *bytes); });
}

// ------------------------------------------------------------ dispatch

// A command line as a command takes it.
struct Invocation {
  std::string dir = ".";              // --dir
  // --format, when given: one of the command's formats.
  std::optional<std::string> format;
  std::vector<std::string> operands;  // after the command's name
};

// The entry an operand numbers; nothing after saying there is none.
std::optional<int> EntryOf(const std::string& text) {
  std::optional<int> entry = EntryNumber(text);
  if (!entry)
    PrintProblem("entry " + text +
                 ": there is no such entry; they are numbered 1 to " +
                 std::to_string(BbsList::kEntries));
  return entry;
}

int RunShow(const Invocation& call) {
  if (call.operands.size() > 1)
    return RefuseCommandLine("show takes at most one entry number");
  if (call.operands.empty()) return ShowList(call.dir, std::nullopt);
  std::optional<int> entry = EntryOf(call.operands[0]);
  return entry ? ShowList(call.dir, entry) : kExitRefused;
}

int RunExport(const Invocation& call) {
  if (call.operands.size() > 1) return RefuseCommandLine("export writes one file");
  std::optional<std::string> output;
  if (!call.operands.empty()) output = call.operands[0];
  return ExportList(call.dir, FormatOf(call.format, output, false), output);
}

int RunImport(const Invocation& call) {
  if (call.operands.size() != 1) return RefuseCommandLine("import reads one file");
  const std::string& input = call.operands[0];
  return ImportList(call.dir, FormatOf(call.format, input, true), input);
}

int RunRemove(const Invocation& call) {
  if (call.operands.size() != 1)
    return RefuseCommandLine("remove takes one entry number");
  std::optional<int> entry = EntryOf(call.operands[0]);
  return entry ? RemoveEntry(call.dir, *entry) : kExitRefused;
}

int RunSet(const Invocation& call) {
  if (call.operands.size() != 3)
    return RefuseCommandLine("set takes N FIELD VALUE");
  std::optional<int> entry = EntryOf(call.operands[0]);
  if (!entry) return kExitRefused;
  const Field* field = field_values::FieldCalled(call.operands[1]);
  if (!field) {
    PrintProblem("entry " + call.operands[0] + ": unknown field \"" +
                 call.operands[1] + "\"; the fields are " +
                 field_values::FieldNamesInWords());
    return kExitRefused;
  }
  return SetField(call.dir, *entry, *field, call.operands[2]);
}

int RunHistory(const Invocation& call) {
  return list_history::History(call.dir, call.format == "json",
                               call.operands, RefuseCommandLine);
}

int RunRestore(const Invocation& call) {
  if (call.operands.size() != 1) return RefuseCommandLine("restore takes one ID");
  return list_history::Restore(
      call.dir, call.operands[0],
      [&](std::string_view what, const std::string& restored,
          const std::function<void(BbsList&)>& edit) {
        return ChangeUnderLock(call.dir, what, listdoor::MovesOfAdd(), edit,
                               restored);
      },
      RefuseCommandLine);
}

// One command of the tool: its name, the formats its --format may name
// ("json|csv"; none when it takes no --format; every command takes
// --dir), and what it does with the rest of the line.
struct Command {
  std::string_view name;
  std::string_view formats;
  int (*run)(const Invocation&);
};

constexpr std::string_view kListFormats = "json|csv";

constexpr Command kCommands[] = {
    {"show", "", RunShow},
    {"export", kListFormats, RunExport},
    {"import", kListFormats, RunImport},
    {"remove", "", RunRemove},
    {"set", "", RunSet},
    {"history", "json|table", RunHistory},
    {"restore", "", RunRestore},
};

// Whether the name is one of the formats "a|b|c".
bool OneOf(std::string_view formats, std::string_view name) {
  while (!formats.empty()) {
    const std::size_t bar = formats.find('|');
    if (formats.substr(0, bar) == name) return true;
    if (bar == std::string_view::npos) break;
    formats.remove_prefix(bar + 1);
  }
  return false;
}

}  // namespace

int list_editor::Run(const std::vector<std::string>& args) {
  const tool_options::CommandLine line = tool_options::Read(args, kOptions);
  if (std::optional<int> answered =
          tool_options::Answered(line, kProgram, kUsage))
    return *answered;
  if (line.operands.empty()) return RefuseCommandLine("");
  const std::string& name = line.operands.front();
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (c.name == name) command = &c;
  if (!command) return RefuseCommandLine("unknown command \"" + name + "\"");

  Invocation call;
  if (std::optional<std::string> dir = line.Value("dir")) call.dir = *dir;
  if (std::optional<std::string> format = line.Value("format")) {
    if (command->formats.empty())
      return RefuseCommandLine(name + " takes no --format");
    if (!OneOf(command->formats, *format))
      return RefuseCommandLine("option '--format': " + name + " takes " +
                               std::string(command->formats) + ", not \"" +
                               *format + "\"");
    call.format = format;
  }
  call.operands.assign(line.operands.begin() + 1, line.operands.end());
  return command->run(call);
}
