// The list file BBS.DAT: the placeholder file, the 2820-byte record and its
// layout, loads and saves, and how each failure ends the run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listdoor/driver.h"
#include "listdoor/list_store.h"
#include "testkit/fake_door_run.h"
#include "testkit/wire_events.h"

namespace {

using doorkit::Kit;
using testkit::FakeDoorRun;
using listdoor::BbsList;
using FileCall = platform::FakePlatform::FileCall;

// Fifteen entries of nine arrays, whose slots take 21 + 19 + 21 + 12 + 11 + 4 * 26 = 188 bytes per
// entry, so 15 * 188 = 2820 with no gap between arrays.
constexpr std::size_t kRecord = 2820;
constexpr int kEntries = 15;

// Where each array of the record stands, written down from the file's
// layout rather than taken from the structure under test.
struct ArrayLayout {
  const char* name;
  std::size_t first;
  // Bytes per entry, the leading length byte included, so a slot of 21 holds at most 20
  // characters.
  std::size_t slot;
  const char* placeholder;
};
// Each array starts where the one before it ends: number at 15 * 21 = 315, sysop at 315 + 15 * 19
// = 600. The row index is the array number the helpers take, and the loops below count to 9, so a
// row added here needs those bounds changed too.
const ArrayLayout kLayout[] = {
    {"name", 0, 21, "noname"},         {"number", 315, 19, "nonumber"},
    {"sysop", 600, 21, "nobody"},      {"hours", 915, 12, "00:00-00:00"},
    {"size", 1095, 11, "0000 MB"},     {"info1", 1260, 26, "none"},
    {"info2", 1650, 26, "none"},       {"info3", 2040, 26, "none"},
    {"info4", 2430, 26, "no-co"},
};

// Gives the offset of the length byte, not of the text. Array 1, entry 2 is at 315 + 19 * 2 = 353.
// Both indexes count from 0.
std::size_t SlotAt(int array, int entry) {
  return kLayout[array].first + kLayout[array].slot * entry;
}

std::string TextAt(const std::string& record, int array, int entry) {
  std::size_t at = SlotAt(array, entry);
  // Through unsigned char, since a plain char may be signed: a length of 0xFF would turn negative
  // and then into a huge size_t. The length is not held to the slot here, so a bad one shows as
  // text running into the next entry.
  auto length = static_cast<unsigned char>(record[at]);
  return record.substr(at + 1, length);
}

// A record whose entries hold text(array, entry) (cut to the slot) and
// filler bytes behind each text.
std::string MakeRecord(const std::function<std::string(int, int)>& text,
                       char filler = '\0') {
  std::string record(kRecord, filler);
  for (int a = 0; a < 9; ++a)
    for (int e = 0; e < kEntries; ++e) {
      // One byte of the slot goes to the length, so the text is cut to slot - 1. For the size
      // array that is 10 characters.
      std::string t = text(a, e).substr(0, kLayout[a].slot - 1);
      std::size_t at = SlotAt(a, e);
      record[at] = static_cast<char>(t.size());
      // Replaces as many bytes as it puts in, so the record keeps its size and later offsets stay
      // right.
      record.replace(at + 1, t.size(), t);
    }
  return record;
}

// Entry e of every array reads "<tag><e+1>", so that a shifted entry or a
// torn array shows.
std::string Tagged(const std::string& tag, int entry) {
  // The entry index counts from 0 and the text from 1: entry 14 with tag "board" reads "board15".
  return tag + std::to_string(entry + 1);
}
std::string TaggedRecord(const std::string& tag) {
  return MakeRecord([&](int, int e) { return Tagged(tag, e); });
}

// The iterator gives no set order, so a comparison with a list of names holds only while one entry
// is expected.
std::vector<std::string> EntriesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

// Takes the raw bytes of the structure, so comparing it with file contents checks size, layout and
// the bytes behind each text at once.
std::string ImageOf(const BbsList& list) {
  return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}

// Puts the same text in the last entry of all the arrays, the place a new board takes. The lambda
// is generic because the slots differ in size; the save test below expects longer text to arrive
// cut to the slot.
void PutNewEntry(BbsList& list, std::string_view text) {
  listdoor::ForEachListArray(
      list, [&](auto& array) { array[kEntries - 1].Assign(text); });
}

// The run-time error report for an operation on the BBS.DAT of a run.
std::string Report(const FakeDoorRun& run, int code, const std::string& verb) {
  // Nothing is put between the directory and BBS.DAT, so the directory text has to bring its own
  // closing separator. The report is compared whole, line end included.
  return "Runtime error " + std::to_string(code) + " at " + verb + " " +
         listdoor::ProgramDirOf(run.dir().DosName("LISTDOOR")).str() +
         "BBS.DAT\r\n";
}

// A door directory on the fake with BBS.DAT in it, or not.
class ListStore : public ::testing::Test {
 protected:
  // Must come before any run: the list is looked for in the directory of the program path.
  ListStore() { run.fake().SetProgramPath(run.dir().DosName("LISTDOOR")); }

