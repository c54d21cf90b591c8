// The caller's line over a real pseudo-terminal pair: the test holds the
// master (the caller's side), the line opens the slave through a COM1 link
// in a scratch program directory.
#include "platform/linux/line.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/io.h"
#include "testkit/pty.h"
#include "testkit/scratch_dir.h"
#include "tests/platform/test_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::Eventually;
using testing_support::ReadAvailable;
using testkit::Pty;
using testkit::ScratchDir;

// Exercises LinuxLine from finding a port's device, through opening it raw and passing bytes, to
// closing it or losing the caller. Ports count from 0, so COM1 is port 0. The fixture only links
// COM1 to the pseudo-terminal; a test that needs the port open calls Open itself. Sent bytes wait
// in the line's buffer until it fills or WriteOut is called, while CharWaiting looks for received
// bytes and Receive takes them. Bytes and hang-ups may take a moment to cross the pseudo-terminal,
// so checks that depend on them retry through Eventually.
constexpr std::uint16_t kCom1 = 0;
constexpr std::uint16_t kCom2 = 1;

// Counts up from 0 and wraps after FFh, so 256 bytes hold each value once and a lost or swapped
// byte shows in a comparison.
std::string EveryByteValue(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

// Settings belong to the terminal and not to a descriptor, so a second, brief open sees what the
// line has set. O_NONBLOCK keeps that open from waiting for a carrier.
termios SettingsOf(const std::string& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  tcgetattr(fd, &settings);
  close(fd);
  return settings;
}

// The order of the members matters: line_ is built from the path of dir_, and it is destroyed
// first, while the terminal and the directory still exist. The COM1 link is made after line_ is
// built, so the line must look the name up later, when it is asked for the device.
class LineTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(pty_.slavePath(), dir_ / "COM1");
  }
  void Send(const std::string& bytes) {
    for (char c : bytes) line_.Send(kCom1, static_cast<std::uint8_t>(c));
  }
  ScratchDir dir_;
  Pty pty_;
  LinuxLine line_{dir_.path()};
};

TEST_F(LineTest, DeviceIsTheComEntryOfTheProgramDirectory) {
  std::filesystem::create_symlink("/dev/null", dir_ / "com3");
  EXPECT_EQ(line_.DeviceFor(kCom1), dir_ / "COM1");
  // The entry is found in lower case too. COM2 has no entry here, so port 1 falls back to the
  // system's ttyS1.
  EXPECT_EQ(line_.DeviceFor(2), dir_ / "com3");
  EXPECT_EQ(line_.DeviceFor(kCom2), "/dev/ttyS1");
  EXPECT_EQ(line_.DeviceFor(8), "/dev/ttyS8");
  EXPECT_EQ(LinuxLine("").DeviceFor(kCom1), "/dev/ttyS0");
}

TEST_F(LineTest, AbsentPortHasNoCarrierAndDropsEverything) {
  // The link leads nowhere, so the entry exists but its device cannot be opened. Receive must then
  // answer 0 and not wait for a byte.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "COM2");
  EXPECT_EQ(line_.Open(kCom2), 0);
  EXPECT_EQ(line_.Open(LinuxLine::kPorts), 0);
  EXPECT_FALSE(line_.CarrierPresent(kCom2));
  EXPECT_FALSE(line_.CharWaiting(kCom2));
  EXPECT_EQ(line_.Receive(kCom2), 0);
  line_.Send(kCom2, 'x');
  line_.WriteOut();
  line_.Close(kCom2);
  EXPECT_EQ(line_.writeCalls(), 0u);
  EXPECT_EQ(line_.WatchFd(), -1);
}

// What the door tells the sysop of a port that did not open: the device
// it tried (a COMn link with what it points to) and why, and the DOS code.
TEST_F(LineTest, AnUnopenedPortSaysWhichDeviceAndWhy) {
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "COM2");
  std::filesystem::create_directory(dir_ / "COM3");
  struct Case {
    std::uint16_t port;
    std::string device;
    std::string systemText;
    ErrorCode code;
  };
  const Case cases[] = {
      {kCom2, dir_ / "COM2" + " -> " + (dir_ / "nowhere"),
       "No such file or directory", kFileNotFound},
      {2, dir_ / "COM3", "Is a directory", kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(line_.Open(c.port), 0);
    SerialPort::OpenFault fault = line_.LastOpenFault();
    EXPECT_EQ(fault.device, c.device);
    EXPECT_EQ(fault.systemText, c.systemText);
    EXPECT_EQ(fault.code, c.code);
    // A port that opens leaves no fault behind.
    EXPECT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
    EXPECT_EQ(line_.LastOpenFault().device, "");
    line_.Close(kCom1);
  }
}

