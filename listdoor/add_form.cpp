/*
 * Edits the new entry directly in the last slot of the list in memory, so the fields already typed
 * need no separate buffer. The form asks for one field at a time in the form's order, and each
 * field loops between editor and give-up question until it has text or the caller quits. Giving up
 * only skips the save; either way the list screen is painted again.
 */
#include "listdoor/add_form.h"

#include <cstdint>

#include "doorkit/effects.h"
#include "doorkit/keys.h"
#include "doorkit/terminal.h"
#include "listdoor/board_fields.h"
#include "listdoor/door_files.h"
#include "listdoor/field_editor.h"
#include "listdoor/list_screen.h"
#include "listdoor/list_store.h"
#include "listdoor/menu.h"

namespace listdoor {

using doorkit::Kit;
using doorkit::Text;

namespace {

// Entries count from 0: with fifteen of them the new one is entry 14.
constexpr int kLast = BbsList::kEntries - 1;

// Blanks the question's area, the prompt's length and one cell more, one
// positioned and coloured cell at a time.
void BlankPromptArea(Door& door) {
  const ControlSettings& s = door.settings;
  // The bound is inclusive: a prompt of 10 characters at column 5 blanks columns 5 to 15.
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
  // Only a to z are folded, so "y" (79h) becomes "Y" (59h) and other keys stay as they are.
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  return key == 'Y';
}

// Edits the new entry's field until it holds text; false when the caller
// gave up.
bool FillField(Door& door, const BoardField& field) {
  const ControlSettings& s = door.settings;
  for (;;) {
    BlankPromptArea(door);
    doorkit::SetColor(door.kit, s.fieldFg, s.fieldBg);
    // Every round starts from an empty slot, so text left with Escape is lost once the caller
    // chooses to go on.
    field.set(door.list, kLast, "");
    std::uint8_t exitKey = 0;
    Text typed = EditField(door.kit, s.*field.x, s.*field.y,
                           Text(field.get(door.list, kLast)), " ", "",
                           static_cast<std::int16_t>(field.capacity), 1,
                           *field.allowed, true, exitKey);
    field.set(door.list, kLast, typed.view());
    // Escape leads to the question even when text was typed.
    if (exitKey != doorkit::kKeyEscape && !field.get(door.list, kLast).empty())
      return true;
    if (CallerGivesUp(door)) return false;
  }
}

bool NewEntryComplete(const BbsList& list) {
  for (const BoardField& field : kBoardFields)
    if (field.get(list, kLast).empty()) return false;
  return true;
}

}  // namespace

void AddEntryForm(Door& door) {
  Kit& kit = door.kit;
  const ControlSettings& s = door.settings;
  // Must come before the first field, since the edits overwrite the last slot.
  MakeRoom(door.list);
  doorkit::ClearScreen(kit);
  doorkit::ShowAnsiFile(kit, DoorFileName(kit, kEntryScreenName));
  doorkit::GotoXY(kit, s.addHeaderX, s.addHeaderY);
  doorkit::SetColor(kit, s.addHeaderFg, s.addHeaderBg);
  doorkit::Emit(kit, s.addHeader);

  bool filled = true;
  for (BoardFieldRow asked : kFormOrder) {
    if (!FillField(door, kBoardFields[asked])) {
      filled = false;
      break;
    }
  }
  if (filled && NewEntryComplete(door.list)) SaveList(kit, door.list);

  doorkit::WipeScreen(kit);
  RedrawListScreen(door, kAddItem);
}

}  // namespace listdoor
