/*
 * Builds a scratch tree around a copy of the program and starts that copy as a child process in
 * the node folder. Options, standard files and a caller terminal made by the test take effect only
 * if set before StartLocal or StartRemote. One of these must have run before WaitForEnd or
 * DescribeEnd, which use the process it makes.
 */
#include "testkit/built_door_run.h"

#include <fstream>
#include <stdexcept>

namespace testkit {

// --- DoorFolders ---

DoorFolders::DoorFolders(const fs::path& program, const std::string& doorName)
    : root_("door-e2e") {
  door_ = root_ / doorName;
  node_ = root_ / "node";
  fs::create_directory(door_);
  fs::create_directory(node_);
  program_ = door_ / program.filename();
  fs::copy_file(program, program_);
  // Adds to the mode the copy has, so the owner can run it whatever the source file allowed.
  fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add);
}

void DoorFolders::WriteFile(const fs::path& path,
                            std::string_view bytes) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to such a stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void DoorFolders::WriteDropFiles(std::string_view dorInfoName) const {
  // Eleven lines as a BBS writes them; line 4 names the caller's port.
  WriteFile(node_ / std::string(dorInfoName),
            "Test BBS\r\nSysop\r\nOfTest\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\n"
            "Caller\r\nOne\r\nSomewhere\r\n1\r\n100\r\n");
  WriteFile(node_ / "EXITINFO.BBS", std::string(2363, '\0'));
}

// --- BuiltDoorRun ---

BuiltDoorRun::BuiltDoorRun(const fs::path& program) : folders(program) {}

void BuiltDoorRun::StartLocal(const std::vector<std::string>& more,
                              const std::vector<std::string>& wrapper) {
  // The wrapper comes first so that it launches the program. With wrapper "strace -f", option
  // "--utf8" and argument "x", the command is: strace -f PROGRAM --utf8 ! x.
  std::vector<std::string> command = wrapper;
  command.push_back(folders.program().string());
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("!");
  command.insert(command.end(), more.begin(), more.end());
  door = std::make_unique<Process>(command, folders.node(), console, standard);
}

void BuiltDoorRun::StartRemote(std::string_view dorInfoName,
                               const std::vector<std::string>& more,
                               const std::vector<std::string>& wrapper) {
  if (!caller) caller = std::make_unique<Pty>();
  folders.WriteDropFiles(dorInfoName);
  // Made before the process starts, so the port is there when the door looks for it. It throws if
  // the link exists, so a second StartRemote on the same object fails.
  fs::create_symlink(caller->slavePath(), folders.door() / "COM1");
  std::vector<std::string> command = wrapper;
  command.push_back(folders.program().string());
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("1");
  command.insert(command.end(), more.begin(), more.end());
  door = std::make_unique<Process>(command, folders.node(), console, standard);
}

std::optional<Ending> BuiltDoorRun::WaitForEnd(Millis patience) {
  // Both are read because a terminal nobody reads fills up and blocks the program's writes, and it
  // would then never end. A local run has no caller.
  std::vector<Pty*> terminals{&console};
  if (caller) terminals.push_back(caller.get());
  return door->WaitForEnd(terminals, patience);
}

std::string BuiltDoorRun::DescribeEnd(Millis patience) {
  std::optional<Ending> ending = WaitForEnd(patience);
  return ending ? ending->Describe() : "no end";
}

}  // namespace testkit
