// listdoor-list: the sysop's editor of the list of boards, BBS.DAT
// (tools/listdoor-list.cpp).
#include <string>
#include <vector>

#include "tools/list_editor.h"

int main(int argc, char** argv) {
  return list_editor::Run(std::vector<std::string>(argv + 1, argv + argc));
}
