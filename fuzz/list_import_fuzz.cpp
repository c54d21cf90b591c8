// The list editor's import (listdoor-list import, JSON and CSV) over any
// bytes, and its export of any list a caller could have made, each run
// in-process exactly as the program runs them.
//
// The input: one byte of choices, then the rest.
//   bit 0: the format is CSV (set) or JSON;
//   bit 1: the rest describes a list (set) or is the file to import;
//   bit 2: an import finds no BBS.DAT (set) or a list of its own.
// A list is fifteen entries: one byte each, bit 0 set for a placeholder
// entry; otherwise one byte for each field, bit 7 set for the placeholder's
// text, else its length (modulo one more than the slot's capacity) and
// that many bytes, each taken to one of the characters a caller may type
// into the field. A field may be empty, as in a list of old.
//
// What must hold:
//   - an import either refuses, saying why, with the door directory left
//     exactly as it was, or writes a list that its own export gives back:
//     both exports of it import again and export the very same text, and
//     the same file imported onto no list gives the same list;
//   - the export of a list a caller could have made imports again, to the
//     very same texts, in either format; a list with an empty field is
//     either refused by the export, saying why, or given back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "listdoor/board_fields.h"
#include "listdoor/list_store.h"
#include "listdoor/records.h"
#include "fuzz/list_tool_run.h"

namespace {

using fuzzsupport::kList;
using fuzzsupport::Printable;
using fuzzsupport::RecordBytes;
using fuzzsupport::RecordOf;
using fuzzsupport::RunListTool;
using fuzzsupport::ToolRun;
using listdoor::BbsList;

std::string Describe(const std::vector<std::string>& args,
                     const ToolRun& run) {
  std::string text = "listdoor-list";
  for (const std::string& arg : args) text += " " + arg;
  return text + " gave " + std::to_string(run.code) + ", said [" +
         Printable(run.err.substr(0, 600)) + "]";
}

// Every entry of a folder with its bytes.
std::map<std::string, std::string> Contents(const testkit::ScratchDir& dir) {
  std::map<std::string, std::string> contents;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path(), ignored)) {
    const std::string name = entry.path().filename().string();
    contents[name] = dir.Read(name);
  }
  return contents;
}


// The list an import meets: placeholders, and two boards as callers add
// them.
BbsList ListBefore() {
  BbsList list{};
  listdoor::SetPlaceholders(list);
  const char* const boards[2][9] = {
      {"The Quiet Node", "+1-555-0100", "Ada", "24h", "2 GB", "Files",
       "Doors", "Echo mail", "Since 1994"},
      {"Caf\x82 BBS", "(0)30/1234", "M\x81ller", "22:00-06:00", "40 MB",
       "Netmail", "ANSI art", "Chat", "Welcome"},
  };
  for (int b = 0; b < 2; ++b)
    for (std::size_t f = 0; f < listdoor::kBoardFields.size(); ++f)
      listdoor::kBoardFields[f].set(list, 13 + b, boards[b][f]);
  return list;
}

// Takes a list a caller could have made off the input.
BbsList ListFromInput(fuzzsupport::InputReader& input) {
  BbsList list{};
  listdoor::SetPlaceholders(list);
  for (int entry = 0; entry < BbsList::kEntries; ++entry) {
    if (input.Byte() & 1) continue;
    for (const listdoor::BoardField& field : listdoor::kBoardFields) {
      const std::uint8_t how = input.Byte();
      if (how & 0x80) continue;  // the placeholder's text
      std::string allowed;
      for (int c = 0; c < 256; ++c)
        if (field.allowed->test(static_cast<std::size_t>(c)))
          allowed += static_cast<char>(c);
      std::string text;
      for (std::size_t n = how % (field.capacity + 1); n > 0; --n)
        text += allowed[input.Byte() % allowed.size()];
      field.set(list, entry, text);
    }
  }
  return list;
}

std::string Differences(const BbsList& got, const BbsList& want) {
  std::string text;
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      if (field.get(got, i) != field.get(want, i))
        text += "\nentry " + std::to_string(i + 1) + ", " +
                std::string(field.name) + ": [" +
                Printable(field.get(got, i)) + "] where it was [" +
                Printable(field.get(want, i)) + "]";
  return text;
}

class Folders {
 public:
  fuzzsupport::ScratchFolder door{"list-door"};
  fuzzsupport::ScratchFolder fresh{"list-fresh"};
  fuzzsupport::ScratchFolder files{"list-files"};
};

std::string Dir(const testkit::ScratchDir& dir) { return "--dir=" + dir.path(); }
std::string Format(bool csv) { return csv ? "--format=csv" : "--format=json"; }

ToolRun Export(const testkit::ScratchDir& dir, bool csv) {
  const std::vector<std::string> args = {Dir(dir), "export", Format(csv)};
  ToolRun run = RunListTool(args);
  FUZZ_CHECK(run.code == 0, Describe(args, run) + ": the export of a list "
                                                  "the tool wrote or a "
                                                  "caller could make");
  return run;
}

