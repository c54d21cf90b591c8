#include "listdoor/add_form.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "listdoor/door_files.h"
#include "listdoor/field_editor.h"
#include "listdoor/list_screen.h"
#include "listdoor/list_store.h"
#include "listdoor/menu.h"

namespace listdoor {

using doorkit::Kit;
using doorkit::Text;

namespace {

constexpr int kLast = BbsList::kEntries - 1;

// One field of the form: where it stands, how long it may be, what may be
// typed, and its text in the new entry.
struct FormField {
  std::uint8_t x;
  std::uint8_t y;
  std::int16_t maxLength;
  const CharSet& allowed;
  // Reads and writes entry 15 of the field's array.
  Text (*get)(const BbsList&);
  void (*set)(BbsList&, const Text&);
};

template <auto Array>
Text GetLast(const BbsList& list) {
  return Text((list.*Array)[kLast].view());
}
template <auto Array>
void SetLast(BbsList& list, const Text& text) {
  (list.*Array)[kLast].Assign(text.view());
}
template <auto Array>
constexpr std::int16_t CapacityOf() {
  using Slot = std::remove_reference_t<decltype((std::declval<BbsList&>().*
                                                 Array)[0])>;
  return static_cast<std::int16_t>(Slot::kCapacity);
}

// The fields in the order the caller fills them.
template <auto Array>
FormField Field(std::uint8_t x, std::uint8_t y, const CharSet& allowed) {
  return {x, y, CapacityOf<Array>(), allowed, &GetLast<Array>,
          &SetLast<Array>};
}

// Blanks the question's area, the prompt's length and one cell more, one
// positioned and coloured cell at a time.
void BlankPromptArea(Door& door) {
  const ControlSettings& s = door.settings;
  for (std::size_t i = 0; i <= s.abortPrompt.size(); ++i)
    doorkit::WriteColoredAt(door.kit,
                            static_cast<std::uint8_t>(s.abortX + i), s.abortY,
                            s.abortFg, s.abortBg, " ");
}

// Asks whether to give up; true for "Y" in either case.
bool CallerGivesUp(Door& door) {
  const ControlSettings& s = door.settings;
  doorkit::GotoXY(door.kit, s.abortX, s.abortY);
  doorkit::SetColor(door.kit, s.abortFg, s.abortBg);
  doorkit::Emit(door.kit, s.abortPrompt);
  std::uint8_t key = doorkit::ReadKey(door.kit);
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  return key == 'Y';
}

// Edits the field until it holds text; false when the caller gave up.
bool FillField(Door& door, const FormField& field) {
  for (;;) {
    BlankPromptArea(door);
    doorkit::SetColor(door.kit, door.settings.fieldFg, door.settings.fieldBg);
    field.set(door.list, Text());
    std::uint8_t exitKey = 0;
    Text typed = EditField(door.kit, field.x, field.y, field.get(door.list),
                           " ", "", field.maxLength, 1, field.allowed, true,
                           exitKey);
    field.set(door.list, typed);
    if (exitKey != doorkit::KeyEscape && !field.get(door.list).empty())
      return true;
    if (CallerGivesUp(door)) return false;
  }
}

bool NewEntryComplete(const BbsList& list) {
  bool complete = true;
  ForEachListArray(list, [&](const auto& array) {
    if (array[kLast].empty()) complete = false;
  });
  return complete;
}

}  // namespace

void AddEntryForm(Door& door) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  MakeRoom(door.list);
  doorkit::ClearScreen(kit);
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kEntryScreenName));
  doorkit::GotoXY(kit, s.addHeaderX, s.addHeaderY);
  doorkit::SetColor(kit, s.addHeaderFg, s.addHeaderBg);
  doorkit::Emit(kit, s.addHeader);

  const FormField fields[] = {
      Field<&BbsList::name>(s.nameX, s.nameY, TextCharSet),
      Field<&BbsList::number>(s.numberX, s.numberY, PhoneCharSet),
      Field<&BbsList::sysop>(s.sysopX, s.sysopY, TextCharSet),
      Field<&BbsList::hours>(s.hoursX, s.hoursY, TextCharSet),
      Field<&BbsList::size>(s.sizeX, s.sizeY, TextCharSet),
      Field<&BbsList::info3>(s.info3X, s.info3Y, TextCharSet),
      Field<&BbsList::info4>(s.info4X, s.info4Y, TextCharSet),
      Field<&BbsList::info1>(s.info1X, s.info1Y, TextCharSet),
      Field<&BbsList::info2>(s.info2X, s.info2Y, TextCharSet),
  };
  bool filled = true;
  for (const FormField& field : fields) {
    if (!FillField(door, field)) {
      filled = false;
      break;
    }
  }
  if (filled && NewEntryComplete(door.list)) SaveList(kit, door.list);

  doorkit::WipeScreen(kit);
  RedrawListScreen(door, AddItem);
}

}  // namespace listdoor
