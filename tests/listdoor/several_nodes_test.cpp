// Several nodes sharing one BBS.DAT: copies of the door in processes of
// their own add boards at the same time while others keep reading the list.
// Every board added must be accounted for, in the order of the saves, and no
// reader may ever see a record that is part old and part new.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "listdoor/list_store.h"
#include "testkit/fake_platform.h"
#include "testkit/scratch_dir.h"

namespace {

using doorkit::Kit;
using listdoor::BbsList;
using testkit::ScratchDir;

constexpr int kWriters = 4;
constexpr int kSavesEach = 150;
constexpr int kReaders = 2;
constexpr int kLast = BbsList::kEntries - 1;

std::string BoardName(int writer, int save) {
  return "w" + std::to_string(writer) + "-" + std::to_string(save);
}

// Every field of an entry carries the same tag, so that an entry whose
// arrays come from different saves shows.
void PutBoard(BbsList& list, const std::string& tag) {
  listdoor::ForEachListArray(list,
                             [&](auto& array) { array[kLast].Assign(tag); });
}

// An entry is whole when its nine fields are one save's (or all still the
// placeholders); the record is whole when every entry is.
bool WholeRecord(const BbsList& list, std::string* why) {
  for (int i = 0; i < BbsList::kEntries; ++i) {
    std::string name(list.name[i].view());
    bool placeholder = name == "noname";
    std::set<std::string> tags;
    if (placeholder) {
      if (list.sysop[i] != std::string_view("nobody") ||
          list.info4[i] != std::string_view("no-co"))
        tags.insert("mixed placeholder");
    } else {
      listdoor::ForEachListArray(list, [&](const auto& array) {
        tags.insert(std::string(array[i].view()));
      });
    }
    if (tags.size() > 1) {
      *why = "entry " + std::to_string(i + 1) + " mixes " + name;
      return false;
    }
  }
  return true;
}

// One node: the door's own list store over the real files of the shared
// door directory.
template <typename Body>
int RunNode(const ScratchDir& door, Body body) {
  platform::FakePlatform fake(door.path());
  fake.SetProgramPath(door.DosName("LISTDOOR"));
  int code = doorkit::RunProgram(fake.platform(), body);
  if (code != 0) std::fprintf(stderr, "node: %s", fake.console().c_str());
  return code;
}

pid_t Spawn(const std::function<int()>& node) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(node());
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SeveralNodes, EveryBoardAddedAtTheSameTimeIsKeptInSaveOrder) {
  ScratchDir door;
  ASSERT_EQ(RunNode(door, [](Kit& kit) {
    BbsList list{};
    listdoor::EnsureListFile(kit, list);
  }), 0);

  // Each writer logs, for every save, its board and the board the saved
  // record had just before it: the chain of saves as the file saw them.
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(Spawn([&door, w] {
      std::ofstream log(door / ("log" + std::to_string(w)));
      return RunNode(door, [&](Kit& kit) {
        for (int s = 0; s < kSavesEach; ++s) {
          BbsList list{};
          listdoor::LoadList(kit, list);
          listdoor::MakeRoom(list);
          PutBoard(list, BoardName(w, s));
          listdoor::SaveList(kit, list);
          log << list.name[kLast].view() << ' '
              << list.name[kLast - 1].view() << '\n';
        }
      });
    }));
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.push_back(Spawn([&door] {
      return RunNode(door, [&](Kit& kit) {
        while (!door.Exists("stop")) {
          BbsList list{};
          std::string why;
          if (listdoor::LoadList(kit, list) != platform::kOk ||
              !WholeRecord(list, &why)) {
            std::fprintf(stderr, "torn record: %s\n", why.c_str());
            doorkit::Halt(1);
          }
        }
      });
    }));

  for (pid_t pid : writers) EXPECT_EQ(ExitOf(pid), 0) << "a writer failed";
  door.Write("stop", "");
  for (pid_t pid : readers) EXPECT_EQ(ExitOf(pid), 0) << "a reader failed";

  std::map<std::string, std::string> previous;
  for (int w = 0; w < kWriters; ++w) {
    std::istringstream log(door.Read("log" + std::to_string(w)));
    std::string mine, before;
    while (log >> mine >> before) {
      EXPECT_TRUE(previous.emplace(mine, before).second) << mine;
    }
  }
  EXPECT_EQ(previous.size(), static_cast<std::size_t>(kWriters * kSavesEach));

  BbsList final{};
  ASSERT_EQ(RunNode(door, [&](Kit& kit) { listdoor::LoadList(kit, final); }),
            0);
  std::string why;
  EXPECT_TRUE(WholeRecord(final, &why)) << why;

  // Walking back from the newest board must pass every save exactly once,
  // each writer's own boards in the order it saved them, and end at the
  // placeholders.
  std::vector<std::string> chain;
  for (std::string at(final.name[kLast].view()); at != "noname";) {
    chain.push_back(at);
    auto found = previous.find(at);
    ASSERT_NE(found, previous.end()) << at << " was never saved";
    at = found->second;
    ASSERT_LE(chain.size(), previous.size()) << "the chain loops";
  }
  EXPECT_EQ(chain.size(), previous.size()) << "a save was lost";
  std::map<int, int> lastSaveOf;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    int w = 0, s = 0;
    ASSERT_EQ(std::sscanf(it->c_str(), "w%d-%d", &w, &s), 2);
    if (lastSaveOf.count(w)) {
      EXPECT_EQ(s, lastSaveOf[w] + 1) << "writer " << w << " out of order";
    }
    lastSaveOf[w] = s;
  }
  for (int i = 0; i < BbsList::kEntries; ++i)
    EXPECT_EQ(final.name[kLast - i].view(), chain[i]);
}

}  // namespace
