// The list loader over any bytes as BBS.DAT, of any length.
//
// The layout is written down here from the file's format, not taken from
// the record under test. What must hold:
//   - a file that exists is left alone by the check for the list file;
//   - a file shorter than one record stops the first load with run-time
//     error 100 and is not changed;
//   - otherwise every text of the loaded list is at most its slot's
//     capacity and equals the bytes of its own slot (a length byte above
//     the capacity cut to it), so that nothing can show bytes of the next
//     slot;
//   - a board saved onto it lands as entry 15 with the fourteen newer
//     entries moved up, and the file keeps its length and every byte after
//     the record.
// Then, for an input whose length modulo 8 is 0, 1 or 2, the same
// check, load and save run once with only that many descriptors free: each
// must then either succeed or stop with run-time error 4 (too many open
// files), promptly, and the file is either as it was or the whole save.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "listdoor/board_fields.h"
#include "listdoor/driver.h"
#include "listdoor/list_store.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

constexpr std::size_t kRecord = 2820;
constexpr int kEntries = 15;
constexpr int kArrays = 9;

struct ArrayLayout {
  const char* name;
  std::size_t first;     // offset of entry 1's slot
  std::size_t capacity;  // characters; the slot is one byte more
};
constexpr ArrayLayout kLayout[kArrays] = {
    {"name", 0, 20},     {"number", 315, 18}, {"sysop", 600, 20},
    {"hours", 915, 11},  {"size", 1095, 10},  {"info1", 1260, 25},
    {"info2", 1650, 25}, {"info3", 2040, 25}, {"info4", 2430, 25},
};

// The door's table of fields, which the tools and the screens walk, must
// stand in this order with these capacities.
constexpr bool TableMatchesLayout() {
  for (int array = 0; array < kArrays; ++array)
    if (listdoor::kBoardFields[array].name != kLayout[array].name ||
        listdoor::kBoardFields[array].capacity != kLayout[array].capacity)
      return false;
  return listdoor::kBoardFields.size() == kArrays;
}
static_assert(TableMatchesLayout());

std::size_t SlotAt(int array, int entry) {
  return kLayout[array].first + (kLayout[array].capacity + 1) *
                                    static_cast<std::size_t>(entry);
}

// The text a slot of a record stands for: its length byte, cut to the
// capacity, and that many bytes of the slot.
std::string TextOfSlot(std::string_view record, int array, int entry) {
  std::size_t at = SlotAt(array, entry);
  std::size_t length = static_cast<unsigned char>(record[at]);
  if (length > kLayout[array].capacity) length = kLayout[array].capacity;
  return std::string(record.substr(at + 1, length));
}

// Calls check(array index, texts of that array) in record order.
template <typename Check>
void ForEachArray(listdoor::BbsList& list, Check&& check) {
  int array = 0;
  listdoor::ForEachListArray(list, [&](auto& texts) { check(array++, texts); });
}

std::string Where(int array, int entry) {
  return std::string(kLayout[array].name) + " of entry " +
         std::to_string(entry + 1);
}

// The new board's texts: a mark of its own, longer than some slots, so that
// a save shows whether it was cut to each capacity.
constexpr std::string_view kNewBoard = "NEWBOARD-0123456789-abcdefghij";

// Puts the new board into entry 15 of every array.
void PutNewBoard(listdoor::BbsList& list) {
  ForEachArray(list, [&](int, auto& texts) {
    texts[kEntries - 1].Assign(kNewBoard);
  });
}

// The file after the new board was saved onto the record in `before`.
void CheckSaved(std::string_view file, std::string_view before) {
  FUZZ_CHECK(file.size() == before.size(), "the save changed the file's length");
  FUZZ_CHECK(file.substr(kRecord) == before.substr(kRecord),
             "the save changed bytes after the record");
  for (int array = 0; array < kArrays; ++array) {
    for (int entry = 0; entry + 1 < kEntries; ++entry)
      FUZZ_CHECK(TextOfSlot(file, array, entry) ==
                     TextOfSlot(before, array, entry + 1),
                 Where(array, entry) + " after the save is not the old " +
                     Where(array, entry + 1));
    std::string newest = TextOfSlot(file, array, kEntries - 1);
    FUZZ_CHECK(newest == kNewBoard.substr(0, kLayout[array].capacity),
               Where(array, kEntries - 1) + " after the save reads " +
                   Printable(newest));
    for (int entry = 0; entry < kEntries; ++entry)
      FUZZ_CHECK(static_cast<unsigned char>(file[SlotAt(array, entry)]) <=
                     kLayout[array].capacity,
                 "the save wrote a length byte above its slot in " +
                     Where(array, entry));
  }
}