  std::string File() const { return run.dir().Read("BBS.DAT"); }
  int Run(const std::function<void(Kit&)>& body) { return run.Run(body); }

  FakeDoorRun run;
  // Value-initialized, so the bytes no call has set are zero and the image comparisons have a
  // known start.
  BbsList list{};
};

TEST_F(ListStore, MissingFileIsCreatedWithThePlaceholders) {
  EXPECT_EQ(Run([&](Kit& kit) { listdoor::EnsureListFile(kit, list); }), 0);

  std::string file = File();
  ASSERT_EQ(file.size(), kRecord);
  for (int a = 0; a < 9; ++a)
    for (int e = 0; e < kEntries; ++e) {
      SCOPED_TRACE(std::string(kLayout[a].name) + " " + std::to_string(e + 1));
      EXPECT_EQ(TextAt(file, a, e), kLayout[a].placeholder);
      // First byte behind the text. For "noname" in entry 0 it is 0 + 1 + 6 = 7, and the 14 bytes
      // left of the 21-byte slot must all be zero.
      std::size_t tail = SlotAt(a, e) + 1 + std::strlen(kLayout[a].placeholder);
      EXPECT_EQ(file.substr(tail, SlotAt(a, e) + kLayout[a].slot - tail),
                std::string(SlotAt(a, e) + kLayout[a].slot - tail, '\0'));
    }
  // The caller's list is filled with the placeholders too, so no load is needed after a create.
  EXPECT_EQ(ImageOf(list), file);
  EXPECT_WIRE_EQ(run.fake().console(), "");
  EXPECT_EQ(EntriesIn(run.dir().path()), std::vector<std::string>{"BBS.DAT"})
      << "a temporary was left";
}

TEST_F(ListStore, ExistingFileOfAnySizeIsLeftAlone) {
  // Empty, too short, exactly one record of length bytes beyond their slots, and longer than a
  // record: the existence check must judge none of them by size or content.
  const std::vector<std::string> contents = {
      "", "short", std::string(kRecord, '\xFF'),
      TaggedRecord("old") + std::string(2000, 'x')};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    FakeDoorRun other;
    other.fake().SetProgramPath(other.dir().DosName("LISTDOOR"));
    other.dir().Write("bbs.dat", content);  // any letter case is found
    BbsList untouched{};
    EXPECT_EQ(other.Run([&](Kit& kit) {
      listdoor::EnsureListFile(kit, untouched);
    }), 0);
    EXPECT_EQ(other.dir().Read("bbs.dat"), content);
    // No second list may appear under the upper-case spelling beside the lower-case one.
    EXPECT_FALSE(other.dir().Exists("BBS.DAT"));
    // For a file that exists the caller's list stays as it was; reading it is left to LoadList.
    EXPECT_EQ(ImageOf(untouched), std::string(kRecord, '\0'));
  }
}

TEST_F(ListStore, LoadReadsTheFirstRecordOnly) {
  std::string record = TaggedRecord("board");
  // Two records, 5640 bytes. The second has its own tag, so reading from the wrong place would
  // show.
  run.dir().Write("BBS.DAT", record + TaggedRecord("second"));
  platform::ErrorCode opened = -1;
  EXPECT_EQ(Run([&](Kit& kit) { opened = listdoor::LoadList(kit, list); }), 0);
  EXPECT_EQ(opened, platform::kOk);
  EXPECT_EQ(ImageOf(list), record);
  EXPECT_EQ(list.sysop[14], "board15");
}

