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
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/field_editor.h"
#include "listdoor/list_journal.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "platform/linux/atomic_write.h"
#include "platform/linux/files.h"
#include "platform/linux/program.h"
#include "platform/linux/waits.h"
#include "platform/cp437_text.h"
#include "tools/list_editor.h"
#include "tools/list_history.h"
#include "tools/sysop_text.h"

namespace {

using listdoor::BbsList;
using platform::Files;

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kProgram = "listdoor-list";
const std::string kList(listdoor::kListFileName);

constexpr std::string_view kUsage =
    "usage: listdoor-list [--dir=DIR] show [N]\n"
    "       listdoor-list [--dir=DIR] export [--format=json|csv] [FILE]\n"
    "       listdoor-list [--dir=DIR] import [--format=json|csv] FILE\n"
    "       listdoor-list [--dir=DIR] remove N\n"
    "       listdoor-list [--dir=DIR] set N FIELD VALUE\n"
    "       listdoor-list [--dir=DIR] history [N] [--format=json|table]\n"
    "       listdoor-list [--dir=DIR] restore ID\n"
    "\n"
    "The list of boards (BBS.DAT) of the door directory DIR (default: the\n"
    "current directory). Entries are numbered 1 (the oldest, the next to\n"
    "drop off) to 15. FIELD is one of name, number, sysop, hours, size,\n"
    "info1, info2, info3, info4. Text is UTF-8, held to what a caller may\n"
    "type into the field; an import may give a field back empty. Every\n"
    "change goes into the journal, listdoor.journal: history shows its last\n"
    "N changes (20), restore ID puts an entry a change took out back on the\n"
    "list as the newest.\n";

// ---------------------------------------------------------------- fields

using Field = listdoor::BoardField;

const Field* FindField(std::string_view name) {
  for (const Field& field : listdoor::kBoardFields)
    if (field.name == name) return &field;
  return nullptr;
}

const BbsList& Placeholders() {
  static const BbsList list = [] {
    BbsList made{};
    listdoor::SetPlaceholders(made);
    return made;
  }();
  return list;
}

bool IsPlaceholder(const BbsList& list, int i) {
  for (const Field& field : listdoor::kBoardFields)
    if (field.get(list, i) != field.get(Placeholders(), i)) return false;
  return true;
}

void PutPlaceholder(BbsList& list, int i) {
  for (const Field& field : listdoor::kBoardFields)
    field.set(list, i, field.get(Placeholders(), i));
}

void Say(const std::string& what) {
  std::cerr << kProgram << ": " << what << '\n';
}

// Where a value comes from: typed for the field, as a caller types it into
// the add form, or a list's own value given back by an import, which may be
// empty.
enum class Given { kTyped, kBack };

// The value as code page 437 bytes, or nothing after saying why not:
// naming the entry, the field, and the character or the length.
std::optional<std::string> Checked(int entry, const Field& field,
                                   std::string_view utf8, Given given) {
  const std::string where =
      "entry " + std::to_string(entry) + ", field " + std::string(field.name);
  std::string why;
  std::optional<std::string> bytes = sysop_text::Cp437FromUtf8(utf8, &why);
  if (!bytes) {
    Say(where + ": " + why);
    return std::nullopt;
  }
  // The door's own placeholder texts are taken back as they are, though a
  // caller could not type "nonumber" into the number field.
  if (*bytes == field.get(Placeholders(), entry - 1)) return bytes;
  if (bytes->empty() && given == Given::kTyped) {
    Say(where + ": is empty; a caller must type at least one character");
    return std::nullopt;
  }
  if (bytes->size() > field.capacity) {
    Say(where + ": " + std::to_string(bytes->size()) +
        " characters, more than its " + std::to_string(field.capacity));
    return std::nullopt;
  }
  for (char c : *bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (!field.allowed->test(byte)) {
      Say(where + ": character " +
          sysop_text::Describe(sysop_text::CharacterOf(byte)) +
          " cannot be typed there (only " + std::string(field.allowedText) +
          ")");
      return std::nullopt;
    }
  }
  return bytes;
}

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

std::uint8_t* Image(BbsList& list) {
  return reinterpret_cast<std::uint8_t*>(&list);
}

void NoteAndCutDamage(Loaded& loaded) {
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const Field& field : listdoor::kBoardFields) {
      std::uint8_t length = field.length(loaded.list, i);
      if (length <= field.capacity) continue;
      loaded.damage.push_back(
          "entry " + std::to_string(i + 1) + ", field " +
          std::string(field.name) + ": length byte " + std::to_string(length) +
          " is beyond its slot of " + std::to_string(field.capacity) +
          " (the door shows the first " + std::to_string(field.capacity) +
          ")");
      field.set(loaded.list, i,
                std::string(field.get(loaded.list, i).data(), field.capacity));
    }
}

