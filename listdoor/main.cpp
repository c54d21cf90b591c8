// listdoor: the list door on the Linux machine it runs on.
#include "doorkit/kit.h"
#include "listdoor/door_files.h"
#include "listdoor/driver.h"
#include "platform/linux/platform.h"

#include <optional>
#include <utility>

int main(int argc, char** argv) {
  platform::CommandLine commandLine =
      platform::ReadProgramCommandLine(argc, argv);
  // --help, --version and a command line the door cannot read are answered
  // before the terminal, the port or any file is touched.
  if (std::optional<int> answer = platform::AnswerWithoutRunning(commandLine))
    return *answer;
  platform::LinuxPlatform machine(argc, argv, std::move(commandLine),
                                  listdoor::kControlFileName);
  return doorkit::RunProgram(machine.platform(), listdoor::RunDoor);
}
