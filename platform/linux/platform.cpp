// The Linux layer put together.
//
// Start-up order matters: closed standard descriptors are opened on
// /dev/null before anything else opens a descriptor (the caller's line
// would otherwise become standard input or output); the handlers are in
// place before the local terminal goes raw, so that no signal can leave it
// raw. With --no-console standard input and output are still opened on
// /dev/null when closed, but nothing else touches them: no raw mode, no
// non-blocking copy, no keyboard, no console.
#include "platform/linux/platform.h"

#include <termios.h>
#include <unistd.h>

#include <optional>

#include "platform/linux/door_directory.h"
#include "platform/linux/console.h"
#include "platform/linux/files.h"
#include "platform/linux/io.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/line.h"
#include "platform/linux/program.h"
#include "platform/linux/restore.h"
#include "platform/linux/waits.h"

namespace platform {

namespace {

// Installs the handlers and sets up the local terminal, if there is one;
// returns its erase character, if it has one.
std::optional<std::uint8_t> PrepareLocalTerminal(bool console) {
  linux_restore::InstallHandlers();
  if (!console) return std::nullopt;
  std::optional<termios> old = linux_restore::MakeLocalTerminalRaw(STDIN_FILENO);
  if (!old || old->c_cc[VERASE] == _POSIX_VDISABLE) return std::nullopt;
  return old->c_cc[VERASE];
}

// Writes all of text to the descriptor, as far as it takes it.
void WriteAllTo(int fd, std::string_view text) {
  std::size_t put = 0;
  linux_io::WriteAll(fd, text.data(), text.size(), std::nullopt, &put);
}

}  // namespace

CommandLine ReadProgramCommandLine(int argc, char** argv) {
  return ReadCommandLine(SplitArguments(argc, argv));
}

std::optional<int> AnswerWithoutRunning(const CommandLine& commandLine) {
  if (commandLine.error) {
    WriteAllTo(STDERR_FILENO, *commandLine.error + "\n");
    WriteAllTo(STDERR_FILENO, UsageText());
    return kExitBadOption;
  }
  // A door directory that is not one is a malformed option: the door
  // would otherwise start and stop on a missing control file.
  if (const std::optional<std::string>& directory =
          commandLine.options.doorDirectory) {
    if (std::optional<std::string> problem = DoorDirectoryProblem(*directory)) {
      WriteAllTo(STDERR_FILENO, "listdoor: option '--dir=" + *directory +
                                    "': " + *problem + "\n");
      WriteAllTo(STDERR_FILENO, UsageText());
      return kExitBadOption;
    }
  }
  if (commandLine.options.help) {
    WriteAllTo(STDOUT_FILENO, UsageText());
    return 0;
  }
  if (commandLine.options.version) {
    WriteAllTo(STDOUT_FILENO, "listdoor " + std::string(VersionText()) + "\n");
    return 0;
  }
  return std::nullopt;
}

struct LinuxPlatform::Parts {
  Parts(CommandLine commandLine, std::optional<std::uint8_t> eraseChar,
        std::string programFile, std::string_view controlFile)
      : console(commandLine.options.noConsole ? LinuxConsole::kNoConsole
                                              : STDOUT_FILENO),
        keyboard(commandLine.options.noConsole ? LinuxKeyboard::kNoKeyboard
                                               : STDIN_FILENO,
                 eraseChar),
        line(linux_io::DirectoryOf(programFile)),
        idle(console, keyboard, line),
        retrace(console, keyboard, line),
        files("."),
        program(std::move(commandLine), programFile, console, line),
        platform{console, keyboard, line, idle, retrace, clock, files, program} {
    // The log lives with the door's own files, whatever the node.
    files.KeepLogIn(linux_io::DirectoryOf(programFile), controlFile);
  }

  LinuxConsole console;
  LinuxKeyboard keyboard;
  LinuxLine line;
  LinuxIdle idle;
  LinuxRetrace retrace;
  LinuxClock clock;
  LinuxFiles files;
  LinuxProgram program;
  Platform platform;
};

LinuxPlatform::LinuxPlatform(int argc, char** argv, CommandLine commandLine,
                             std::string_view controlFile) {
  linux_io::OpenClosedStandardDescriptors();
  const bool console = !commandLine.options.noConsole;
  if (console) MakeConsoleNonBlocking(STDOUT_FILENO);
  std::optional<std::uint8_t> eraseChar = PrepareLocalTerminal(console);
  std::string programFile = DoorProgramFile(
      ProgramFile(argc > 0 ? argv[0] : nullptr),
      commandLine.options.doorDirectory);
  parts_ = std::make_unique<Parts>(std::move(commandLine), eraseChar,
                                   std::move(programFile), controlFile);
  parts_->console.WatchLine(&parts_->line);
  // Each side speaks UTF-8 only when the sysop says so: a host that bridges
  // the door often runs with a UTF-8 locale and converts the door's code
  // page 437 itself.
  const DoorOptions& options = parts_->program.Options();
  parts_->console.SendUtf8(options.utf8Console);
  parts_->line.SendUtf8(options.utf8Line);
  parts_->line.PlainSocket(options.noTelnet);
}

// Should the door leave without Program::End, the local terminal is still
// put back; the line's settings are put back by the line itself.
LinuxPlatform::~LinuxPlatform() { linux_restore::RestoreLocalTerminal(); }

Platform& LinuxPlatform::platform() { return parts_->platform; }

}  // namespace platform