std::string Reason(platform::ErrorCode code) {
  switch (code) {
    case platform::kFileNotFound:
      return "not found";
    case platform::kPathNotFound:
      return "its directory is not there";
    case platform::kAccessDenied:
      return "access denied";
    default:
      return "error " + std::to_string(code);
  }
}

// Reads the record of an open list; false after saying why.
bool ReadRecord(Files& files, Files::Handle handle, const std::string& name,
                Loaded& loaded) {
  std::size_t got = 0;
  platform::ErrorCode failure =
      files.Read(handle, Image(loaded.list), BbsList::kRecordSize, &got);
  if (failure != platform::kOk) {
    Say(name + ": cannot be read: " + Reason(failure));
    return false;
  }
  if (got < BbsList::kRecordSize) {
    Say(name + ": short: " + std::to_string(got) + " bytes of " +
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
    Say(shownName + ": cannot be opened: " + Reason(opened) +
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
    Say(dir + "/" + std::string(listdoor::kJournalFileName) + ": " +
        outcome.trouble + (outcome.written ? "" : JournalRefusal(files)) +
        (outcome.written ? "" : "; the change is saved without its line"));
}

// Applies a change the way the door saves a new board: the list made when
// it is not there, the exclusive lock, the record read again under it, the
// change applied to it and written into the journal (moves: how the
// change moves the entries it keeps), the door's replace of the file.
int Change(const std::string& dir, std::string_view what,
           const std::optional<listdoor::EntryMoves>& moves,
           const std::function<void(BbsList&)>& edit,
           const std::string& restored = "") {
  platform::LinuxFiles files(dir);
  const std::string shownName = dir + "/" + kList;
  BbsList fresh{};
  listdoor::SetPlaceholders(fresh);
  platform::ErrorCode created =
      files.CreateComplete(kList, Image(fresh), BbsList::kRecordSize);
  if (created != platform::kOk && created != platform::kFileExists) {
    Say(shownName + ": cannot be created: " + Reason(created));
    return kExitRefused;
  }
  Files::Handle handle = -1;
  if (platform::ErrorCode opened = files.OpenLocked(
          kList, Files::Access::kReadWrite, Files::Lock::kExclusive, &handle);
      opened != platform::kOk) {
    Say(shownName + ": cannot be opened: " + Reason(opened));
    return kExitRefused;
  }
  Loaded loaded;
  int result = kExitRefused;
  if (ReadRecord(files, handle, shownName, loaded)) {
    for (const std::string& damage : loaded.damage)
      Say(shownName + ": " + damage + "; written back cut");
    edit(loaded.list);
    Journal(files, dir, handle, what, moves, restored, loaded);
    platform::ErrorCode written = files.ReplaceStart(
        handle, kList, Image(loaded.list), BbsList::kRecordSize);
    if (written == platform::kOk)
      result = kExitDone;
    else
      Say(shownName + ": cannot be written: " + Reason(written));
  }
  if (files.Close(handle) != platform::kOk && result == kExitDone) {
    Say(shownName + ": cannot be closed");
    result = kExitRefused;
  }
  return result;
}

// ------------------------------------------------------------ show

std::size_t Width(std::string_view bytes) { return bytes.size(); }

std::string Padded(std::string_view bytes, std::size_t width) {
  std::string out = sysop_text::Shown(bytes);
  for (std::size_t n = Width(bytes); n < width; ++n) out += ' ';
  return out;
}

int ReportDamage(const Loaded& loaded, const std::string& dir) {
  for (const std::string& damage : loaded.damage)
    Say(dir + "/" + kList + ": damaged: " + damage);
  return loaded.damage.empty() ? kExitDone : kExitRefused;
}

int Show(const std::string& dir, std::optional<int> entry) {
  platform::LinuxFiles files(dir);
  std::optional<Loaded> loaded = LoadShared(files, dir);
  if (!loaded) return kExitRefused;
  const BbsList& list = loaded->list;
  if (entry) {
    const int i = *entry - 1;
    std::cout << "Entry " << *entry << " of " << BbsList::kEntries
              << (IsPlaceholder(list, i) ? " (placeholder)" : "") << '\n';
    for (const Field& field : listdoor::kBoardFields)
      std::cout << "  " << Padded(field.name, 7) << ' '
                << sysop_text::Shown(field.get(list, i)) << '\n';
  } else {
    // The four columns of the door's own list.
    std::cout << " #  " << Padded("Name", 20) << "  " << Padded("Sysop", 20)
              << "  " << Padded("Number", 18) << "  Hours\n";
    for (int i = 0; i < BbsList::kEntries; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%2d", i + 1);
      std::string line = std::string(number) + "  " +
                         Padded(list.name[i].view(), 20) + "  " +
                         Padded(list.sysop[i].view(), 20) + "  " +
                         Padded(list.number[i].view(), 18) + "  " +
                         Padded(list.hours[i].view(), 11);
      if (IsPlaceholder(list, i)) line += "  (placeholder)";
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::cout << line << '\n';
    }
  }
  return ReportDamage(*loaded, dir);
}

// ------------------------------------------------------------ JSON

enum class Format { kJson, kCsv };

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    char32_t character = sysop_text::CharacterOf(byte);
    if (character == '"' || character == '\\') {
      out += '\\';
      out += static_cast<char>(character);
    } else if (character < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x",
                    static_cast<unsigned>(character));
      out += escape;
    } else {
      cp437::AppendUtf8(out, character);
    }
  }
  return out + "\"";
}

