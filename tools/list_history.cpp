#include "tools/list_history.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doorkit/text_file.h"
#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/list_journal.h"
#include "listdoor/list_store.h"
#include "platform/cp437_text.h"
#include "platform/linux/files.h"
#include "tools/dos_error_words.h"
#include "tools/sysop_text.h"

namespace list_history {

namespace {

using listdoor::BbsList;
using nlohmann::json;
using platform::Files;

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;

constexpr std::string_view kProgram = "listdoor-list";
constexpr std::size_t kDefaultCount = 20;
constexpr std::size_t kFieldCount = listdoor::kBoardFields.size();

// A line far longer than any the door writes is not read: it is no line
// of the journal's.
constexpr std::size_t kLongestLine = 256 * 1024;
// A line of the journal nests an entry in a list in the change: anything
// deeper is not one of its lines, and is not built up in memory at all.
constexpr int kDeepestNesting = 3;

const std::string kList(listdoor::kListFileName);
const std::string kJournal(listdoor::kJournalFileName);
const std::string kOlderJournal(listdoor::kOlderJournalFileName);

void Say(const std::string& what) {
  std::cerr << kProgram << ": " << what << '\n';
}

// One entry of a change, its texts in UTF-8 as the line holds them.
struct Entry {
  int place = 0;
  bool placeholder = false;
  std::array<std::string, kFieldCount> fields;
  const std::string& name() const { return fields[0]; }
};

// Whether a change reached the list: the next line, or the list after the
// last line, starts from the record it made or from the one it found.
enum class Saved { kYes, kNo, kUnknown };

struct Change {
  std::uint64_t id = 0;
  std::string time;
  std::optional<std::int64_t> node;
  std::string run;
  std::string who;
  std::string what;
  std::string restored;
  std::vector<Entry> in;
  std::vector<Entry> out;
  std::string listBefore;
  std::string listAfter;
  std::string line;  // as it stands in the file
  Saved saved = Saved::kUnknown;
};

// --- reading ---

std::optional<std::string> Text(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Entry> EntryFrom(const json& item) {
  if (!item.is_object()) return std::nullopt;
  Entry entry;
  auto place = item.find("entry");
  auto placeholder = item.find("placeholder");
  if (place == item.end() || !place->is_number_unsigned() ||
      placeholder == item.end() || !placeholder->is_boolean())
    return std::nullopt;
  std::uint64_t number = place->get<std::uint64_t>();
  if (number < 1 || number > static_cast<std::uint64_t>(BbsList::kEntries))
    return std::nullopt;
  entry.place = static_cast<int>(number);
  entry.placeholder = placeholder->get<bool>();
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    std::string key(listdoor::kBoardFields[f].name);
    std::optional<std::string> text = Text(item, key.c_str());
    if (!text) return std::nullopt;
    entry.fields[f] = std::move(*text);
  }
  return entry;
}

std::optional<std::vector<Entry>> EntriesFrom(const json& object,
                                              const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return std::nullopt;
  std::vector<Entry> entries;
  for (const json& item : *found) {
    std::optional<Entry> entry = EntryFrom(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// A line as a change, or nothing when it is not one of the journal's lines.
std::optional<Change> ChangeFrom(std::string_view line) {
  if (line.size() > kLongestLine) return std::nullopt;
  json::parser_callback_t shallow = [](int depth, json::parse_event_t event,
                                       json&) {
    return !((event == json::parse_event_t::object_start ||
              event == json::parse_event_t::array_start) &&
             depth >= kDeepestNesting);
  };
  json object = json::parse(line.begin(), line.end(), shallow, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  Change change;
  auto id = object.find("id");
  if (id == object.end() || !id->is_number_unsigned()) return std::nullopt;
  change.id = id->get<std::uint64_t>();
  auto node = object.find("node");
  if (node == object.end()) return std::nullopt;
  if (node->is_number_integer())
    change.node = node->get<std::int64_t>();
  else if (!node->is_null())
    return std::nullopt;
  std::optional<std::string> time = Text(object, "time");
  std::optional<std::string> run = Text(object, "run");
  std::optional<std::string> who = Text(object, "who");
  std::optional<std::string> what = Text(object, "what");
  std::optional<std::string> before = Text(object, "list_before");
  std::optional<std::string> after = Text(object, "list_after");
  std::optional<std::vector<Entry>> in = EntriesFrom(object, "in");
  std::optional<std::vector<Entry>> out = EntriesFrom(object, "out");
  if (!time || !run || !who || !what || !before || !after || !in || !out)
    return std::nullopt;
  change.time = std::move(*time);
  change.run = std::move(*run);
  change.who = std::move(*who);
  change.what = std::move(*what);
  change.restored = Text(object, "restored").value_or("");
  change.listBefore = std::move(*before);
  change.listAfter = std::move(*after);
  change.in = std::move(*in);
  change.out = std::move(*out);
  change.line = std::string(line);
  return change;
}

// The whole of one of the door directory's files; nothing when it is not
// there. *readable is false, after saying why, for one that is there but
// cannot be read.
std::optional<std::string> WholeFile(platform::LinuxFiles& files,
                                     const std::string& dir,
                                     const std::string& name,
                                     bool* readable) {
  Files::Handle handle = -1;
  platform::ErrorCode opened = files.Open(name, Files::Access::kRead, &handle);
  if (opened == platform::kFileNotFound) return std::nullopt;
  if (opened != platform::kOk) {
    Say(dir + "/" + name + ": cannot be opened: " +
        sysop_text::DosErrorInWords(opened));
    *readable = false;
    return std::nullopt;
  }
  std::string bytes;
  platform::ErrorCode read = doorkit::ReadRest(files, handle, &bytes);
  files.Close(handle);
  if (read != platform::kOk) {
    Say(dir + "/" + name + ": cannot be read");
    *readable = false;
    return std::nullopt;
  }
  return bytes;
}

// The journal as it stands, and the list it led to.
struct Journal {
  std::vector<Change> changes;  // oldest first
  std::optional<BbsList> list;  // the list as it stands, when it could be read
  bool found = false;           // either file is there
  bool damaged = false;         // a line that is no change was skipped
};

void TakeLines(const std::string& dir, const std::string& name,
               std::string_view text, Journal& journal) {
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    ++number;
    if (line.empty()) continue;
    std::optional<Change> change = ChangeFrom(line);
    if (!change) {
      // A line cut short by a full disk or a crash is one such; its save
      // never went ahead.
      Say(dir + "/" + name + ": line " + std::to_string(number) +
          " is not a change of the journal's (damaged or cut short); "
          "skipped");
      journal.damaged = true;
      continue;
    }
    journal.changes.push_back(std::move(*change));
  }
}

// Each change judged by the one after it, the last by the list.
void JudgeSaves(Journal& journal) {
  std::optional<std::string> current;
  if (journal.list)
    current = listdoor::DigestText(listdoor::RecordDigest(*journal.list));
  for (std::size_t i = 0; i < journal.changes.size(); ++i) {
    Change& change = journal.changes[i];
    std::optional<std::string> next =
        i + 1 < journal.changes.size()
            ? std::optional(journal.changes[i + 1].listBefore)
            : current;
    if (!next)
      change.saved = Saved::kUnknown;
    else if (*next == change.listAfter)
      change.saved = Saved::kYes;
    else if (*next == change.listBefore)
      change.saved = Saved::kNo;
    else
      change.saved = Saved::kUnknown;
  }
}

// Reads both files of the journal and the list under the list's shared
// lock; false after saying why when a file is there but cannot be read.
bool ReadJournal(const std::string& dir, Journal& journal) {
  platform::LinuxFiles files(dir);
  Files::Handle list = -1;
  bool locked = files.OpenLocked(kList, Files::Access::kRead,
                                 Files::Lock::kShared,
                                 &list) == platform::kOk;
  if (locked) {
    BbsList record{};
    std::size_t got = 0;
    if (files.Read(list, &record, sizeof record, &got) == platform::kOk &&
        got == sizeof record)
      journal.list = record;
  }
  bool readable = true;
  for (const std::string& name : {kOlderJournal, kJournal}) {
    std::optional<std::string> text = WholeFile(files, dir, name, &readable);
    if (!text) continue;
    journal.found = true;
    TakeLines(dir, name, *text, journal);
  }
  if (locked) files.Close(list);
  JudgeSaves(journal);
  return readable;
}

// --- showing ---

// UTF-8 from the journal on the sysop's terminal: every control character
// (C0, DEL and C1) as "<1B>", as the tools show a control byte of the list.
std::string Shown(std::string_view text) {
  std::optional<std::vector<char32_t>> characters = cp437::DecodeUtf8(text);
  if (!characters) return "<not UTF-8>";
  std::string out;
  for (char32_t c : *characters) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", static_cast<unsigned>(c));
      out += code;
    } else {
      cp437::AppendUtf8(out, c);
    }
  }
  return out;
}

std::size_t Columns(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8)
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string Padded(std::string text, std::size_t width) {
  for (std::size_t n = Columns(text); n < width; ++n) text += ' ';
  return text;
}

std::string NodeShown(const Change& change) {
  if (change.run == "remote" && change.node)
    return std::to_string(*change.node);
  return Shown(change.run);
}

// Whether the text is a time as the journal writes it,
// "2024-03-09T21:30:05+01:00": digits and its separators, all ASCII.
bool IsJournalTime(std::string_view time) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (time.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = time[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9')
        : kShape[i] == '+' ? (c != '+' && c != '-')
                           : c != kShape[i])
      return false;
  }
  return true;
}

// "2024-03-09 21:30:05 +01:00" from the line's time; a time of any other
// shape (a hand-edited line) is shown as it stands.
std::string TimeShown(const std::string& time) {
  std::string shown = Shown(time);
  if (IsJournalTime(time)) {
    shown[10] = ' ';
    shown.insert(19, " ");
  }
  return shown;
}

std::string BoardShown(const Entry& entry) {
  if (entry.placeholder) return "(placeholder)";
  return Shown(entry.name());
}

std::string IdOf(const Change& change, std::size_t out) {
  return std::to_string(change.id) + "." + std::to_string(out + 1);
}

constexpr std::size_t kIdWidth = 8;
constexpr std::size_t kTimeWidth = 28;
constexpr std::size_t kNodeWidth = 6;
constexpr std::size_t kWhoWidth = 20;
constexpr std::size_t kWhatWidth = 12;
constexpr std::size_t kBoardWidth = 22;

std::string Row(const std::string& id, const std::string& time,
                const std::string& node, const std::string& who,
                const std::string& what, const std::string& board,
                const std::string& note = "") {
  std::string row = Padded(id, kIdWidth) + Padded(time, kTimeWidth) +
                    Padded(node, kNodeWidth) + " " + Padded(who, kWhoWidth) +
                    " " + Padded(what, kWhatWidth) + " " +
                    Padded(board, kBoardWidth) + note;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row + "\n";
}

// One row for the change, with the first entry it put in; a row for each
// other entry it put in, and one for each it took out, headed by the ID
// that restore takes.
std::string Table(const std::vector<const Change*>& changes) {
  std::string out = Row("ID", "When", "Node", "Who", "What", "Board");
  for (const Change* change : changes) {
    std::string what = Shown(change->what);
    if (!change->restored.empty()) what += " " + Shown(change->restored);
    std::string note;
    if (change->saved == Saved::kNo)
      note = "  not saved: the list never took this change";
    else if (change->saved == Saved::kUnknown)
      note = "  unconfirmed: the list was changed outside the journal";
    std::string first;
    if (!change->in.empty())
      first = "+ " + BoardShown(change->in.front());
    else if (change->out.empty())
      first = "(the order of the entries only)";
    out += Row(std::to_string(change->id), TimeShown(change->time),
               NodeShown(*change), Shown(change->who), what, first, note);
    for (std::size_t k = 1; k < change->in.size(); ++k)
      out += Row("", "", "", "", "", "+ " + BoardShown(change->in[k]));
    for (std::size_t k = 0; k < change->out.size(); ++k)
      out += Row(IdOf(*change, k), "", "", "", "",
                 "- " + BoardShown(change->out[k]));
  }
  return out;
}

std::optional<std::size_t> CountFrom(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// "12.1": the change's id and the place of the entry among those it took
// out, from 1.
struct EntryId {
  std::uint64_t change = 0;
  std::size_t out = 0;
};

std::optional<EntryId> EntryIdFrom(std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() ||
      dot > 19 || text.size() - dot - 1 > 4)
    return std::nullopt;
  EntryId id;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < dot)
      id.change = id.change * 10 + static_cast<std::uint64_t>(c - '0');
    else
      id.out = id.out * 10 + static_cast<std::size_t>(c - '0');
  }
  if (id.out == 0) return std::nullopt;
  return id;
}

}  // namespace

int History(const std::string& dir, bool asJson,
            const std::vector<std::string>& operands, const Refuse& refuse) {
  if (operands.size() > 1) return refuse("history takes at most one number");
  std::optional<std::size_t> count;
  if (!operands.empty()) {
    count = CountFrom(operands[0]);
    if (!count) return refuse("history takes a number of changes, 1 or more");
  }
  Journal journal;
  bool readable = ReadJournal(dir, journal);
  if (!journal.found && readable) {
    Say(dir + "/" + kJournal +
        ": not there yet; the door and the tools write it at the first "
        "change to the list");
    return kExitDone;
  }
  std::size_t shown = std::min(count.value_or(kDefaultCount),
                               journal.changes.size());
  std::vector<const Change*> last;
  for (std::size_t i = journal.changes.size() - shown;
       i < journal.changes.size(); ++i)
    last.push_back(&journal.changes[i]);
  std::string out;
  if (asJson) {
    for (const Change* change : last) out += change->line + "\n";
  } else {
    out = Table(last);
  }
  std::cout << out << std::flush;
  if (!std::cout) return kExitRefused;
  return readable && !journal.damaged ? kExitDone : kExitRefused;
}

int Restore(const std::string& dir, std::string_view text,
            const ChangeMaker& change, const Refuse& refuse) {
  std::optional<EntryId> id = EntryIdFrom(text);
  if (!id)
    return refuse("restore takes the ID of an entry a change took out, as "
                 "history shows it (such as 12.1)");
  const std::string shownId(text);
  Journal journal;
  if (!ReadJournal(dir, journal)) return kExitRefused;
  const Change* found = nullptr;
  for (const Change& c : journal.changes)
    if (c.id == id->change) found = &c;
  if (!found) {
    Say(shownId + ": the journal (" + kJournal + ", " + kOlderJournal +
        ") holds no change " + std::to_string(id->change));
    return kExitRefused;
  }
  if (id->out > found->out.size()) {
    Say(shownId + ": change " + std::to_string(id->change) + " took out " +
        std::to_string(found->out.size()) +
        (found->out.size() == 1 ? " entry" : " entries"));
    return kExitRefused;
  }
  const Entry& entry = found->out[id->out - 1];
  if (entry.placeholder) {
    Say(shownId + ": a placeholder; there is no board to bring back");
    return kExitRefused;
  }
  std::array<std::string, kFieldCount> bytes;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const listdoor::BoardField& field = listdoor::kBoardFields[f];
    std::string why;
    std::optional<std::string> cp437 =
        sysop_text::Cp437FromUtf8(entry.fields[f], &why);
    if (!cp437 || cp437->size() > field.capacity) {
      Say(shownId + ", field " + std::string(field.name) + ": " +
          (cp437 ? "longer than its slot of " +
                       std::to_string(field.capacity)
                 : why) +
          "; the journal's line is damaged");
      return kExitRefused;
    }
    bytes[f] = std::move(*cp437);
  }
  if (journal.list) {
    BbsList list = *journal.list;
    listdoor::CutOverlongTexts(list);
    for (int i = 0; i < BbsList::kEntries; ++i) {
      bool same = true;
      for (std::size_t f = 0; f < kFieldCount && same; ++f)
        same = listdoor::kBoardFields[f].get(list, i) == bytes[f];
      if (same) {
        Say(shownId + ": entry " + std::to_string(i + 1) +
            " of the list holds it already");
        return kExitRefused;
      }
    }
  }
  int result = change("restore", shownId, [&](BbsList& list) {
    listdoor::MakeRoom(list);
    for (std::size_t f = 0; f < kFieldCount; ++f)
      listdoor::kBoardFields[f].set(list, BbsList::kEntries - 1, bytes[f]);
  });
  if (result == kExitDone)
    std::cout << "Restored " << shownId << " (" << Shown(entry.name())
              << ") as entry " << BbsList::kEntries
              << "; entry 1 dropped off, as the journal records.\n";
  return result;
}

}  // namespace list_history
