// listdoor-preview DOOR_DIR OUT_DIR
//
// Shows a sysop the door's screens as a caller sees them, without dialling
// in: the door runs in this process on a scratch copy of DOOR_DIR (the
// sysop's BBS.DAT is never touched), once per screen with a short script
// of the caller's keys, and each screen is written to OUT_DIR as clean
// ANSI (NN-name.ans) and drawn as a picture by ansilove (NN-name.png).
#include <cstdio>
#include <filesystem>
#include <string>

#include "testkit/process.h"
#include "testkit/scratch_dir.h"
#include "termview/pc_screen.h"
#include "tools/preview_ansi.h"
#include "tools/preview_door.h"
#include "tools/preview_files.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Preview(const std::string& doorDir, const std::string& outDir) {
  {
    // Every missing file is named before anything is written.
    testkit::ScratchDir check("listdoor-preview");
    preview::CopyDoorFiles(doorDir, check.path());
  }
  std::error_code error;
  std::filesystem::create_directories(outDir, error);
  if (error)
    throw preview::PreviewError("cannot make " + outDir + ": " +
                                error.message());

  // Without ansilove the ANSI files are still worth having.
  std::string ansilove = testkit::FindOnPath("ansilove");
  for (const preview::ScreenVisit& visit : preview::DoorScreens()) {
    std::string bytes;
    {
      testkit::ScratchDir scratch("listdoor-preview");
      preview::CopyDoorFiles(doorDir, scratch.path());
      bytes = preview::CallerBytes(scratch.path(), visit);
    }
    pcscreen::Screen screen;
    screen.Feed(bytes);
    std::string base = outDir + "/" + visit.name;
    preview::WriteBytes(base + ".ans", preview::CleanAnsi(screen));
    if (ansilove.empty()) {
      std::printf("%s.ans: %s\n", base.c_str(), visit.what.c_str());
      continue;
    }
    preview::RenderPng(ansilove, base + ".ans", base + ".png");
    std::printf("%s.png: %s\n", base.c_str(), visit.what.c_str());
  }
  if (ansilove.empty())
    throw preview::PreviewError(
        "ansilove is not installed, so only the .ans files were written "
        "(Debian: apt-get install ansilove)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: listdoor-preview DOOR_DIR OUT_DIR\n"
                 "Writes the door's five screens, as its caller sees them, "
                 "to OUT_DIR as NN-name.ans and NN-name.png.\n");
    return kExitUsage;
  }
  try {
    Preview(argv[1], argv[2]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "listdoor-preview: %s\n", failure.what());
    return kExitFailed;
  }
  return 0;
}