std::string ExportJson(const BbsList& list) {
  std::string out = "[\n";
  for (int i = 0; i < BbsList::kEntries; ++i) {
    out += "  {\n    \"entry\": " + std::to_string(i + 1) +
           ",\n    \"placeholder\": " +
           (IsPlaceholder(list, i) ? "true" : "false");
    for (const Field& field : listdoor::kBoardFields)
      out += ",\n    \"" + std::string(field.name) +
             "\": " + JsonString(field.get(list, i));
    out += i + 1 < BbsList::kEntries ? "\n  },\n" : "\n  }\n";
  }
  return out + "]\n";
}

// A JSON value, as far as an import needs one.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind =
      Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's UTF-8, a number's digits
  std::vector<Json> items;
  // An object's members: their names, and their values in the same order
  // (a vector may hold the type it is a member of; a pair may not).
  std::vector<std::string> names;
  std::vector<Json> members;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The whole text as one value, or nothing with error() saying where.
  std::optional<Json> ReadDocument() {
    std::optional<Json> value = Value(0);
    if (!value) return std::nullopt;
    Blanks();
    if (at_ != text_.size()) return Fail("text after the end of the list");
    return value;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr int kDeepest = 16;

  std::nullopt_t Fail(const std::string& what) {
    if (error_.empty()) {
      int line = 1;
      for (std::size_t i = 0; i < at_ && i < text_.size(); ++i)
        if (text_[i] == '\n') ++line;
      error_ = "line " + std::to_string(line) + ": " + what;
    }
    return std::nullopt;
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
            text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Json> Value(int depth) {
    if (depth > kDeepest) return Fail("nested too deep");
    Blanks();
    if (at_ >= text_.size()) return Fail("the text ends where a value should be");
    Json value;
    char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = Json::Kind::kObject;
      if (Take('}')) return value;
      do {
        Blanks();
        std::optional<std::string> key = String();
        if (!key) return Fail("a member's name in quotes expected");
        if (!Take(':')) return Fail("\":\" expected after a member's name");
        std::optional<Json> member = Value(depth + 1);
        if (!member) return std::nullopt;
        value.names.push_back(std::move(*key));
        value.members.push_back(std::move(*member));
      } while (Take(','));
      if (!Take('}')) return Fail("\",\" or \"}\" expected");
      return value;
    }
    if (c == '[') {
      ++at_;
      value.kind = Json::Kind::kArray;
      if (Take(']')) return value;
      do {
        std::optional<Json> item = Value(depth + 1);
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return Fail("\",\" or \"]\" expected");
      return value;
    }
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      value.kind = Json::Kind::kString;
      value.text = std::move(*text);
      return value;
    }
    if (Word("true")) {
      value.kind = Json::Kind::kBool;
      value.boolean = true;
      return value;
    }
    if (Word("false")) {
      value.kind = Json::Kind::kBool;
      return value;
    }
    if (Word("null")) return value;
    if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = Json::Kind::kNumber;
      while (at_ < text_.size() &&
             std::string_view("+-.eE0123456789").find(text_[at_]) !=
                 std::string_view::npos)
        value.text += text_[at_++];
      return value;
    }
    return Fail("a value expected");
  }

  std::optional<unsigned> Hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  std::optional<std::string> String() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20)
        return Fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      char escape = text_[at_++];
      switch (escape) {
        case '"': case '\\': case '/': out += escape; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<unsigned> unit = Hex4();
          if (!unit) return Fail("a bad \\u escape");
          char32_t character = *unit;
          if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            std::optional<unsigned> low;
            if (Word("\\u")) low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
              return Fail("a lone surrogate in a \\u escape");
            character = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            return Fail("a lone surrogate in a \\u escape");
          }
          cp437::AppendUtf8(out, character);
          break;
        }
        default:
          return Fail(std::string("an unknown escape \\") + escape);
      }
    }
    return Fail("a string without its closing quote");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

// One entry of an import: the UTF-8 value of each field named in it, and
// whether it is marked a placeholder.
struct ImportedEntry {
  std::map<std::string, std::string> values;
  bool placeholder = false;
  std::string where;  // for a refusal: the place in the file
};

bool EntriesFromJson(const std::string& source, std::string_view text,
                     std::vector<ImportedEntry>& entries) {
  JsonReader reader(text);
  std::optional<Json> document = reader.ReadDocument();
  if (!document) {
    Say(source + ": not valid JSON: " + reader.error());
    return false;
  }
  if (document->kind != Json::Kind::kArray) {
    Say(source + ": the list is a JSON array of entries");
    return false;
  }
  int number = 0;
  for (const Json& item : document->items) {
    ++number;
    ImportedEntry entry;
    entry.where = source + ": entry " + std::to_string(number) + " of the file";
    if (item.kind != Json::Kind::kObject) {
      Say(entry.where + ": is not a JSON object");
      return false;
    }
    for (std::size_t m = 0; m < item.members.size(); ++m) {
      const std::string& key = item.names[m];
      const Json& value = item.members[m];
      if (key == "entry") continue;
      if (key == "placeholder") {
        if (value.kind != Json::Kind::kBool) {
          Say(entry.where + ": \"placeholder\" is true or false");
          return false;
        }
        entry.placeholder = value.boolean;
        continue;
      }
      if (!FindField(key)) {
        Say(entry.where + ": unknown field \"" + key + "\"");
        return false;
      }
      if (value.kind != Json::Kind::kString) {
        Say(entry.where + ", field " + key + ": is not a string");
        return false;
      }
      entry.values[key] = value.text;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// ------------------------------------------------------------ CSV

std::string CsvField(std::string_view bytes) {
  std::string shown = sysop_text::Shown(bytes);
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  std::string out = "\"";
  for (char c : shown) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string ExportCsv(const BbsList& list) {
  std::string out = "entry,placeholder";
  for (const Field& field : listdoor::kBoardFields) out += "," + std::string(field.name);
  out += "\n";
  for (int i = 0; i < BbsList::kEntries; ++i) {
    out += std::to_string(i + 1) + (IsPlaceholder(list, i) ? ",yes" : ",no");
    for (const Field& field : listdoor::kBoardFields)
      out += "," + CsvField(field.get(list, i));
    out += "\n";
  }
  return out;
}

// The rows of a CSV text (RFC 4180: quoted fields may hold commas, quotes
// doubled, line ends); nothing after saying where it is malformed.
std::optional<std::vector<std::vector<std::string>>> CsvRows(
    const std::string& source, std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, wasQuoted = false;
  int line = 1, quoteLine = 1;
  std::size_t i = 0;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
  };
  while (i < text.size()) {
    char c = text[i++];
    if (quoted) {
      if (c == '"') {
        if (i < text.size() && text[i] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || wasQuoted) {
        Say(source + ": line " + std::to_string(line) +
            ": a quote inside a field that is not quoted");
        return std::nullopt;
      }
      quoted = wasQuoted = true;
      quoteLine = line;
    } else if (c == ',') {
      endField();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      endField();
      rows.push_back(std::move(row));
      row.clear();
      ++line;
    } else {
      if (wasQuoted) {
        Say(source + ": line " + std::to_string(line) +
            ": text after a quoted field");
        return std::nullopt;
      }
      field += c;
    }
  }
  if (quoted) {
    Say(source + ": line " + std::to_string(quoteLine) +
        ": a quoted field without its closing quote");
    return std::nullopt;
  }
  if (!field.empty() || wasQuoted || !row.empty()) {
    endField();
    rows.push_back(std::move(row));
  }
  return rows;
}

bool EntriesFromCsv(const std::string& source, std::string_view text,
                    std::vector<ImportedEntry>& entries) {
  std::optional<std::vector<std::vector<std::string>>> rows =
      CsvRows(source, text);
  if (!rows) return false;
  if (rows->empty()) {
    Say(source + ": no header line (entry,placeholder,name,...)");
    return false;
  }
  const std::vector<std::string>& header = rows->front();
  for (const std::string& column : header)
    if (column != "entry" && column != "placeholder" && !FindField(column)) {
      Say(source + ": line 1: unknown field \"" + column + "\"");
      return false;
    }
  for (std::size_t r = 1; r < rows->size(); ++r) {
    const std::vector<std::string>& row = (*rows)[r];
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    ImportedEntry entry;
    entry.where = source + ": line " + std::to_string(r + 1);
    if (row.size() != header.size()) {
      Say(entry.where + ": " + std::to_string(row.size()) + " fields, the " +
          "header names " + std::to_string(header.size()));
      return false;
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (header[c] == "entry") continue;
      if (header[c] == "placeholder") {
        if (row[c] != "yes" && row[c] != "no") {
          Say(entry.where + ": placeholder is yes or no");
          return false;
        }
        entry.placeholder = row[c] == "yes";
        continue;
      }
      entry.values[header[c]] = row[c];
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// ------------------------------------------------------------ commands

std::optional<std::string> ReadWhole(const std::string& name) {
  std::string bytes;
  switch (sysop_text::ReadWholeFile(name, bytes)) {
    case sysop_text::WholeFileFault::kNone: return bytes;
    case sysop_text::WholeFileFault::kCannotOpen:
      Say(name + ": cannot be opened");
      break;
    case sysop_text::WholeFileFault::kCannotRead:
      Say(name + ": cannot be read");
      break;
  }
  return std::nullopt;
}

int Export(const std::string& dir, Format format,
           const std::optional<std::string>& output) {
  platform::LinuxFiles files(dir);
  std::optional<Loaded> loaded = LoadShared(files, dir);
  if (!loaded) return kExitRefused;
  if (!loaded->damage.empty()) return ReportDamage(*loaded, dir);
  std::string text = format == Format::kJson ? ExportJson(loaded->list)
                                             : ExportCsv(loaded->list);
  if (!output || *output == "-") {
    std::cout << text << std::flush;
    return std::cout ? kExitDone : kExitRefused;
  }
  platform::AtomicWriteResult written =
      platform::WriteFileAtomically(*output, text);
  if (!written.ok()) {
    Say(*output + ": cannot be written: " + written.Reason());
    return kExitRefused;
  }
  return kExitDone;
}

int Import(const std::string& dir, Format format, const std::string& input) {
  std::optional<std::string> text = ReadWhole(input);
  if (!text) return kExitRefused;
  std::vector<ImportedEntry> entries;
  bool read = format == Format::kJson ? EntriesFromJson(input, *text, entries)
                                      : EntriesFromCsv(input, *text, entries);
  if (!read) return kExitRefused;
  if (entries.size() > static_cast<std::size_t>(BbsList::kEntries)) {
    Say(input + ": " + std::to_string(entries.size()) +
        " entries, the list holds " + std::to_string(BbsList::kEntries));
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
          values[e].emplace_back(field.get(Placeholders(), slot));
          continue;
        }
        Say(entries[e].where + " (entry " + std::to_string(slot + 1) +
            "): field " + std::string(field.name) + " is missing");
        return kExitRefused;
      }
      std::optional<std::string> bytes =
          Checked(slot + 1, field, found->second, Given::kBack);
      if (!bytes) {
        Say("  in " + entries[e].where);
        return kExitRefused;
      }
      values[e].push_back(std::move(*bytes));
    }
  }
  return Change(dir, "import", std::nullopt, [&](BbsList& list) {
    for (int slot = 0; slot < first; ++slot) PutPlaceholder(list, slot);
    for (std::size_t e = 0; e < entries.size(); ++e)
      for (std::size_t f = 0; f < listdoor::kBoardFields.size(); ++f)
        listdoor::kBoardFields[f].set(list, first + static_cast<int>(e), values[e][f]);
  });
}

int Remove(const std::string& dir, int entry) {
  return Change(dir, "remove", listdoor::MovesOfRemoval(entry - 1),
                [&](BbsList& list) {
    // The older entries move up one slot, so that the placeholder in slot 1
    // is the next to drop off when a caller adds a board.
    listdoor::ForEachListArray(list, [&](auto& array) {
      for (int i = entry - 1; i > 0; --i) array[i] = array[i - 1];
    });
    PutPlaceholder(list, 0);
  });
}

int Set(const std::string& dir, int entry, const Field& field,
        const std::string& value) {
  std::optional<std::string> bytes =
      Checked(entry, field, value, Given::kTyped);
  if (!bytes) return kExitRefused;
  return Change(dir, "set", listdoor::MovesInPlace(), [&](BbsList& list) {
    field.set(list, entry - 1, *bytes);
  });
}

int Usage(const std::string& why) {
  if (!why.empty()) Say(why);
  std::cerr << kUsage;
  return kExitUsage;
}

}  // namespace

int list_editor::Run(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return kExitDone;
  }
  std::string dir = ".";
  std::size_t next = 0;
  while (next < args.size() && args[next].starts_with("--dir=")) {
    dir = args[next].substr(6);
    if (dir.empty()) return Usage("--dir needs a directory");
    ++next;
  }
  if (next >= args.size()) return Usage("");
  const std::string command = args[next++];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(next),
                                args.end());

  auto entryOf = [&](const std::string& text) {
    std::optional<int> entry = EntryNumber(text);
    if (!entry)
      Say("entry " + text + ": there is no such entry; they are numbered 1 to " +
          std::to_string(BbsList::kEntries));
    return entry;
  };
  Format format = Format::kJson;
  auto takeFormat = [&]() -> bool {
    if (rest.empty() || !rest[0].starts_with("--format=")) return true;
    std::string name = rest[0].substr(9);
    rest.erase(rest.begin());
    if (name == "json") format = Format::kJson;
    else if (name == "csv") format = Format::kCsv;
    else return false;
    return true;
  };

  if (command == "show") {
    if (rest.size() > 1) return Usage("show takes at most one entry number");
    if (rest.empty()) return Show(dir, std::nullopt);
    std::optional<int> entry = entryOf(rest[0]);
    return entry ? Show(dir, entry) : kExitRefused;
  }
  if (command == "export") {
    if (!takeFormat()) return Usage("the format is json or csv");
    if (rest.size() > 1) return Usage("export writes one file");
    return Export(dir, format,
                  rest.empty() ? std::nullopt : std::optional(rest[0]));
  }
  if (command == "import") {
    if (!takeFormat()) return Usage("the format is json or csv");
    if (rest.size() != 1) return Usage("import reads one file");
    return Import(dir, format, rest[0]);
  }
  if (command == "remove") {
    if (rest.size() != 1) return Usage("remove takes one entry number");
    std::optional<int> entry = entryOf(rest[0]);
    return entry ? Remove(dir, *entry) : kExitRefused;
  }
  if (command == "set") {
    if (rest.size() != 3) return Usage("set takes N FIELD VALUE");
    std::optional<int> entry = entryOf(rest[0]);
    if (!entry) return kExitRefused;
    const Field* field = FindField(rest[1]);
    if (!field) {
      Say("entry " + rest[0] + ": unknown field \"" + rest[1] +
          "\"; the fields are name, number, sysop, hours, size, info1, "
          "info2, info3, info4");
      return kExitRefused;
    }
    return Set(dir, *entry, *field, rest[2]);
  }
  if (command == "history") return list_history::History(dir, rest);
  if (command == "restore") {
    if (rest.size() != 1) return Usage("restore takes one ID");
    return list_history::Restore(
        dir, rest[0],
        [&](std::string_view what, const std::string& restored,
            const std::function<void(BbsList&)>& edit) {
          return Change(dir, what, listdoor::MovesOfAdd(), edit, restored);
        });
  }
  return Usage("unknown command \"" + command + "\"");
}
