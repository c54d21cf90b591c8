// The lists the sysop tools' tests start from, and their bytes as BBS.DAT.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "listdoor/list_store.h"
#include "listdoor/records.h"

namespace sysop {

inline std::string Bytes(const listdoor::BbsList& list) {
  return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}
// The list a BBS.DAT's bytes hold; what a short file lacks stays zero.
inline listdoor::BbsList ListOf(const std::string& bytes) {
  listdoor::BbsList list{};
  std::memcpy(&list, bytes.data(), std::min(bytes.size(), sizeof list));
  return list;
}

// A list as callers leave it: placeholders in the ten oldest slots, then
// five boards, "Board 11" to "Board 15", every field filled.
inline listdoor::BbsList FiveBoardsAfterPlaceholders() {
  listdoor::BbsList list{};
  listdoor::SetPlaceholders(list);
  for (int i = 10; i < listdoor::BbsList::kEntries; ++i) {
    const std::string n = std::to_string(i + 1);
    list.name[i].Assign("Board " + n);
    list.number[i].Assign("+1(555)010-" + n);
    list.sysop[i].Assign("Sysop " + n);
    list.hours[i].Assign("22:00-06:00");
    list.size[i].Assign(n + "00 MB");
    list.info1[i].Assign("files");
    list.info2[i].Assign("echomail");
    list.info3[i].Assign("v.34");
    list.info4[i].Assign("since 1994");
  }
  return list;
}

}  // namespace sysop
