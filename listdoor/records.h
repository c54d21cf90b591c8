// The list door's shared records: the control file's settings, the decoded
// credit lines and the list of boards.
//
// ControlSettings and CreditLines are filled once at start-up and only read
// afterwards. BbsList is the exact image of the record in BBS.DAT, so that
// loading and saving move it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "doorkit/counted_string.h"
#include "doorkit/kit.h"

namespace listdoor {

using doorkit::CountedString;
using doorkit::Text;

// Every position, colour and fixed text of the door's screens, from
// TAV!LIST.CTL. Fields ending in X are columns, in Y rows, in Fg
// foregrounds (0-15), in Bg backgrounds (0-7). The fields stand in the order
// the door has always declared them, which differs from the order of the
// lines in the file in places (see kControlFields in control_file.h).
struct ControlSettings {
  Text exitText;
  std::uint8_t menuHiFg = 0, menuHiBg = 0, menuFg = 0, menuBg = 0;
  std::uint8_t rowFg = 0, rowBg = 0, rowHiFg = 0, rowHiBg = 0;
  std::uint8_t titleFg = 0, titleBg = 0, titleX = 0, titleY = 0;
  Text quitText;
  Text addText;
  Text browseText;
  std::uint8_t quitX = 0, quitY = 0, browseX = 0, browseY = 0;
  std::uint8_t addY = 0, addX = 0;
  Text viewHeader;
  std::uint8_t viewHeaderFg = 0, viewHeaderBg = 0;
  std::uint8_t viewHeaderX = 0, viewHeaderY = 0;
  std::uint8_t listX = 0, listY = 0;
  Text addHeader;
  std::uint8_t addHeaderX = 0, addHeaderY = 0;
  std::uint8_t addHeaderFg = 0, addHeaderBg = 0;
  std::uint8_t fieldFg = 0, fieldBg = 0;
  std::uint8_t nameX = 0, nameY = 0, numberX = 0, numberY = 0;
  std::uint8_t sysopX = 0, sysopY = 0, hoursX = 0, hoursY = 0;
  std::uint8_t sizeX = 0, sizeY = 0;
  std::uint8_t info1X = 0, info1Y = 0, info2X = 0, info2Y = 0;
  std::uint8_t info3X = 0, info3Y = 0, info4X = 0, info4Y = 0;
  Text abortPrompt;
  std::uint8_t abortX = 0, abortY = 0, abortFg = 0, abortBg = 0;
  std::uint8_t bulletinFg = 0, bulletinBg = 0;
  std::uint8_t bulletinX = 0, bulletinY = 0;
  Text bulletinFooter;
  std::uint8_t bulletinFooterFg = 0, bulletinFooterBg = 0;
};

// The five texts of TAV!LIST.DAT, numbered 1 to 5 as the door names them.
struct CreditLines {
  static constexpr int kCount = 5;
  // The title line of the interactive list.
  static constexpr int kTitle = 1;
  // Put in front of both exit credits.
  static constexpr int kPrefix = 2;
  static constexpr int kFirstCredit = 3;
  static constexpr int kSecondCredit = 4;
  // What the stop for a damaged credits file shows.
  static constexpr int kDamagedMessage = 5;

  Text lines[kCount];

  Text& operator[](int number) { return lines[number - 1]; }
  const Text& operator[](int number) const { return lines[number - 1]; }
};

// The fifteen boards of BBS.DAT: nine parallel arrays of fifteen texts,
// entry 1 (index 0) the oldest. The object is the record byte for byte.
struct BbsList {
  static constexpr int kEntries = 15;
  static constexpr std::size_t kRecordSize = 2820;

  CountedString<20> name[kEntries];
  CountedString<18> number[kEntries];
  CountedString<20> sysop[kEntries];
  CountedString<11> hours[kEntries];
  CountedString<10> size[kEntries];
  CountedString<25> info1[kEntries];
  CountedString<25> info2[kEntries];
  CountedString<25> info3[kEntries];
  CountedString<25> info4[kEntries];
};

static_assert(std::is_trivially_copyable_v<BbsList>);
static_assert(sizeof(BbsList) == BbsList::kRecordSize);
static_assert(offsetof(BbsList, number) == 315);
static_assert(offsetof(BbsList, sysop) == 600);
static_assert(offsetof(BbsList, hours) == 915);
static_assert(offsetof(BbsList, size) == 1095);
static_assert(offsetof(BbsList, info1) == 1260);
static_assert(offsetof(BbsList, info2) == 1650);
static_assert(offsetof(BbsList, info3) == 2040);
static_assert(offsetof(BbsList, info4) == 2430);

namespace detail {
template <typename Visit, typename... Lists>
void ForEachListArrayOf(Visit&& visit, Lists&... lists) {
  visit(lists.name...);
  visit(lists.number...);
  visit(lists.sysop...);
  visit(lists.hours...);
  visit(lists.size...);
  visit(lists.info1...);
  visit(lists.info2...);
  visit(lists.info3...);
  visit(lists.info4...);
}
}  // namespace detail

// The walk of the record's bytes: calls visit(array) for each of the nine
// arrays in record order, each with its own slot type, so that a slot moves
// whole (with the bytes behind its text, which a save writes back). With
// two lists, visit(array, the other list's array). What each field means is
// in the table of board_fields.h.
template <typename List, typename Visit>
void ForEachListArray(List& list, Visit&& visit) {
  detail::ForEachListArrayOf(visit, list);
}
template <typename List, typename Other, typename Visit>
void ForEachListArray(List& list, Other& other, Visit&& visit) {
  detail::ForEachListArrayOf(visit, list, other);
}

// The menu's two bytes, held for the whole run.
struct MenuState {
  // The highlighted item, 1 to 3; when the menu returns, the chosen one.
  std::uint8_t currentItem = 0;
  // The item highlighted before the last move, drawn back normal.
  std::uint8_t previousItem = 0;
};

// Everything one run of the door holds besides the door kit: the settings
// and credits read at start-up, the list as last loaded and the menu.
// Every screen of the door takes it.
struct Door {
  explicit Door(doorkit::Kit& kit) : kit(kit) {}
  doorkit::Kit& kit;
  ControlSettings settings;
  CreditLines credits;
  BbsList list;
  MenuState menu;
};

}  // namespace listdoor
