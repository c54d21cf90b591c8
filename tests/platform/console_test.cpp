// The local console: the transmit buffer, its errors and the cursor shapes.
#include "platform/linux/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/line.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "testkit/wire_events.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing_support::Pipe;
using testing_support::ReadAvailable;
using testing_support::ReadBytes;

// Writes a byte at a time, as the door's output does.
void WriteByByte(LinuxConsole& console, const std::string& bytes) {
  // ASSERT_EQ returns only from this helper when a byte is refused: the rest of the bytes stay
  // unwritten, while the calling test runs on and is marked as failed.
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    ASSERT_EQ(console.Write(&byte, 1), kOk);
  }
}

// Byte i holds i mod 256, so the text repeats every 256 bytes and includes NUL, newline and the
// high half: byte 299 is 0x2B.
std::string EveryByteValue(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

TEST(LinuxConsole, BytesWaitUntilFlushAndLeaveUnchanged) {
  Pipe out;
  LinuxConsole console(out.write);
  // The s suffix builds the string from the literal's full length. Without it the text would end
  // before the \x00, and the last two bytes would never be tested.
  const std::string bytes = "\x1b[2J\r\n\xfe CARRIER\n\x00\x7f"s;
  WriteByByte(console, bytes);
  EXPECT_EQ(ReadAvailable(out.read), "");
  EXPECT_EQ(console.writeCalls(), 0u);
  EXPECT_EQ(console.Flush(), kOk);
  EXPECT_EQ(ReadAvailable(out.read), bytes);
  EXPECT_EQ(console.writeCalls(), 1u);
}

TEST(LinuxConsole, FullBufferIsWrittenOutWhole) {
  Pipe out;
  LinuxConsole console(out.write);
  const std::string bytes = EveryByteValue(2 * LinuxConsole::kBufferSize + 10);
  // One byte short of a full buffer must cause no write call yet.
  WriteByByte(console, bytes.substr(0, LinuxConsole::kBufferSize - 1));
  EXPECT_EQ(console.writeCalls(), 0u);
  // The first byte here fills the first buffer and the next kBufferSize bytes fill the second,
  // which makes two calls. The ten bytes left over stay in the buffer until Flush.
  WriteByByte(console, bytes.substr(LinuxConsole::kBufferSize - 1));
  EXPECT_EQ(console.writeCalls(), 2u);
  EXPECT_EQ(ReadAvailable(out.read), bytes.substr(0, 2 * LinuxConsole::kBufferSize));
  console.Flush();
  EXPECT_EQ(ReadAvailable(out.read), bytes.substr(2 * LinuxConsole::kBufferSize));
}

TEST(LinuxConsole, FailedWriteIsAnErrorForGood) {
  Pipe out;
  out.CloseRead();
  LinuxConsole console(out.write);
  // The pipe has no reader by now, yet each byte is still accepted, because it only goes into the
  // buffer. The error first shows at the flush.
  WriteByByte(console, "lost");
  EXPECT_EQ(console.Flush(), kDiskWriteError);
  // Counted after the failed flush, so the equal count at the end proves that the later Write and
  // Flush report the error without trying the descriptor again.
  std::size_t calls = console.writeCalls();
  const std::uint8_t byte = 'x';
  EXPECT_EQ(console.Write(&byte, 1), kDiskWriteError);
  EXPECT_EQ(console.Flush(), kDiskWriteError);
  EXPECT_EQ(console.writeCalls(), calls);
}

// A note for the sysop goes to standard error, its control bytes escaped
// as the log escapes them (a path may hold any byte); never where the
// console's own bytes go, nor anywhere without a console.
TEST(LinuxConsole, NoteGoesBesideTheConsoleOnly) {
  const std::string path = "/srv/x\x1b]0;owned\x07/TAV!LIST.CTL";
  {
    Pipe out, err;
    LinuxConsole console(out.write, err.write);
    console.Note("looked for " + path);
    EXPECT_EQ(ReadAvailable(err.read),
              "listdoor: looked for /srv/x\\x1b]0;owned\\x07/TAV!LIST.CTL\n");
    console.Flush();
    EXPECT_EQ(ReadAvailable(out.read), "");
  }
  {
    Pipe shared;
    LinuxConsole console(shared.write, shared.write);
    console.Note("looked for " + path);
    EXPECT_EQ(ReadAvailable(shared.read), "");
  }
  {
    Pipe err;
    LinuxConsole console(LinuxConsole::kNoConsole, err.write);
    console.Note("looked for " + path);
    EXPECT_EQ(ReadAvailable(err.read), "");
  }
}

TEST(LinuxConsole, WaitsWhileNonBlockingOutputIsFull) {
  Pipe out;
  // The flags are read first so that O_NONBLOCK is added to them. A full pipe then answers EAGAIN
  // instead of blocking the writer.
  fcntl(out.write, F_SETFL, fcntl(out.write, F_GETFL) | O_NONBLOCK);
  LinuxConsole console(out.write);
  // Far more than a pipe holds: the console must wait for the reader.
  const std::string bytes = EveryByteValue(1 << 20);
  std::string got;
  // The reader needs its own thread: Write cannot finish until somebody drains the pipe, so
  // reading after it on the same thread would hang.
  std::thread reader([&] { got = ReadBytes(out.read, bytes.size()); });
  ASSERT_EQ(console.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size()),
            kOk);
  EXPECT_EQ(console.Flush(), kOk);
  // The join must come before got is compared, since the reader thread fills it without a lock.
  reader.join();
  EXPECT_EQ(got, bytes);
}

