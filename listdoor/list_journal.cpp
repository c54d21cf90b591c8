/*
 * Turns a change of the list into one line of JSON and appends it to a journal, which is begun
 * anew once the line would take it past its bound. JournalChange drives the work: it reads the
 * journal's tail for the newest id, has JournalLine build the text, then writes, syncs and closes.
 * JournalLine learns what came in and went out from DifferenceOf, which can take a map of moved
 * entries as a hint. The id counter lives in the journals themselves, so the line format and
 * LastChangeId must agree.
 */
#include "listdoor/list_journal.h"

#include <array>
#include <cstring>

#include "listdoor/board_fields.h"
#include "listdoor/json_text.h"
#include "listdoor/list_store.h"
#include "platform/cp437.h"
#include "platform/cp437_text.h"

namespace listdoor {

namespace {

using platform::Files;

// The standard 64-bit FNV-1a parameters. With other values, new digests could no longer be
// compared with those in lines already written.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The end of the journal that is read for the last id: far more than the
// longest line (an import that puts in and takes out fifteen entries whose
// every character is escaped stays under 45 KiB).
constexpr std::size_t kTailBytes = 128 * 1024;

// JournalLine writes this and LastChangeId looks for it at the start of a line, so the id has to
// stay the first key, without blanks.
constexpr std::string_view kIdStart = "{\"id\":";
constexpr char kHexDigits[] = "0123456789abcdef";

bool SameEntry(const BbsList& a, int i, const BbsList& b, int j) {
  for (const BoardField& field : kBoardFields)
    if (field.get(a, i) != field.get(b, j)) return false;
  return true;
}

void AddNumber(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void AddTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// "2024-03-09T21:30:05+01:00": the local time and its offset (RFC 3339).
void AddTime(std::string& out, const platform::WallTime& time) {
  out += '"';
  std::string year = std::to_string(time.year);
  // Pads to four digits: the year 987 becomes 0987.
  out.append(year.size() < 4 ? 4 - year.size() : 0, '0');
  out += year;
  out += '-';
  AddTwoDigits(out, time.month);
  out += '-';
  AddTwoDigits(out, time.day);
  out += 'T';
  AddTwoDigits(out, time.hour);
  out += ':';
  AddTwoDigits(out, time.minute);
  out += ':';
  AddTwoDigits(out, time.second);
  long offset = time.utcOffsetSeconds;
  out += offset < 0 ? '-' : '+';
  // The sign is already written, so the magnitude is split: -12600 seconds gives 210 minutes and
  // "-03:30".
  long minutes = (offset < 0 ? -offset : offset) / 60;
  AddTwoDigits(out, static_cast<int>(minutes / 60));
  out += ':';
  AddTwoDigits(out, static_cast<int>(minutes % 60));
  out += '"';
}

// One entry of a list, as an export writes it.
void AddEntry(std::string& out, const BbsList& list, int i) {
  out += "{\"entry\":";
  // Places count from 0 in the code and from 1 in the journal.
  AddNumber(out, static_cast<std::uint64_t>(i + 1));
  out += ",\"placeholder\":";
  out += IsPlaceholderEntry(list, i) ? "true" : "false";
  for (const BoardField& field : kBoardFields) {
    out += ",\"";
    out += field.name;
    out += "\":";
    AppendCp437JsonString(out, field.get(list, i));
  }
  out += '}';
}

void AddEntries(std::string& out, const BbsList& list,
                const std::vector<int>& places) {
  out += '[';
  for (std::size_t k = 0; k < places.size(); ++k) {
    if (k > 0) out += ',';
    AddEntry(out, list, places[k]);
  }
  out += ']';
}

// Callers read kRecordSize bytes from here, so a BbsList must begin with its record bytes.
const std::uint8_t* Image(const BbsList& list) {
  return reinterpret_cast<const std::uint8_t*>(&list);
}

// The end of a file, at most kTailBytes of it; empty when it cannot be read.
std::string TailOf(Files& files, Files::Handle handle, std::uint64_t size) {
  // A file of 200000 bytes is read from 68928 on. The tail may then begin inside a line;
  // LastChangeId passes over such a fragment because it lacks the id key at its start.
  std::uint64_t start = size > kTailBytes ? size - kTailBytes : 0;
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  if (files.Seek(handle, start) != platform::kOk ||
      files.Read(handle, tail.data(), tail.size(), &got) != platform::kOk)
    return {};
  // A short read would otherwise leave zero bytes at the end, and JournalChange looks at the last
  // byte for a line feed.
  tail.resize(got);
  return tail;
}

// The id after the newest one the older journal names, for a journal that
// names none (begun anew, or removed by the sysop).
std::uint64_t NextIdAfterOlder(Files& files, const std::string& older) {
  Files::Handle handle = -1;
  if (files.Open(older, Files::Access::kRead, &handle) != platform::kOk)
    return 1;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> last;
  if (files.Size(handle, &size) == platform::kOk)
    last = LastChangeId(TailOf(files, handle, size));
  files.Close(handle);
  return last ? *last + 1 : 1;
}

std::string Failed(std::string_view what, platform::ErrorCode code) {
  return std::string(what) + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::uint64_t RecordDigest(const BbsList& list) {
  std::uint64_t digest = kFnvOffset;
  const std::uint8_t* bytes = Image(list);
  for (std::size_t i = 0; i < BbsList::kRecordSize; ++i) {
    // FNV-1a mixes the byte in before multiplying; the other order is a different hash.
    digest ^= bytes[i];
    digest *= kFnvPrime;
  }
  return digest;
}

std::string DigestText(std::uint64_t digest) {
  std::string text(16, '0');
  // Fills from the right, lowest four bits first, so leading zeros stay: ABh gives fourteen zeros
  // and "ab".
  for (int i = 15; i >= 0; --i, digest >>= 4)
    text[static_cast<std::size_t>(i)] = kHexDigits[digest & 0x0F];
  return text;
}

// In a map, the index is a place in the new list and the value is the place in the old list it
// came from. An add shifts each entry down one place: old place 0 drops out, and the last place is
// new.
EntryMoves MovesOfAdd() {
  EntryMoves moves;
  for (int j = 0; j < BbsList::kEntries - 1; ++j)
    moves[static_cast<std::size_t>(j)] = j + 1;
  moves[BbsList::kEntries - 1] = kNewEntry;
  return moves;
}

EntryMoves MovesInPlace() {
  EntryMoves moves;
  for (int j = 0; j < BbsList::kEntries; ++j)
    moves[static_cast<std::size_t>(j)] = j;
  return moves;
}

// The entries before the removed one move up to close the gap, and place 0 is refilled. For place
// 3, new places 3, 2 and 1 come from 2, 1 and 0; places above 3 stay.
EntryMoves MovesOfRemoval(int place) {
  EntryMoves moves = MovesInPlace();
  for (int j = place; j > 0; --j) moves[static_cast<std::size_t>(j)] = j - 1;
  moves[0] = kNewEntry;
  return moves;
}

ListDifference DifferenceOf(const BbsList& before, const BbsList& after,
                            const std::optional<EntryMoves>& moves) {
  std::array<bool, BbsList::kEntries> taken{};   // of before
  std::array<bool, BbsList::kEntries> matched{};  // of after
  // Pairs are one to one, so copies are counted: two equal entries before and one after leave one
  // in out. An entry that merely moved is paired too and appears in neither list.
  auto match = [&](int i, int j) {
    if (taken[static_cast<std::size_t>(i)] ||
        matched[static_cast<std::size_t>(j)] || !SameEntry(before, i, after, j))
      return false;
    taken[static_cast<std::size_t>(i)] = true;
    matched[static_cast<std::size_t>(j)] = true;
    return true;
  };
  // First the entries the change meant to keep, where they still agree.
  if (moves)
    for (int j = 0; j < BbsList::kEntries; ++j)
      if (int i = (*moves)[static_cast<std::size_t>(j)]; i != kNewEntry)
        match(i, j);
  // Then each other entry of after, newest first, with the newest entry of
  // before that holds the same texts: so of several copies (the
  // placeholders) the ones at the old end are the ones that go and come.
  for (int j = BbsList::kEntries - 1; j >= 0; --j)
    for (int i = BbsList::kEntries - 1; i >= 0; --i)
      if (match(i, j)) break;
  ListDifference difference;
  for (int j = 0; j < BbsList::kEntries; ++j)
    if (!matched[static_cast<std::size_t>(j)]) difference.in.push_back(j);
  for (int i = 0; i < BbsList::kEntries; ++i)
    if (!taken[static_cast<std::size_t>(i)]) difference.out.push_back(i);
  return difference;
}

std::string JournalLine(std::uint64_t id, const ListChange& change,
                        const BbsList& record, const BbsList& after) {
  // The texts as the door holds them; the digest of the bytes as read.
  BbsList before = record;
  CutOverlongTexts(before);
  ListDifference difference = DifferenceOf(before, after, change.moves);
  std::string line = std::string(kIdStart);
  AddNumber(line, id);
  line += ",\"time\":";
  AddTime(line, change.time);
  line += ",\"node\":";
  if (change.maker.node)
    line += std::to_string(*change.maker.node);
  else
    line += "null";
  line += ",\"run\":";
  AppendUtf8JsonString(line, change.maker.run);
  line += ",\"who\":";
  AppendUtf8JsonString(line, change.maker.who);
  line += ",\"what\":";
  AppendUtf8JsonString(line, change.what);
  // The key is left out when there is nothing to name, so a reader of the journal must treat it as
  // optional.
  if (!change.restored.empty()) {
    line += ",\"restored\":";
    AppendUtf8JsonString(line, change.restored);
  }
  line += ",\"in\":";
  AddEntries(line, after, difference.in);
  line += ",\"out\":";
  AddEntries(line, before, difference.out);
  line += ",\"list_before\":\"" + DigestText(RecordDigest(record));
  line += "\",\"list_after\":\"" + DigestText(RecordDigest(after));
  line += "\"}\n";
  return line;
}

std::optional<std::uint64_t> LastChangeId(std::string_view tail) {
  std::size_t end = tail.size();
  while (end > 0) {
    // Walks back line by line, with end just past the current line. For "a\nb\n" the passes see an
    // empty line, then "b", then "a".
    std::size_t start = tail.rfind('\n', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = tail.substr(start, end - start);
    end = start == 0 ? 0 : start - 1;
    if (!line.starts_with(kIdStart)) continue;
    line.remove_prefix(kIdStart.size());
    std::uint64_t id = 0;
    std::size_t digits = 0;
    // Nineteen digits always fit in 64 bits; a twentieth might not. A longer number fails the
    // comma test below and its line is passed over.
    while (digits < line.size() && digits < 19 && line[digits] >= '0' &&
           line[digits] <= '9')
      id = id * 10 + static_cast<std::uint64_t>(line[digits++] - '0');
    // The comma proves the number is complete: a line cut off after "12" of 123 must not supply
    // the id.
    if (digits > 0 && digits < line.size() && line[digits] == ',') return id;
  }
  return std::nullopt;
}

JournalOutcome JournalChange(Files& files, const JournalFiles& where,
                             Files::Handle listHandle,
                             const ListChange& change, const BbsList& record,
                             const BbsList& after) {
  JournalOutcome outcome;
  // Compares raw bytes, not texts, so a mere change of order is still journaled. Identical records
  // return with neither written nor trouble set.
  if (std::memcmp(Image(record), Image(after), BbsList::kRecordSize) == 0)
    return outcome;
  Files::Handle handle = -1;
  if (platform::ErrorCode failure =
          files.OpenAppending(where.journal, listHandle, &handle);
      failure != platform::kOk) {
    outcome.trouble = Failed("cannot be opened", failure);
    return outcome;
  }
  std::uint64_t size = 0;
  if (platform::ErrorCode failure = files.Size(handle, &size);
      failure != platform::kOk) {
    files.Close(handle);
    outcome.trouble = Failed("its size cannot be read", failure);
    return outcome;
  }
  std::string tail = TailOf(files, handle, size);
  std::optional<std::uint64_t> last = LastChangeId(tail);
  // Settled before the journal may be started anew below, so the numbering carries on across the
  // two files.
  std::uint64_t id = last ? *last + 1 : NextIdAfterOlder(files, where.older);
  std::string line = JournalLine(id, change, record, after);
  // A line cut short (a disk that filled up) stays a line of its own.
  if (!tail.empty() && tail.back() != '\n') line.insert(line.begin(), '\n');

  // An empty journal is never started anew, so a line longer than the bound still gets in. After a
  // fresh start there is no cut line to part from, and the leading line feed goes.
  if (size > 0 && size + line.size() > kJournalBound) {
    if (platform::ErrorCode failure =
            files.StartAnew(&handle, where.journal, where.older);
        failure != platform::kOk)
      // The line still goes where the handle's file is: never lost.
      outcome.trouble = Failed("cannot be started anew past its bound", failure);
    else if (line.front() == '\n')
      line.erase(line.begin());
  }

  std::size_t put = 0;
  platform::ErrorCode failure =
      files.Write(handle, line.data(), line.size(), &put);
  if (failure == platform::kOk) failure = files.SyncData(handle);
  // Closes even after a failed write or sync, and the earliest failure is the one reported.
  platform::ErrorCode closed = files.Close(handle);
  if (failure == platform::kOk) failure = closed;
  if (failure != platform::kOk) {
    outcome.trouble = Failed("cannot be written", failure);
    return outcome;
  }
  // Can be set together with trouble: when starting anew failed, the line was still written.
  outcome.written = true;
  return outcome;
}

ChangeMaker CallerOf(const doorkit::Kit& kit) {
  ChangeMaker maker;
  // Without a positive node number the field stays unset, and the journal line says null.
  if (kit.info.node > 0) maker.node = kit.info.node;
  if (doorkit::IsLocal(kit)) {
    maker.run = "local";
    maker.who = "local";
    return maker;
  }
  maker.run = "remote";
  // Converted because JournalLine writes who as UTF-8 text.
  maker.who = cp437::Utf8FromCp437(kit.info.callerName);
  return maker;
}

}  // namespace listdoor