TEST_F(LineTest, OpenMakesTheLineRawAndCloseRestoresItWithoutHangUp) {
  // The keeper holds the slave open throughout. Without it, the line's Close would be the last
  // one, and the master would see a hang-up from that alone.
  int keeper = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before{};
  tcgetattr(keeper, &before);
  // HUPCL is set beforehand so that the checks can show the line clearing it.
  before.c_cflag |= HUPCL;
  tcsetattr(keeper, TCSANOW, &before);

  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  termios raw = SettingsOf(pty_.slavePath());
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  // The mask takes in character size, parity and HUPCL together, so equality with CS8 means eight
  // bits, no parity and no hang-up on close.
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | HUPCL), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));

  line_.Close(kCom1);
  termios after = SettingsOf(pty_.slavePath());
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // Close puts back everything but HUPCL. If that came back, the last close would drop the line
  // under the BBS.
  EXPECT_EQ(after.c_cflag, before.c_cflag & ~HUPCL);
  // Still the same line for the BBS: no hang-up reached the caller's side.
  EXPECT_EQ(write(keeper, "ok", 2), 2);
  EXPECT_EQ(pty_.ReadCount(2), "ok");
  close(keeper);
}

// Both ways every byte passes unchanged, but for the caller's DEL: most
// terminals send it for Backspace, so it arrives as 8, as at the console.
TEST_F(LineTest, BytesPassUnchangedBothWaysButDelIsBackspace) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  const std::string toCaller = EveryByteValue(256);
  Send(toCaller);
  line_.WriteOut();
  EXPECT_EQ(pty_.ReadCount(toCaller.size()), toCaller);

  const std::string fromCaller = "\n\r\x03\x11\x13\x1a\x7f\xff";
  pty_.Type(fromCaller);
  std::string got;
  ASSERT_TRUE(Eventually([&] {
    line_.AwaitCaller(0);
    while (line_.CharWaiting(kCom1)) got += char(line_.Receive(kCom1));
    return got.size() >= fromCaller.size();
  }));
  EXPECT_EQ(got, "\n\r\x03\x11\x13\x1a\x08\xff");
}

// A telnet bridge's Enter, CR NUL or CR LF, is one CR, even when the NUL
// or LF comes in a later read; a NUL or LF anywhere else is the caller's.
TEST_F(LineTest, EnterFromATelnetBridgeIsOneCarriageReturn) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  std::string got;
  auto receiveAll = [&] {
    line_.AwaitCaller(0);
    while (line_.CharWaiting(kCom1)) got += char(line_.Receive(kCom1));
  };
  pty_.Type(std::string("a\r\0b\0c\r", 7));
  ASSERT_TRUE(Eventually([&] { receiveAll(); return got.size() >= 6; }));
  pty_.Type(std::string("\n\r\nd\n\0", 6));
  ASSERT_TRUE(Eventually([&] { receiveAll(); return got.size() >= 10; }));
  EXPECT_EQ(got, std::string("a\rb\0c\r\rd\n\0", 10));
}

TEST_F(LineTest, ReadAheadDoesNotConsume) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  EXPECT_FALSE(line_.CharWaiting(kCom1));
  pty_.Type("xy");
  line_.AwaitCaller(5000);
  EXPECT_TRUE(line_.CharWaiting(kCom1));
  EXPECT_TRUE(line_.CharWaiting(kCom1));
  EXPECT_EQ(line_.Receive(kCom1), 'x');
  EXPECT_TRUE(line_.CharWaiting(kCom1));
  EXPECT_EQ(line_.Receive(kCom1), 'y');
  EXPECT_FALSE(line_.CharWaiting(kCom1));
}

// Between two waits the read-ahead answers from what the last wait and
// read found; a wait that watched the line for a hang-up alone (a retrace,
// the console's) leaves it to be read again, so that the rest of a cursor
// key that came meanwhile is found.
TEST_F(LineTest, ReadAheadAnswersFromTheLastWait) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  line_.AwaitCaller(0);
  EXPECT_FALSE(line_.CharWaiting(kCom1));
  pty_.Type("[");
  // The test's own look, which the line does not hear of.
  ASSERT_NE(linux_io::WaitFor(line_.WatchFd(), POLLIN, 5000) & POLLIN, 0);
  EXPECT_FALSE(line_.CharWaiting(kCom1));
  line_.TakeWaitEvents(0, LinuxLine::Watched::kHangUpOnly);
  EXPECT_TRUE(line_.CharWaiting(kCom1));
  EXPECT_EQ(line_.Receive(kCom1), '[');
  EXPECT_FALSE(line_.CharWaiting(kCom1));
}