// A console that has stopped taking bytes holds the door up, but not the
// caller's bytes: they are written out before the console's write waits.
TEST(LinuxConsole, AStalledConsoleLetsTheCallersBytesGoFirst) {
  Pipe out;
  fcntl(out.write, F_SETFL, fcntl(out.write, F_GETFL) | O_NONBLOCK);
  const std::string filler(4096, 'f');
  std::size_t held = 0;
  while (write(out.write, filler.data(), filler.size()) > 0) held += 4096;
  testkit::ScratchDir dir;
  testkit::Pty caller;
  std::filesystem::create_symlink(caller.slavePath(), dir / "COM1");
  LinuxLine line(dir.path());
  ASSERT_EQ(line.Open(0), SerialPort::kOpenedAnswer);
  LinuxConsole console(out.write);
  console.WatchLine(&line);

  const std::string answer = "\x1b[22;32H Browse the list ";
  for (char c : answer) line.Send(0, static_cast<std::uint8_t>(c));
  WriteByByte(console, answer);
  std::thread door([&] { EXPECT_EQ(console.Flush(), kOk); });
  EXPECT_EQ(caller.ReadCount(answer.size()), answer);
  std::string shown = ReadBytes(out.read, held + answer.size());
  door.join();
  EXPECT_EQ(shown.substr(held), answer);
}

struct ShapeCase {
  const char* name;
  std::vector<Console::CursorShape> shapes;
  std::string expected;  // everything written, End included
};

// DECSCUSR is ESC [ n space q: 3 is a blinking underline, 1 a blinking block and 0 the terminal's
// default. End adds the reset once a shape was sent, even if the last one was already the default;
// with no shape at all it adds nothing.
TEST(LinuxConsole, CursorShapesAreDecscusrAndEndRestoresTheDefault) {
  using Shape = Console::CursorShape;
  const ShapeCase cases[] = {
      {"none", {}, "text"},
      {"insert", {Shape::kInsert}, "\x1b[3 qtext\x1b[0 q"},
      {"overwrite", {Shape::kOverwrite}, "\x1b[1 qtext\x1b[0 q"},
      {"both then default",
       {Shape::kInsert, Shape::kOverwrite, Shape::kDefault},
       "\x1b[3 q\x1b[1 q\x1b[0 qtext\x1b[0 q"},
      // The field editor asks before every key: only a change is sent.
      {"the same shape again and again",
       {Shape::kInsert, Shape::kInsert, Shape::kInsert, Shape::kOverwrite,
        Shape::kOverwrite, Shape::kInsert},
       "\x1b[3 q\x1b[1 q\x1b[3 qtext\x1b[0 q"},
  };
  for (const ShapeCase& c : cases) {
    Pipe out;
    LinuxConsole console(out.write);
    for (Shape shape : c.shapes) console.SetCursorShape(shape);
    WriteByByte(console, "text");
    // No Flush is called here, so the expected text arrives only because End writes out the buffer
    // too.
    console.End();
    EXPECT_WIRE_EQ(ReadAvailable(out.read), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform
