// The nine fields of a board as the sysop's tools name them: each one's
// name, its slot in BBS.DAT and what a caller may type into it on the add
// form. The add form keeps its own table of places and prompts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "listdoor/field_editor.h"
#include "listdoor/records.h"

namespace listdoor {

struct BoardField {
  std::string_view name;
  std::size_t capacity;
  const CharSet* allowed;
  // The allowed characters in words, for a refusal.
  std::string_view allowedText;
  std::uint8_t (*length)(const BbsList&, int);
  std::string_view (*get)(const BbsList&, int);
  void (*set)(BbsList&, int, std::string_view);
};

template <auto Array>
constexpr BoardField MakeBoardField(std::string_view name,
                                    const CharSet& allowed,
                                    std::string_view allowedText) {
  using Slot =
      std::remove_reference_t<decltype((std::declval<BbsList&>().*Array)[0])>;
  return {name,
          Slot::kCapacity,
          &allowed,
          allowedText,
          [](const BbsList& list, int i) { return (list.*Array)[i].length; },
          [](const BbsList& list, int i) { return (list.*Array)[i].view(); },
          [](BbsList& list, int i, std::string_view text) {
            (list.*Array)[i].Assign(text);
          }};
}

inline constexpr std::string_view kTextSetWords =
    "blank to code 175 of code page 437";
inline constexpr std::string_view kPhoneSetWords =
    "the digits and ( ) * + , - . /";

// In record order, which is also the order of the columns in an export.
inline constexpr std::array<BoardField, 9> kBoardFields = {
    MakeBoardField<&BbsList::name>("name", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::number>("number", PhoneCharSet, kPhoneSetWords),
    MakeBoardField<&BbsList::sysop>("sysop", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::hours>("hours", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::size>("size", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::info1>("info1", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::info2>("info2", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::info3>("info3", TextCharSet, kTextSetWords),
    MakeBoardField<&BbsList::info4>("info4", TextCharSet, kTextSetWords),
};

}  // namespace listdoor