ToolRun Import(const testkit::ScratchDir& dir, bool csv,
               const std::string& file) {
  return RunListTool({Dir(dir), "import", Format(csv), file});
}

// The list in `dir` exported in the format, imported onto no list, and
// exported again: the same text, and the same texts in BBS.DAT.
void CheckGivesBack(Folders& folders, const testkit::ScratchDir& dir,
                    bool csv) {
  const ToolRun exported = Export(dir, csv);
  const std::string file = folders.files.path() + "/export";
  folders.files.Write("export", exported.out);
  folders.fresh.Empty();
  const ToolRun imported = Import(folders.fresh, csv, file);
  FUZZ_CHECK(imported.code == 0,
             Describe({"import", Format(csv), "<its own export>"}, imported) +
                 "\nthe export was\n" + Printable(exported.out.substr(0, 3000)));
  const ToolRun again = Export(folders.fresh, csv);
  FUZZ_CHECK(again.out == exported.out,
             "the export imported and exported again reads\n" +
                 Printable(again.out.substr(0, 3000)) + "\nwhere it was\n" +
                 Printable(exported.out.substr(0, 3000)));
  FUZZ_CHECK(Differences(RecordOf(folders.fresh.Read(kList)),
                         RecordOf(dir.Read(kList))).empty(),
             "the export imported again gave other texts:" +
                 Differences(RecordOf(folders.fresh.Read(kList)),
                             RecordOf(dir.Read(kList))));
}

void ImportAnyFile(Folders& folders, bool csv, bool noListBefore,
                   std::string_view bytes) {
  folders.door.Empty();
  if (!noListBefore) folders.door.Write(kList, RecordBytes(ListBefore()));
  folders.files.Write("import", bytes);
  const std::string file = folders.files.path() + "/import";
  const std::map<std::string, std::string> before = Contents(folders.door);
  const ToolRun run = Import(folders.door, csv, file);
  if (run.code != 0) {
    FUZZ_CHECK(run.code == 1, Describe({"import", Format(csv)}, run) +
                                  ": an import refuses with exit code 1");
    FUZZ_CHECK(!run.err.empty(), "an import refused without saying why");
    FUZZ_CHECK(Contents(folders.door) == before,
               "a refused import changed the door directory: " +
                   Describe({"import", Format(csv)}, run));
    return;
  }
  const std::string written = folders.door.Read(kList);
  FUZZ_CHECK(written.size() == BbsList::kRecordSize,
             "the import wrote a BBS.DAT of " +
                 std::to_string(written.size()) + " bytes");
  CheckGivesBack(folders, folders.door, false);
  CheckGivesBack(folders, folders.door, true);
  // The file gives every slot: the list it meets makes no difference.
  folders.fresh.Empty();
  const ToolRun onNoList = Import(folders.fresh, csv, file);
  FUZZ_CHECK(onNoList.code == 0,
             Describe({"import", Format(csv), "<the same file, no list>"},
                      onNoList));
  FUZZ_CHECK(Differences(RecordOf(folders.fresh.Read(kList)),
                         RecordOf(written)).empty(),
             "the same file imported onto no list gave other texts:" +
                 Differences(RecordOf(folders.fresh.Read(kList)),
                             RecordOf(written)));
}

bool HasEmptyField(const BbsList& list) {
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      if (field.get(list, i).empty()) return true;
  return false;
}

void ExportAnyList(Folders& folders, bool csv,
                   fuzzsupport::InputReader& input) {
  const BbsList list = ListFromInput(input);
  folders.door.Empty();
  folders.door.Write(kList, RecordBytes(list));
  if (HasEmptyField(list)) {
    // No caller can leave a field empty, but a list of old may hold one:
    // the export may refuse it, saying why, or it must give it back.
    const std::vector<std::string> args = {Dir(folders.door), "export",
                                           Format(csv)};
    const ToolRun run = RunListTool(args);
    if (run.code != 0) {
      FUZZ_CHECK(run.code == 1 && !run.err.empty() && run.out.empty(),
                 Describe(args, run) + ": an export refuses with exit code "
                                       "1, saying why, writing nothing");
      return;
    }
  }
  CheckGivesBack(folders, folders.door, csv);
  FUZZ_CHECK(Differences(RecordOf(folders.fresh.Read(kList)), list).empty(),
             "the export imported again gave other texts:" +
                 Differences(RecordOf(folders.fresh.Read(kList)), list));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Folders folders;
  fuzzsupport::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  const bool csv = (choice & 1) != 0;
  if (choice & 2)
    ExportAnyList(folders, csv, input);
  else
    ImportAnyFile(folders, csv, (choice & 4) != 0, input.Rest());
  return 0;
}