TEST_F(ListStore, LoadCutsALengthAboveTheSlotToItsCapacity) {
  std::string record = MakeRecord(
      [](int, int) { return std::string(30, 'z'); }, 'z');
  // The third entry of each array claims 255 characters, more than any slot holds. All other bytes
  // of the slot are already 'z', so a correct cut gives a full slot of them.
  for (int a = 0; a < 9; ++a) record[SlotAt(a, 2)] = '\xFF';
  run.dir().Write("BBS.DAT", record);
  EXPECT_EQ(Run([&](Kit& kit) { listdoor::LoadList(kit, list); }), 0);
  listdoor::ForEachListArray(list, [](const auto& array) {
    // The length itself must be cut, not just the text shown; otherwise view() would run on into
    // the entries behind.
    EXPECT_EQ(array[2].size(), array[2].kCapacity);
    EXPECT_EQ(array[2].view(), std::string(array[2].kCapacity, 'z'));
  });
}

// A failed open is the one load failure that returns to the caller, with exit code 0 and no
// console output. Failures after the open end the run, as the next test shows.
TEST_F(ListStore, FailedOpenOfALoadIsHandedBack) {
  struct Case {
    const char* name;
    bool present;
    // Without a value the fake is left to give its own answer, here for a file that is not there.
    std::optional<platform::ErrorCode> injected;
    platform::ErrorCode expected;
  };
  const Case cases[] = {
      {"no file", false, std::nullopt, platform::kFileNotFound},
      {"no access", true, platform::kAccessDenied, platform::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorRun other;
    other.fake().SetProgramPath(other.dir().DosName("LISTDOOR"));
    if (c.present) other.dir().Write("BBS.DAT", TaggedRecord("file"));
    if (c.injected)
      other.fake().FailFileCall(FileCall::kOpen, "BBS.DAT", *c.injected);
    BbsList held{};
    // A non-zero entry, so that clearing the list on failure would be noticed as well as filling
    // it.
    held.name[0] = "held";
    std::string before = ImageOf(held);
    platform::ErrorCode opened = 0;
    EXPECT_EQ(other.Run([&](Kit& kit) {
      opened = listdoor::LoadList(kit, held);
    }), 0);
    EXPECT_EQ(opened, c.expected);
    EXPECT_EQ(ImageOf(held), before);
    EXPECT_WIRE_EQ(other.fake().console(), "");
  }
}

enum class Operation { kEnsure, kLoad, kSave };

TEST_F(ListStore, FailuresEndWithTheRuntimeErrorStop) {
  const std::string old = TaggedRecord("old");
  struct Injection {
    FileCall call;
    platform::ErrorCode code;
  };
  struct Case {
    const char* name;
    Operation operation;
    // No value means no file at all, which differs from an empty string, an existing file of 0
    // bytes.
    std::optional<std::string> file = {};  // BBS.DAT before, if any
    std::optional<Injection> injected = {};
    bool shortWrite = false;  // the writes of BBS.DAT put a part, then fail
    platform::ErrorCode code;
    const char* verb;
    // BBS.DAT afterwards: the old bytes, or none at all.
    std::optional<std::string> after = {};
  };
  using enum Operation;
  using platform::kAccessDenied;
  using platform::kDiskReadError;
  using platform::kDiskWriteError;
  using platform::kFileNotFound;
  using platform::kReadFault;
  using platform::kTooManyOpenFiles;
  const Injection openDenied{FileCall::kOpen, kAccessDenied};
  const Injection createDenied{FileCall::kCreateComplete, kAccessDenied};
  const Injection closeDenied{FileCall::kClose, kAccessDenied};
  // The verbs follow the steps: ensure opens and closes an existing list and creates only a
  // missing one; load opens, reads and closes; save opens and reads the file again before it
  // writes. A missing list therefore ends a save with "open of", and a short one, such as 2819
  // bytes, with "read of". A full disk during ensure still reports "create of", as the content is
  // part of the create.
  const Case cases[] = {
      {.name = "existing list that cannot be opened is never truncated",
       .operation = kEnsure, .file = old, .injected = openDenied,
       .code = kAccessDenied, .verb = "open of", .after = old},
      {.name = "no free handle for an existing list",
       .operation = kEnsure, .file = old,
       .injected = Injection{FileCall::kOpen, kTooManyOpenFiles},
       .code = kTooManyOpenFiles, .verb = "open of", .after = old},
      {.name = "create refused",
       .operation = kEnsure, .injected = createDenied,
       .code = kAccessDenied, .verb = "create of"},
      {.name = "create without a free handle",
       .operation = kEnsure,
       .injected = Injection{FileCall::kCreateComplete, kTooManyOpenFiles},
       .code = kTooManyOpenFiles, .verb = "create of"},
      {.name = "disk full while creating",
       .operation = kEnsure,
       .injected = Injection{FileCall::kCreateComplete, kDiskWriteError},
       .code = kDiskWriteError, .verb = "create of"},
      {.name = "close after the open test fails",
       .operation = kEnsure, .file = old, .injected = closeDenied,
       .code = kAccessDenied, .verb = "close of", .after = old},
      {.name = "empty file",
       .operation = kLoad, .file = std::string(),
       .code = kDiskReadError, .verb = "read of", .after = std::string()},
      {.name = "one byte short",
       .operation = kLoad, .file = old.substr(0, kRecord - 1),
       .code = kDiskReadError, .verb = "read of",
       .after = old.substr(0, kRecord - 1)},
      {.name = "read fault",
       .operation = kLoad, .file = old,
       .injected = Injection{FileCall::kRead, kReadFault},
       .code = kReadFault, .verb = "read of", .after = old},
      {.name = "close after a load",
       .operation = kLoad, .file = old, .injected = closeDenied,
       .code = kAccessDenied, .verb = "close of", .after = old},
      {.name = "list removed before the save",
       .operation = kSave,
       .code = kFileNotFound, .verb = "open of"},
      {.name = "read-only list at the save",
       .operation = kSave, .file = old, .injected = openDenied,
       .code = kAccessDenied, .verb = "open of", .after = old},
      {.name = "list cut short before the save",
       .operation = kSave, .file = old.substr(0, 100),
       .code = kDiskReadError, .verb = "read of", .after = old.substr(0, 100)},
      {.name = "disk full during the save",
       .operation = kSave, .file = old, .shortWrite = true,
       .code = kDiskWriteError, .verb = "write to", .after = old},
      {.name = "directory that cannot be written",
       .operation = kSave, .file = old,
       .injected = Injection{FileCall::kReplace, kAccessDenied},
       .code = kAccessDenied, .verb = "write to", .after = old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run of its own for each case, so injected failures and files do not carry over to the
    // next.
    FakeDoorRun other;
    other.fake().SetProgramPath(other.dir().DosName("LISTDOOR"));
    if (c.file) other.dir().Write("BBS.DAT", *c.file);
    if (c.injected)
      other.fake().FailFileCall(c.injected->call, "BBS.DAT",
                                c.injected->code);
    // The write stops after 100 bytes, yet the old list must still be whole afterwards, so a save
    // may not overwrite BBS.DAT in place.
    if (c.shortWrite) other.fake().ShortWrite("BBS.DAT", 100);
    BbsList held{};
    // Makes the list differ from the file, so a save that went through in spite of the failure
    // would change the bytes compared below.
    PutNewEntry(held, "new");
    int code = other.Run([&](Kit& kit) {
      switch (c.operation) {
        case Operation::kEnsure: listdoor::EnsureListFile(kit, held); break;
        case Operation::kLoad: listdoor::LoadList(kit, held); break;
        case Operation::kSave: listdoor::SaveList(kit, held); break;
      }
    });
    // The exit code is the error code itself, the same number the console report carries.
    EXPECT_EQ(code, c.code);
    EXPECT_WIRE_EQ(other.fake().console(), Report(other, c.code, c.verb));
    EXPECT_EQ(other.dir().Exists("BBS.DAT"), c.after.has_value());
    // Read only where a file is expected; its absence has been checked just above.
    if (c.after) {
      EXPECT_EQ(other.dir().Read("BBS.DAT"), *c.after);
    }
    EXPECT_EQ(other.fake().PortCallSummary().find("Close"), std::string::npos)
        << "the port is left as it is";
  }
}

TEST_F(ListStore, MissingDirectoryIsPathNotFound) {
  // GONE is not created, so the create fails for want of the directory rather than of the file.
  run.fake().SetProgramPath(run.dir().DosName("GONE/LISTDOOR"));
  EXPECT_EQ(Run([&](Kit& kit) { listdoor::EnsureListFile(kit, list); }),
            platform::kPathNotFound);
  // rfind with position 0 tests for a prefix; the path behind it is left unchecked.
  EXPECT_EQ(run.fake().console().rfind("Runtime error 3 at create of ", 0), 0u)
      << run.fake().console();
}

TEST_F(ListStore, ListCreatedByAnotherNodeMeanwhileIsAccepted) {
  // The file is absent when ensure tests for it, and the create then answers that it exists, as
  // when another node made it in between. That answer alone counts as success.
  run.fake().FailFileCall(FileCall::kCreateComplete, "BBS.DAT",
                          platform::kFileExists);
  EXPECT_EQ(Run([&](Kit& kit) { listdoor::EnsureListFile(kit, list); }), 0);
  EXPECT_WIRE_EQ(run.fake().console(), "");
}

TEST_F(ListStore, SaveMovesTheEntriesUpAndKeepsTheBytesPastTheRecord) {
  std::string old = TaggedRecord("old");
  std::string tail = "bytes after the record\x1A\x00\xFF";
  run.dir().Write("BBS.DAT", old + tail);
  EXPECT_EQ(Run([&](Kit& kit) {
    listdoor::LoadList(kit, list);
    // MakeRoom comes before the new entry: it moves the entries up by one, dropping the oldest and
    // leaving the last place for the board. Without it the new text would overwrite "old15".
    listdoor::MakeRoom(list);
    PutNewEntry(list, "Newest Board");
    listdoor::SaveList(kit, list);
  }), 0);

  std::string file = File();
  ASSERT_EQ(file.size(), kRecord + tail.size());
  EXPECT_EQ(file.substr(kRecord), tail);
  for (int a = 0; a < 9; ++a) {
    SCOPED_TRACE(kLayout[a].name);
    // After the move entry 0 holds what entry 1 held, "old2", and entry 13 holds "old15".
    for (int e = 0; e < kEntries - 1; ++e)
      EXPECT_EQ(TextAt(file, a, e), Tagged("old", e + 1));
    // The expected text is cut per array: name keeps all 12 characters of "Newest Board", size
    // only the 10 of "Newest Boa".
    EXPECT_EQ(TextAt(file, a, kEntries - 1),
              std::string("Newest Board").substr(0, kLayout[a].slot - 1));
  }
  EXPECT_EQ(ImageOf(list), file.substr(0, kRecord));
}

// Two nodes load the same list; both add a board. The second save must
// keep the first one's board instead of writing back its own old copy.
TEST_F(ListStore, SaveKeepsABoardAnotherNodeSavedMeanwhile) {
  run.dir().Write("BBS.DAT", TaggedRecord("old"));
  // Both copies are loaded before either is saved, so first knows nothing of the second node's
  // board when its turn comes.
  BbsList first{}, second{};
  EXPECT_EQ(Run([&](Kit& kit) {
    listdoor::LoadList(kit, first);
    listdoor::LoadList(kit, second);
    listdoor::MakeRoom(second);
    PutNewEntry(second, "Second Node");
    listdoor::SaveList(kit, second);
    listdoor::MakeRoom(first);
    PutNewEntry(first, "First Node");
    // The save moves up the entries now in the file and adds only this node's last one. Writing
    // first as it stands would put "old15" where "Second Node" belongs.
    listdoor::SaveList(kit, first);
  }), 0);

  std::string file = File();
  // Two boards were added, so two old ones are gone: entry 0 reads "old3" and entry 12 "old15".
  for (int e = 0; e < kEntries - 2; ++e)
    EXPECT_EQ(TextAt(file, 0, e), Tagged("old", e + 2));
  EXPECT_EQ(TextAt(file, 0, 13), "Second Node");
  EXPECT_EQ(TextAt(file, 0, 14), "First Node");
  // The save also brings the caller's list up to date, with the other node's board in it.
  EXPECT_EQ(ImageOf(first), file);
}

TEST_F(ListStore, PlaceholderFileMakesAListThatLoadsAndSaves) {
  EXPECT_EQ(Run([&](Kit& kit) {
    listdoor::EnsureListFile(kit, list);
    BbsList loaded{};
    EXPECT_EQ(listdoor::LoadList(kit, loaded), platform::kOk);
    EXPECT_EQ(ImageOf(loaded), ImageOf(list));
    listdoor::MakeRoom(loaded);
    PutNewEntry(loaded, "Mine");
    listdoor::SaveList(kit, loaded);
  }), 0);
  std::string file = File();
  // Array 8 is info4, the only one whose placeholder is "no-co". One placeholder has moved up to
  // entry 13 and the new board stands in entry 14.
  EXPECT_EQ(TextAt(file, 8, 13), "no-co");
  EXPECT_EQ(TextAt(file, 8, 14), "Mine");
}

}  // namespace