// The check, the load and the save with only `free` descriptors left.
void RunShortOfDescriptors(const fuzzsupport::ScratchFolder& folder,
                           std::string_view bytes, int free) {
  platform::FakePlatform fake(folder.path());
  fake.SetProgramPath(folder.ProgramPath());
  listdoor::BbsList list{};
  bool saved = false;
  Outcome outcome;
  {
    fuzzsupport::DescriptorsLeft left(free);
    outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
      listdoor::EnsureListFile(kit, list);
      platform::ErrorCode opened = listdoor::LoadList(kit, list);
      FUZZ_CHECK(opened == platform::kOk ||
                     opened == platform::kTooManyOpenFiles,
                 "with " + std::to_string(free) +
                     " descriptors free the load's open gave code " +
                     std::to_string(opened));
      if (opened != platform::kOk) return;
      PutNewBoard(list);
      listdoor::SaveList(kit, list);
      saved = true;
    });
  }
  bool stopped = outcome.Halted(platform::kTooManyOpenFiles) ||
                 (bytes.size() < kRecord &&
                  outcome.Halted(platform::kDiskReadError));
  FUZZ_CHECK(outcome.end == Outcome::End::kReturned || stopped,
             "with " + std::to_string(free) +
                 " descriptors free the run ended with code " +
                 std::to_string(outcome.exitCode) + ": " +
                 Printable(fake.console()));
  std::string file = folder.Read(listdoor::kListFileName);
  if (saved)
    CheckSaved(file, bytes);
  else
    FUZZ_CHECK(file == bytes, "a run short of descriptors changed the file");
}

// The check, the load and the save with descriptors to spare.
void RunAtEase(const fuzzsupport::ScratchFolder& folder,
               std::string_view bytes) {
  std::size_t size = bytes.size();
  folder.Empty();
  folder.Write(listdoor::kListFileName, bytes);

  platform::FakePlatform fake(folder.path());
  fake.SetProgramPath(folder.ProgramPath());
  // Every byte of the list starts as a mark, so that a byte the load leaves
  // alone shows.
  listdoor::BbsList list;
  std::memset(static_cast<void*>(&list), 0xA5, sizeof list);
  std::string fileName;
  bool ensured = false;
  bool loaded = false;
  Outcome outcome = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    fileName = listdoor::DoorFileName(kit, listdoor::kListFileName);
    listdoor::EnsureListFile(kit, list);
    ensured = true;
    FUZZ_CHECK(listdoor::LoadList(kit, list) == platform::kOk,
               "an existing list file must open");
    loaded = true;
  });
  FUZZ_CHECK(ensured, "an existing list file is accepted whatever it holds");
  FUZZ_CHECK(folder.Read(listdoor::kListFileName) == bytes,
             "the check for the list file or the load changed the file");

  if (size < kRecord) {
    FUZZ_CHECK(outcome.Halted(platform::kDiskReadError),
               "a short list file must stop the load with code 100, not " +
                   std::to_string(outcome.exitCode));
    std::string report = fuzzsupport::RuntimeErrorReport(
        platform::kDiskReadError, "read of " + fileName);
    FUZZ_CHECK(fake.console() == report,
               "the report of the short list file: " +
                   Printable(fake.console()));
    return;
  }
  FUZZ_CHECK(loaded && outcome.end == Outcome::End::kReturned,
             "a whole record must load");

  // Every text equals its slot's bytes; the bytes behind it are the
  // file's too.
  ForEachArray(list, [&](int array, auto& texts) {
    for (int entry = 0; entry < kEntries; ++entry) {
      const auto& text = texts[entry];
      std::string want = TextOfSlot(bytes, array, entry);
      FUZZ_CHECK(text.size() <= kLayout[array].capacity,
                 Where(array, entry) + " is longer than its slot");
      FUZZ_CHECK(text.view() == want,
                 Where(array, entry) + " reads " + Printable(text.view()) +
                     " instead of " + Printable(want));
      std::string_view slot = bytes.substr(SlotAt(array, entry) + 1,
                                           kLayout[array].capacity);
      FUZZ_CHECK(std::memcmp(text.chars, slot.data(), slot.size()) == 0,
                 Where(array, entry) + ": the slot's bytes differ");
    }
  });

  // A board saved onto what was read.
  PutNewBoard(list);
  Outcome saved = fuzzsupport::RunOnFake(fake, [&](doorkit::Kit& kit) {
    listdoor::SaveList(kit, list);
  });
  FUZZ_CHECK(saved.end == Outcome::End::kReturned,
             "the save ended the run with code " +
                 std::to_string(saved.exitCode) + ": " +
                 Printable(fake.console()));
  CheckSaved(folder.Read(listdoor::kListFileName), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("list");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RunAtEase(folder, bytes);
  // Second, so that the sanitizer's cache of checked types is warm: with
  // no descriptor free its own checks could not read memory either.
  if (int free = static_cast<int>(size % 8); free <= 2) {
    folder.Empty();
    folder.Write(listdoor::kListFileName, bytes);
    RunShortOfDescriptors(folder, bytes, free);
  }
  return 0;
}
