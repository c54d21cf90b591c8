#include "listdoor/list_store.h"

#include <cstring>
#include <string>

#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/list_journal.h"

namespace listdoor {

namespace {

using doorkit::Kit;
using doorkit::RuntimeError;
using platform::Files;

constexpr int kLast = BbsList::kEntries - 1;

// The image of the list as the bytes of the record.
std::uint8_t* Image(BbsList& list) {
  return reinterpret_cast<std::uint8_t*>(&list);
}

void CloseOrStop(Kit& kit, Files::Handle handle, const std::string& name) {
  if (platform::ErrorCode failure = kit.os.files.Close(handle);
      failure != platform::kOk)
    RuntimeError(kit, failure, "close of " + name);
}

// Reads record 0 into the image. A failure or a short record is the
// run-time error stop.
void ReadRecord(Kit& kit, Files::Handle handle, const std::string& name,
                std::uint8_t* image) {
  std::size_t got = 0;
  platform::ErrorCode failure =
      kit.os.files.Read(handle, image, BbsList::kRecordSize, &got);
  if (failure == platform::kOk && got < BbsList::kRecordSize)
    failure = platform::kDiskReadError;
  if (failure != platform::kOk) RuntimeError(kit, failure, "read of " + name);
}

// Entry from of one list becomes entry to of the other, slot for slot.
void CopyEntry(const BbsList& source, int from, BbsList& target, int to) {
  ForEachListArray(source, target,
                   [&](const auto& in, auto& out) { out[to] = in[from]; });
}

}  // namespace

void CutOverlongTexts(BbsList& list) {
  ForEachListArray(list, [](auto& array) {
    for (auto& text : array)
      if (text.length > text.kCapacity)
        text.length = static_cast<std::uint8_t>(text.kCapacity);
  });
}

void SetPlaceholders(BbsList& list) {
  for (int i = 0; i < BbsList::kEntries; ++i)
    for (const BoardField& field : kBoardFields)
      field.set(list, i, field.placeholder);
}

bool IsPlaceholderEntry(const BbsList& list, int entry) {
  for (const BoardField& field : kBoardFields)
    if (field.get(list, entry) != field.placeholder) return false;
  return true;
}

void MakeRoom(BbsList& list) {
  ForEachListArray(list, [](auto& array) {
    for (int i = 0; i < kLast; ++i) array[i] = array[i + 1];
    array[kLast].Clear();
  });
}

void EnsureListFile(Kit& kit, BbsList& list) {
  std::string name = DoorFileName(kit, kListFileName);
  Files& files = kit.os.files;
  Files::Handle handle = -1;
  platform::ErrorCode opened =
      files.Open(name, Files::Access::kReadWrite, &handle);
  if (opened == platform::kOk) {
    CloseOrStop(kit, handle, name);
    return;
  }
  // Only a list that is not there is made anew; an existing one that cannot
  // be opened just now (no access, a lock, an I/O error) is never truncated.
  if (opened != platform::kFileNotFound && opened != platform::kPathNotFound)
    RuntimeError(kit, opened, "open of " + name);
  SetPlaceholders(list);
  platform::ErrorCode created =
      files.CreateComplete(name, Image(list), BbsList::kRecordSize);
  // Another node may have created it a moment ago; its list is as good.
  if (created != platform::kOk && created != platform::kFileExists)
    RuntimeError(kit, created, "create of " + name);
}

platform::ErrorCode LoadList(Kit& kit, BbsList& list) {
  std::string name = DoorFileName(kit, kListFileName);
  Files::Handle handle = -1;
  // The shared lock keeps a save of another node from changing the record
  // while it is read.
  platform::ErrorCode opened = kit.os.files.OpenLocked(
      name, Files::Access::kReadWrite, Files::Lock::kShared, &handle);
  if (opened != platform::kOk) return opened;
  ReadRecord(kit, handle, name, Image(list));
  CutOverlongTexts(list);
  CloseOrStop(kit, handle, name);
  return platform::kOk;
}

void SaveList(Kit& kit, BbsList& list) {
  std::string name = DoorFileName(kit, kListFileName);
  Files& files = kit.os.files;
  Files::Handle handle = -1;
  if (platform::ErrorCode failure = files.OpenLocked(
          name, Files::Access::kReadWrite, Files::Lock::kExclusive, &handle);
      failure != platform::kOk)
    RuntimeError(kit, failure, "open of " + name);

  // What other nodes saved since this copy loaded the list stays: the new
  // board goes onto the record as it is now.
  BbsList before;
  ReadRecord(kit, handle, name, Image(before));
  BbsList current = before;
  CutOverlongTexts(current);
  MakeRoom(current);
  CopyEntry(list, kLast, current, kLast);
  // The board that drops off is on record before it leaves the list.
  JournalOutcome journaled = JournalChange(
      files,
      {DoorFileName(kit, kJournalFileName),
       DoorFileName(kit, kOlderJournalFileName)},
      handle, {"add", CallerOf(kit), kit.os.clock.Now(), {}, MovesOfAdd()},
      before, current);
  if (!journaled.trouble.empty())
    files.Log("journal " + DoorFileName(kit, kJournalFileName) + ": " +
                  journaled.trouble +
                  (journaled.written ? "" : "; the list is saved without its line"),
              platform::Files::LogText::kFileSystemBytes);
  if (platform::ErrorCode failure =
          files.ReplaceStart(handle, name, Image(current), BbsList::kRecordSize);
      failure != platform::kOk)
    RuntimeError(kit, failure, "write to " + name);
  CloseOrStop(kit, handle, name);
  list = current;
}

}  // namespace listdoor