TEST_F(LineTest, LocalRunOpensNoDevice) {
  termios before = SettingsOf(pty_.slavePath());
  // The COM1 link is good, so the 0 from Open comes from the local run alone.
  line_.ServeLocalRun();
  EXPECT_EQ(line_.Open(kCom1), 0);
  EXPECT_FALSE(line_.CarrierPresent(kCom1));
  EXPECT_EQ(line_.WatchFd(), -1);
  termios after = SettingsOf(pty_.slavePath());
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(LineTest, CarrierIsOnlyForTheOpenPort) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  EXPECT_TRUE(line_.CarrierPresent(kCom1));
  EXPECT_FALSE(line_.CarrierPresent(kCom2));
  // Asking about another port must not disturb the open one.
  EXPECT_TRUE(line_.CarrierPresent(kCom1));
}

// A pseudo-terminal has no carrier bit: its carrier lasts until the line's
// own traffic shows the hang-up, whichever way the door next uses the line.
TEST(LineHangUp, CarrierEndsWithTheTrafficThatShowsTheHangUp) {
  struct Case {
    const char* name;
    std::function<void(LinuxLine&)> traffic;
  };
  const std::vector<Case> cases = {
      {"a wait and a look for the caller's bytes",
       [](LinuxLine& line) {
         line.AwaitCaller(0);
         line.CharWaiting(kCom1);
       }},
      {"the buffer written out",
       [](LinuxLine& line) {
         line.Send(kCom1, 'x');
         line.WriteOut();
       }},
      {"a wait for the caller's byte",
       [](LinuxLine& line) { line.Receive(kCom1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Pty pty;
    std::filesystem::create_symlink(pty.slavePath(), dir / "COM1");
    LinuxLine line(dir.path());
    ASSERT_EQ(line.Open(kCom1), SerialPort::kOpenedAnswer);
    EXPECT_TRUE(line.CarrierPresent(kCom1));
    pty.HangUp();
    EXPECT_TRUE(Eventually([&] {
      c.traffic(line);
      return !line.CarrierPresent(kCom1);
    }));
    EXPECT_FALSE(line.CarrierPresent(kCom1));
    EXPECT_EQ(line.WatchFd(), -1);
  }
}

TEST_F(LineTest, SendsWaitInTheBufferAndLeaveInAFewWrites) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  const std::string burst = EveryByteValue(LinuxLine::kBufferSize);
  Send(burst.substr(0, 100));
  EXPECT_EQ(line_.writeCalls(), 0u);
  EXPECT_EQ(ReadAvailable(pty_.master()), "");
  // These bytes fill the buffer to its size, which sends it out without WriteOut. A few writes are
  // allowed, since a terminal may take only part of a buffer at a time.
  Send(burst.substr(100));
  EXPECT_GE(line_.writeCalls(), 1u);
  EXPECT_LE(line_.writeCalls(), 4u);
  EXPECT_EQ(pty_.ReadCount(burst.size()), burst);
}

TEST_F(LineTest, BlockedSendEndsWhenTheCallerHangsUp) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  // Far more than the pseudo-terminal holds, and the caller reads nothing:
  // the sends can only end through the hang-up.
  const std::string flood(1 << 20, 'z');
  // The sends run in their own thread, and the future lets the test wait for their end with a time
  // limit, which join cannot do.
  std::packaged_task<void()> task([&] {
    Send(flood);
    line_.WriteOut();
  });
  std::future<void> done = task.get_future();
  std::thread sender(std::move(task));
  // Bytes at the master prove that the sender has begun writing, so the hang-up meets a send under
  // way and not one yet to start.
  pollfd arrived{pty_.master(), POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);
  EXPECT_NE(done.wait_for(0s), std::future_status::ready);
  pty_.HangUp();
  if (done.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the send still waits after the hang-up";
    std::_Exit(1);  // the thread cannot be joined
  }
  // After the join only this thread uses line_, so its carrier and counter can be read.
  sender.join();
  EXPECT_FALSE(line_.CarrierPresent(kCom1));
  // With the carrier gone, further sends are dropped, and the count of writes must stay as it is.
  std::size_t calls = line_.writeCalls();
  Send("more");
  line_.WriteOut();
  EXPECT_EQ(line_.writeCalls(), calls);
}


// A limit of the visit a moment after the line was found full, as the test
// sets it for the write, and when the write gave up there.
class LimitSoon : public LineWriteLimits {
 public:
  static constexpr int kAfterMs = 300;
  std::optional<std::int64_t> WriteDeadline(std::int64_t fullSinceMs) override {
    return fullSinceMs + kAfterMs;
  }
  void WriteGaveUp(std::int64_t, std::int64_t nowMs) override {
    gaveUpAt.push_back(nowMs);
  }
  std::vector<std::int64_t> gaveUpAt;
};

// Floods the open line of a caller who reads nothing: the write gives up
// once, at the limit, and from then on nothing more is written, the
// carrier stays, and the release of the port does not wait for the line.
void ExpectAFullLineGivenUpAtTheLimit(LinuxLine& line) {
  LimitSoon limit;
  line.KeepLimits(&limit);
  const std::string flood(1 << 20, 'z');
  auto started = std::chrono::steady_clock::now();
  std::packaged_task<void()> task([&] {
    for (char c : flood) line.Send(kCom1, static_cast<std::uint8_t>(c));
    line.WriteOut();
  });
  std::future<void> done = task.get_future();
  std::thread sender(std::move(task));
  if (done.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the write still waits long after its limit";
    std::_Exit(1);  // the thread cannot be joined
  }
  sender.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(LimitSoon::kAfterMs));
  EXPECT_EQ(limit.gaveUpAt.size(), 1u);
  EXPECT_TRUE(line.HeldPastLimit());
  EXPECT_TRUE(line.CarrierPresent(kCom1));
  std::size_t calls = line.writeCalls();
  for (char c : std::string("more")) line.Send(kCom1, static_cast<std::uint8_t>(c));
  line.WriteOut();
  EXPECT_EQ(line.writeCalls(), calls);
  auto closing = std::chrono::steady_clock::now();
  line.Close(kCom1);
  EXPECT_LT(std::chrono::steady_clock::now() - closing,
            std::chrono::milliseconds(LinuxLine::kDrainLimitMs / 2));
  EXPECT_EQ(limit.gaveUpAt.size(), 1u);
  line.KeepLimits(nullptr);
}

