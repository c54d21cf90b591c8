// The list editor's reader of the list's journal (listdoor-list history
// and restore) over any bytes as listdoor.journal, each run in-process
// exactly as the program runs them. In a door directory that the nodes'
// group may write, anyone of the group can write the journal.
//
// The input: two bytes that make the ID restore is given (the change's
// number below 40, the entry's from 1 to 4), one byte whose bit 0 puts the
// first half of the rest into listdoor.journal.1, then the journal.
//
// What must hold:
//   - history ends with 0 or 1 and its table holds nothing a terminal acts
//     on: no control character but the line end, only UTF-8 without C1
//     controls;
//   - history --format=json prints only lines of the journal as they stand,
//     each a JSON object;
//   - restore refuses (1, or 2 for an ID it cannot read), saying why, with
//     BBS.DAT as it was, or puts one entry at the end of the list: entries
//     1 to 14 are the old 2 to 15, and no text is longer than its slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "listdoor/board_fields.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "platform/cp437_text.h"
#include "fuzz/list_tool_run.h"

namespace {

using fuzzsupport::kList;
using fuzzsupport::Printable;
using fuzzsupport::RecordBytes;
using fuzzsupport::RecordOf;
using fuzzsupport::RunListTool;
using fuzzsupport::ToolRun;
using listdoor::BbsList;

// The list restore meets: placeholders and two boards.
BbsList ListBefore() {
  BbsList list{};
  listdoor::SetPlaceholders(list);
  for (std::size_t f = 0; f < listdoor::kBoardFields.size(); ++f) {
    listdoor::kBoardFields[f].set(list, 13, f == 1 ? "555-0100" : "Quiet");
    listdoor::kBoardFields[f].set(list, 14, f == 1 ? "555-0101" : "Caf\x82");
  }
  return list;
}

void CheckShownText(const std::string& out) {
  std::optional<std::vector<char32_t>> characters = cp437::DecodeUtf8(out);
  FUZZ_CHECK(characters.has_value(),
             "history printed bytes that are not UTF-8: " +
                 Printable(out.substr(0, 2000)));
  for (char32_t c : *characters)
    FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)),
               "history printed the control character " +
                   std::to_string(static_cast<unsigned>(c)) + ": " +
                   Printable(out.substr(0, 2000)));
}

void CheckJsonLines(const std::string& out, std::string_view journal) {
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    FUZZ_CHECK(end != std::string::npos, "a JSON line without its end");
    std::string line = out.substr(at, end - at);
    at = end + 1;
    FUZZ_CHECK(journal.find(line) != std::string_view::npos,
               "history --format=json printed a line the journal does not "
               "hold: " + Printable(line.substr(0, 500)));
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object(),
               "history --format=json printed a line that is no JSON "
               "object: " + Printable(line.substr(0, 500)));
  }
}

void CheckRestore(const fuzzsupport::ScratchFolder& door,
                  const std::string& id) {
  const std::string before = door.Read(kList);
  const std::vector<std::string> args = {"--dir=" + door.path(), "restore",
                                         id};
  const ToolRun run = RunListTool(args);
  std::string described = "restore " + id + " gave " +
                          std::to_string(run.code) + ", said [" +
                          Printable(run.err.substr(0, 600)) + "]";
  if (run.code != 0) {
    FUZZ_CHECK(run.code == 1 || run.code == 2, described);
    FUZZ_CHECK(!run.err.empty(), "a refused restore said nothing");
    FUZZ_CHECK(door.Read(kList) == before,
               "a refused restore changed BBS.DAT: " + described);
    return;
  }
  const BbsList old = RecordOf(before);
  const BbsList now = RecordOf(door.Read(kList));
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const listdoor::BoardField& field : listdoor::kBoardFields) {
      FUZZ_CHECK(field.length(now, i) <= field.capacity,
                 "restore wrote entry " + std::to_string(i + 1) + ", " +
                     std::string(field.name) + " past its slot");
      if (i < BbsList::kEntries - 1)
        FUZZ_CHECK(field.get(now, i) == field.get(old, i + 1),
                   "restore moved entry " + std::to_string(i + 2) +
                       " somewhere else than " + std::to_string(i + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder door{"journal-door"};
  fuzzsupport::InputReader input(data, size);
  const std::string id = std::to_string(input.Byte() % 40) + "." +
                         std::to_string(input.Byte() % 4 + 1);
  const bool split = (input.Byte() & 1) != 0;
  const std::string_view journal = input.Rest();
  door.Empty();
  door.Write(kList, RecordBytes(ListBefore()));
  if (split) {
    door.Write("listdoor.journal.1", journal.substr(0, journal.size() / 2));
    door.Write("listdoor.journal", journal.substr(journal.size() / 2));
  } else {
    door.Write("listdoor.journal", journal);
  }

  const ToolRun table = RunListTool({"--dir=" + door.path(), "history", "50"});
  FUZZ_CHECK(table.code == 0 || table.code == 1,
             "history gave " + std::to_string(table.code));
  CheckShownText(table.out);
  const ToolRun lines =
      RunListTool({"--dir=" + door.path(), "history", "--format=json", "50"});
  FUZZ_CHECK(lines.code == table.code,
             "history gave " + std::to_string(table.code) +
                 " for the table and " + std::to_string(lines.code) +
                 " for the JSON");
  CheckJsonLines(lines.out, journal);
  CheckRestore(door, id);
  return 0;
}
