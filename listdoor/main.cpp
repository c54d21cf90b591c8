// listdoor: the list door on the Linux machine it runs on.
#include "doorkit/kit.h"
#include "listdoor/driver.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
  platform::LinuxPlatform machine(argc, argv);
  return doorkit::RunProgram(machine.platform(), listdoor::RunDoor);
}
