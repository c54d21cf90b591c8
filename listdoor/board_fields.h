// The nine fields of a board, one row each: its slot in BBS.DAT, the name
// the sysop's tools give it, the label the screens give it, what a caller
// may type into it, its placeholder, where the add form and the details
// view put it and its column of the list. Every screen and tool that walks
// the fields walks this table, so that a rule about fields is one more
// member here.
//
// The rows stand in record order. The add form and the details view take
// the fields in orders of their own (kFormOrder, kDetailsOrder), and the
// list paints its four columns left to right (kListOrder): the bytes on the
// line follow those orders. ForEachListArray (records.h) stays the walk of
// the record's bytes, slot for slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "listdoor/field_editor.h"
#include "listdoor/records.h"

namespace listdoor {

// Where a field of the list and the bulletin starts, counted from the
// table's column, and the blanks that clear it before a paint. The blank
// runs are shorter than the widest texts, which write over them and a
// little beyond.
struct ListColumn {
  int offset;
  int blanks;  // ColumnPaint::kBlanked: blanks before the text
  int width;   // ColumnPaint::kFilled: the text filled with blanks to this
};
inline constexpr ListColumn kNameColumn{0, 19, 20};
inline constexpr ListColumn kSysopColumn{21, 19, 20};
inline constexpr ListColumn kNumberColumn{42, 16, 18};
inline constexpr ListColumn kHoursColumn{61, 11, 11};

struct BoardField {
  // The tools' name: an export's column, the FIELD of `set`.
  std::string_view name;
  // What the board screen (TAV!ADD.ANS) and the control file's comments
  // call it.
  std::string_view label;
  // The characters of its slot.
  std::size_t capacity = 0;
  // What a caller may type into it on the add form.
  const CharSet* allowed = nullptr;
  // The allowed characters in words, for a refusal.
  std::string_view allowedText;
  // The text of a board that no caller has filled.
  std::string_view placeholder;
  // Its place on the add form and in the details view (TAV!ADD.ANS).
  std::uint8_t ControlSettings::*x = nullptr;
  std::uint8_t ControlSettings::*y = nullptr;
  // Its column of the list and the bulletin; none for the fields that only
  // the details view shows.
  const ListColumn* column = nullptr;
  // The slot's length byte and text of an entry (0-based), and a new text
  // for it, cut to the capacity.
  std::uint8_t (*length)(const BbsList&, int) = nullptr;
  std::string_view (*get)(const BbsList&, int) = nullptr;
  void (*set)(BbsList&, int, std::string_view) = nullptr;
};

// The row as written, with the capacity and the accessors of the slot
// Array.
template <auto Array>
constexpr BoardField MakeBoardField(BoardField field) {
  using Slot =
      std::remove_reference_t<decltype((std::declval<BbsList&>().*Array)[0])>;
  field.capacity = Slot::kCapacity;
  field.length = [](const BbsList& list, int i) {
    return (list.*Array)[i].length;
  };
  field.get = [](const BbsList& list, int i) {
    return (list.*Array)[i].view();
  };
  field.set = [](BbsList& list, int i, std::string_view text) {
    (list.*Array)[i].Assign(text);
  };
  return field;
}

inline constexpr std::string_view kTextSetWords =
    "blank to code 175 of code page 437";
inline constexpr std::string_view kPhoneSetWords =
    "the digits and ( ) * + , - . /";

// Each field's row in kBoardFields.
enum BoardFieldRow : std::size_t {
  kNameField,
  kNumberField,
  kSysopField,
  kHoursField,
  kSizeField,
  kInfo1Field,
  kInfo2Field,
  kInfo3Field,
  kInfo4Field,
  kBoardFieldCount
};

// In record order, which is also the order of the columns in an export.
inline constexpr std::array<BoardField, kBoardFieldCount> kBoardFields = {
    MakeBoardField<&BbsList::name>({.name = "name",
                                    .label = "board name",
                                    .allowed = &kTextCharSet,
                                    .allowedText = kTextSetWords,
                                    .placeholder = "noname",
                                    .x = &ControlSettings::nameX,
                                    .y = &ControlSettings::nameY,
                                    .column = &kNameColumn}),
    MakeBoardField<&BbsList::number>({.name = "number",
                                      .label = "phone number",
                                      .allowed = &kPhoneCharSet,
                                      .allowedText = kPhoneSetWords,
                                      .placeholder = "nonumber",
                                      .x = &ControlSettings::numberX,
                                      .y = &ControlSettings::numberY,
                                      .column = &kNumberColumn}),
    MakeBoardField<&BbsList::sysop>({.name = "sysop",
                                     .label = "sysop",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "nobody",
                                     .x = &ControlSettings::sysopX,
                                     .y = &ControlSettings::sysopY,
                                     .column = &kSysopColumn}),
    MakeBoardField<&BbsList::hours>({.name = "hours",
                                     .label = "hours",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "00:00-00:00",
                                     .x = &ControlSettings::hoursX,
                                     .y = &ControlSettings::hoursY,
                                     .column = &kHoursColumn}),
    MakeBoardField<&BbsList::size>({.name = "size",
                                    .label = "size",
                                    .allowed = &kTextCharSet,
                                    .allowedText = kTextSetWords,
                                    .placeholder = "0000 MB",
                                    .x = &ControlSettings::sizeX,
                                    .y = &ControlSettings::sizeY}),
    MakeBoardField<&BbsList::info1>({.name = "info1",
                                     .label = "speeds",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "none",
                                     .x = &ControlSettings::info1X,
                                     .y = &ControlSettings::info1Y}),
    MakeBoardField<&BbsList::info2>({.name = "info2",
                                     .label = "notes",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "none",
                                     .x = &ControlSettings::info2X,
                                     .y = &ControlSettings::info2Y}),
    MakeBoardField<&BbsList::info3>({.name = "info3",
                                     .label = "software",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "none",
                                     .x = &ControlSettings::info3X,
                                     .y = &ControlSettings::info3Y}),
    MakeBoardField<&BbsList::info4>({.name = "info4",
                                     .label = "networks",
                                     .allowed = &kTextCharSet,
                                     .allowedText = kTextSetWords,
                                     .placeholder = "no-co",
                                     .x = &ControlSettings::info4X,
                                     .y = &ControlSettings::info4Y}),
};

// The order in which a caller fills the add form, as its screen lists the
// fields.
inline constexpr std::array<BoardFieldRow, kBoardFieldCount> kFormOrder = {
    kNameField,  kNumberField, kSysopField, kHoursField, kSizeField,
    kInfo3Field, kInfo4Field,  kInfo1Field, kInfo2Field};
// The order in which the details view paints them: the list's four first.
inline constexpr std::array<BoardFieldRow, kBoardFieldCount> kDetailsOrder = {
    kNameField,  kSysopField, kNumberField, kHoursField, kSizeField,
    kInfo3Field, kInfo4Field, kInfo1Field,  kInfo2Field};
// The list's columns left to right, the order a row paints them.
inline constexpr std::array<BoardFieldRow, 4> kListOrder = {
    kNameField, kSysopField, kNumberField, kHoursField};

namespace board_fields_checks {

template <std::size_t N>
constexpr bool EachRowOnce(const std::array<BoardFieldRow, N>& order) {
  std::array<int, kBoardFieldCount> seen{};
  for (BoardFieldRow row : order)
    if (row >= kBoardFieldCount || seen[row]++ != 0) return false;
  return true;
}

// A label names one field, and no other field's tool name, so that a tool
// can take either.
constexpr bool NamesAndLabelsApart() {
  for (std::size_t a = 0; a < kBoardFieldCount; ++a)
    for (std::size_t b = 0; b < kBoardFieldCount; ++b)
      if (a != b && (kBoardFields[a].name == kBoardFields[b].name ||
                     kBoardFields[a].label == kBoardFields[b].label ||
                     kBoardFields[a].label == kBoardFields[b].name))
        return false;
  return true;
}

// kListOrder holds exactly the fields with a column, left to right.
constexpr bool ListOrderIsTheColumns() {
  std::size_t withColumn = 0;
  for (const BoardField& field : kBoardFields)
    if (field.column) ++withColumn;
  if (withColumn != kListOrder.size()) return false;
  for (std::size_t i = 0; i < kListOrder.size(); ++i) {
    const ListColumn* column = kBoardFields[kListOrder[i]].column;
    if (!column) return false;
    if (i > 0 &&
        column->offset <= kBoardFields[kListOrder[i - 1]].column->offset)
      return false;
  }
  return true;
}

// Each row constant names the row of its field.
constexpr bool RowsAsNamed() {
  struct Named {
    BoardFieldRow row;
    std::string_view name;
  };
  constexpr Named rows[] = {
      {kNameField, "name"},   {kNumberField, "number"}, {kSysopField, "sysop"},
      {kHoursField, "hours"}, {kSizeField, "size"},     {kInfo1Field, "info1"},
      {kInfo2Field, "info2"}, {kInfo3Field, "info3"},   {kInfo4Field, "info4"}};
  for (const Named& named : rows)
    if (kBoardFields[named.row].name != named.name) return false;
  return true;
}

// The rows' slots, fifteen entries each, make up the whole record.
constexpr std::size_t RecordBytes() {
  std::size_t bytes = 0;
  for (const BoardField& field : kBoardFields)
    bytes += (field.capacity + 1) * BbsList::kEntries;
  return bytes;
}

static_assert(EachRowOnce(kFormOrder) && EachRowOnce(kDetailsOrder) &&
              EachRowOnce(kListOrder));
static_assert(NamesAndLabelsApart());
static_assert(RowsAsNamed());
static_assert(ListOrderIsTheColumns());
static_assert(RecordBytes() == BbsList::kRecordSize);

}  // namespace board_fields_checks

}  // namespace listdoor