TEST_F(LineTest, AFullLineIsGivenUpAtTheLimit) {
  ASSERT_EQ(line_.Open(kCom1), SerialPort::kOpenedAnswer);
  ExpectAFullLineGivenUpAtTheLimit(line_);
  // No hang-up reached the caller's side, and the line has room again: the
  // BBS goes on with it.
  int keeper = open(pty_.slavePath().c_str(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keeper, 0);
  EXPECT_EQ(write(keeper, "ok", 2), 2);
  EXPECT_TRUE(pty_.WaitFor("ok"));
  close(keeper);
}

// The same on a socket the BBS handed on: the BBS's own descriptor is
// still its own, and what it writes reaches the caller once he reads.
TEST(LineOnASocket, AFullSocketIsGivenUpAtTheLimit) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int caller = ends[0], host = ends[1];
  LinuxLine line("");
  ASSERT_EQ(line.UseInherited(dup(host), SerialPort::Inherited::kTelnetSocket),
            SerialPort::InheritFault::kNone);
  ASSERT_EQ(line.Open(kCom1), SerialPort::kOpenedAnswer);
  ExpectAFullLineGivenUpAtTheLimit(line);
  EXPECT_EQ(fcntl(host, F_GETFL) & O_NONBLOCK, 0);
  std::thread hostGoesOn([&] {
    EXPECT_EQ(send(host, "back", 4, MSG_NOSIGNAL), 4);
  });
  std::string got;
  EXPECT_TRUE(Eventually([&] {
    got += ReadAvailable(caller);
    return got.ends_with("back");
  }, 10s));
  hostGoesOn.join();
  close(caller);
  close(host);
}

// On a telnet socket the door's bytes go out escaped, and the answers to
// the client's requests go after every byte the door sent before them, in
// the order of the wire.
TEST(LineOnASocket, TheDoorsBytesAndTelnetsAnswersKeepTheirOrder) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int caller = ends[0], host = ends[1];
  LinuxLine line("");
  ASSERT_EQ(line.UseInherited(host, SerialPort::Inherited::kTelnetSocket),
            SerialPort::InheritFault::kNone);
  ASSERT_EQ(line.Open(kCom1), SerialPort::kOpenedAnswer);
  const std::string iac = "\xff", doEcho = "\xff\xfd\x01";
  for (char c : "a" + iac + "b") line.Send(kCom1, static_cast<std::uint8_t>(c));
  ASSERT_EQ(send(caller, doEcho.data(), doEcho.size(), 0), 3);
  line.AwaitCaller(5000);
  EXPECT_FALSE(line.CharWaiting(kCom1));
  line.Send(kCom1, 'c');
  line.WriteOut();
  const std::string expected = "a" + iac + iac + "b" + "\xff\xfb\x01" + "c";
  std::string got;
  EXPECT_TRUE(Eventually([&] {
    got += ReadAvailable(caller);
    return got.size() >= expected.size();
  }));
  EXPECT_EQ(got, expected);
  line.Close(kCom1);
  close(caller);
}

}  // namespace
}  // namespace platform
