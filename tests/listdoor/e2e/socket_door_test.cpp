// The door as a socket door (DOOR32.SYS comm type 2): a host of the tests'
// own hands it the caller's telnet socket, a scripted telnet caller visits,
// hangs up wherever the door waits, and sends what telnet allows in the
// middle of its keys; and every DOOR32.SYS the door cannot use.
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testkit/deflate.h"
#include "tests/listdoor/e2e/socket_visit.h"

namespace e2e {
namespace {

constexpr Millis kMostFromHangUpToEnd{100};
constexpr Millis kQuitPatience{10000};
constexpr std::string_view kHostLine = "Back at the host's menu.\r\n";

std::vector<Board> Placeholders() {
  return std::vector<Board>(15, PlaceholderBoard());
}
FormField NameField(const Layout& layout, std::string text) {
  return {"name", layout.name, std::move(text), 20};
}
const std::string kToTheForm = "\x1b[C\x1b[C\r";

// The host's socket once the door has ended: open, blocking as the host
// made it, and still its own to use.
void ExpectHostSocketAsItWas(int hostSocket) {
  int flags = fcntl(hostSocket, F_GETFL);
  ASSERT_GE(flags, 0) << "the host's socket is gone";
  EXPECT_EQ(flags & O_NONBLOCK, 0) << "the door left the socket non-blocking";
  int noDelay = 1;
  socklen_t noDelaySize = sizeof noDelay;
  EXPECT_EQ(
      getsockopt(hostSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &noDelaySize),
      0);
  EXPECT_EQ(noDelay, 0) << "the door left Nagle's delay off on the socket";
  int type = 0;
  socklen_t size = sizeof type;
  EXPECT_EQ(getsockopt(hostSocket, SOL_SOCKET, SO_TYPE, &type, &size), 0);
}

std::size_t PeakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return 0;
}

class SocketDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    host.ConnectScriptedCaller();
    host.Accept();
    host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                               Door32Text(2, kDoorSocket));
    host.StartDoor();
    ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                        kQuitItem)),
              "");
  }
  SocketHost host;
};

// The caller quits; the host then writes a line of its own, which reaches
// the caller on the same connection.
TEST_F(SocketDoor, TheHostGoesOnWithTheCallerAfterTheDoor) {
  host.caller->Type("\r");
  std::optional<Ending> ending = host.End(kQuitPatience);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->Describe(), "exit code 0");
  ExpectHostSocketAsItWas(host.hostSocket);
  std::size_t from = host.caller->data().size();
  testkit::WriteAll(host.hostSocket, kHostLine);
  EXPECT_TRUE(host.caller->ReadUntil(kHostLine, from))
      << "the caller never got the host's line";
}

// Telnet commands and subnegotiations between the keys are not keys; DEL
// is Backspace; CR NUL is one Enter.
TEST_F(SocketDoor, CommandsInTypedTextAreNotTyped) {
  host.caller->Type(kToTheForm);
  ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {}, NameField(host.layout, ""))),
            "");
  host.caller->Type("Ni");
  host.caller->SendRaw("\xFF\xF1");                          // NOP
  host.caller->SendRaw("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0");  // NAWS
  host.caller->SendRaw(std::string("\xFF\xFD\x18", 3));      // DO TTYPE
  host.caller->SendRaw("\xFF\xF6");                          // AYT
  host.caller->Type("gx\x7Fht");
  ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {},
                                   NameField(host.layout, "Night"))),
            "");
}

// A client with Nagle's delay on that writes each byte as it is typed (a
// telnet client in character mode): the first byte of a UTF-8 character
// goes at once, the rest only once the door's kernel has acknowledged it,
// which it delays by 40 ms at least, since the door answers a lone lead
// byte with nothing. The character still reaches the field whole.
class NagleCaller {
 public:
  explicit NagleCaller(TelnetCaller& caller) : caller_(caller) {
    int off = 0;
    setsockopt(caller.fd(), IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  }
  // One write per byte.
  void Type(std::string_view keys) {
    for (char c : keys) caller_.Type(std::string_view(&c, 1));
  }
  // One write per byte, then waits for the last of them to leave; the
  // milliseconds from the first write to the last byte's leaving.
  int TypeCharacter(std::string_view character) {
    auto first = SteadyClock::now();
    Type(character);
    // The kernel tells nothing when the queue empties: a look each
    // millisecond.
    testkit::PumpUntil([&] { return Unsent() <= 0; }, first + kPatience,
                       testkit::Pause(Millis{1}));
    tcp_info info{};
    socklen_t size = sizeof info;
    getsockopt(caller_.fd(), IPPROTO_TCP, TCP_INFO, &info, &size);
    // The kernel's own count of how long ago the socket last sent data:
    // the clock of the test's thread may have looked late.
    auto sinceFirst = std::chrono::duration_cast<Millis>(SteadyClock::now() -
                                                         first);
    return static_cast<int>(sinceFirst.count()) -
           static_cast<int>(info.tcpi_last_data_sent);
  }

 private:
  int Unsent() const {
    int unsent = 0;
    ioctl(caller_.fd(), SIOCOUTQNSD, &unsent);
    return unsent;
  }
  TelnetCaller& caller_;
};

// A delayed acknowledgement takes 40 ms at least (Linux's shortest); an
// acknowledgement sent at once, well under one. The kernel counts in
// ticks of up to 4 ms.
constexpr int kDelayedAcknowledgementMs = 30;

// "█" (E2h 96h 88h) and "é" (C3h A9h), each after letters the door
// echoes, as a caller types a word: the field takes 82h and ignores DBh, as
// it does from a code page 437 terminal. A lead byte given up too soon made
// "█" the letters "ûê" and "é" the sign "⌐". The test checks that the rest
// of each character really left after a delayed acknowledgement.
TEST_F(SocketDoor, UnicodeTypedByteByByteWithNagleReachesTheField) {
  host.caller->Type(kToTheForm);
  ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {}, NameField(host.layout, ""))),
            "");
  NagleCaller nagle(*host.caller);
  const std::string_view characters[] = {"\xE2\x96\x88", "\xC3\xA9"};
  const std::string_view lettersBefore[] = {"abc", "def"};
  std::string shown;
  for (int i = 0; i < 2; ++i) {
    nagle.Type(lettersBefore[i]);
    shown += lettersBefore[i];
    ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {},
                                     NameField(host.layout, shown))),
              "");
    int gap = nagle.TypeCharacter(characters[i]);
    RecordProperty("continuation_after_ms_" + std::to_string(i), gap);
    EXPECT_GE(gap, kDelayedAcknowledgementMs)
        << "the rest of the character left at once: no delayed "
           "acknowledgement to hold it back";
  }
  nagle.Type("!");
  EXPECT_EQ(host.WaitToSee(AddForm(host.layout, {},
                                   NameField(host.layout, "abcdef\x82!"))),
            "");
  EXPECT_EQ(host.caller->data().find("\x96\x88"), std::string::npos)
      << "the door echoed \"\u00fb\u00ea\" for a lead byte it gave up";
}

// A screen that holds 0FFh reaches the caller as one 0FFh: doubled on the
// wire, one byte after telnet.
TEST(SocketDoorBytes, AScreenHoldingFFhReachesTheCallerAsOneFFh) {
  SocketHost host;
  const fs::path screen = host.run.folders.door() / "TAV!BBS.ANS";
  std::string art = testkit::ReadFile(screen);
  host.run.folders.WriteFile(screen, "<\xFF>" + art);
  host.ConnectScriptedCaller();
  host.Accept();
  host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                             Door32Text(2, kDoorSocket));
  host.StartDoor();
  ASSERT_TRUE(host.caller->ReadUntil("<\xFF>", 0))
      << ::testing::PrintToString(host.caller->data().substr(0, 60));
  EXPECT_NE(host.caller->wire().find("<\xFF\xFF>"), std::string::npos);
  EXPECT_EQ(host.caller->wire().find("<\xFF>"), std::string::npos);
}

// Under a host that does telnet itself and relays the caller's plain bytes
// over a socket of its own (Synchronet writes comm type 2 all the same),
// the door started with --no-telnet.
void StartUnderPlainHost(SocketHost& host) {
  host.ConnectScriptedCaller();
  host.AcceptPlain();
  host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                             Door32Text(2, kDoorSocket));
  host.StartDoor("door32.sys", {"--no-telnet"});
}

// The caller's bytes come as they are: 0FFh is a byte of its own (no
// character of a field, so the field drops it) and takes nothing with it,
// and a telnet request is bytes like any other, with no answer. The line's
// own rules still hold: CR LF and CR NUL are one Enter each, DEL is
// Backspace, é in UTF-8 is code page 437's 82h.
TEST(PlainSocketDoor, TheCallersBytesArriveAsTheyAre) {
  using namespace std::string_literals;
  SocketHost host;
  StartUnderPlainHost(host);
  const std::vector<Board> boards = Placeholders();
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, boards, kQuitItem)), "");
  host.caller->SendRaw("\x1b[C\r");
  ASSERT_EQ(host.WaitToSee(BrowseBar(host.layout, boards, 1)), "");
  // Were the LF a key of its own, it would close the board, and the cursor
  // key after it would move the bar.
  host.caller->SendRaw("\r\n");
  ASSERT_EQ(host.WaitToSee(DetailView(host.layout, PlaceholderBoard())), "");
  host.caller->SendRaw("\x1b[B");
  ASSERT_EQ(host.WaitToSee(BrowseBar(host.layout, boards, 1)), "");
  host.caller->SendRaw("\x1b");
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, boards, kQuitItem)), "");
  // Were the NUL a key of its own, the C after it would be its scan code.
  host.caller->SendRaw("\x1b[C\x1b[C\r\0"s);
  host.caller->SendRaw("Caf\xC3\xA9\xFFX\xFF\xFFYZ\x7F");
  host.caller->SendRaw("\xFF\xFD\x01");  // IAC DO ECHO, to a telnet reader
  ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {},
                                   NameField(host.layout, "Caf\x82XY"))),
            "");
  EXPECT_EQ(host.caller->wire().find('\xFF'), std::string::npos)
      << "the door sent 0FFh: a telnet answer or a doubled byte";
}

// A screen that holds 0FFh sends it as one 0FFh, not doubled.
TEST(PlainSocketDoor, AScreenHoldingFFhReachesTheCallerAsOneFFh) {
  SocketHost host;
  const fs::path screen = host.run.folders.door() / "TAV!BBS.ANS";
  host.run.folders.WriteFile(screen, "<\xFF>" + testkit::ReadFile(screen));
  StartUnderPlainHost(host);
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kQuitItem)),
            "");
  const std::string& wire = host.caller->wire();
  EXPECT_NE(wire.find("<\xFF>"), std::string::npos)
      << ::testing::PrintToString(wire.substr(0, 60));
  EXPECT_EQ(wire.find("\xFF\xFF"), std::string::npos);
}

// A caller who resets the connection while the door writes its exit wipe
// ends the door at once on a plain socket too, and the host's socket is
// the host's again.
TEST(PlainSocketDoor, AResetDuringTheExitWipeEndsTheDoorAndGivesTheSocketBack) {
  SocketHost host;
  StartUnderPlainHost(host);
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kQuitItem)),
            "");
  const std::size_t from = host.caller->wire().size();
  host.caller->SendRaw("\r");
  while (host.caller->wire().size() < from + 200)
    ASSERT_TRUE(host.caller->ReadSome(1000));
  host.caller->Reset();
  const auto hungUp = SteadyClock::now();
  std::optional<Ending> ending = host.End();
  ASSERT_TRUE(ending) << "the door did not notice the reset";
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_LT(host.endedAt - hungUp, kMostFromHangUpToEnd);
  ExpectHostSocketAsItWas(host.hostSocket);
}

// The bulletin of a socket door: DOOR32.SYS names the node, so "/list"
// stands alone after the option, as well as after a node.
TEST(SocketDoorBulletin, ListAloneOrAfterANodeShowsTheBulletin) {
  const std::vector<std::vector<std::string>> commandLines = {{"/list"},
                                                              {"1", "/list"}};
  for (const std::vector<std::string>& more : commandLines) {
    SCOPED_TRACE(more.front());
    SocketHost host;
    host.ConnectScriptedCaller();
    host.Accept();
    host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                               Door32Text(2, kDoorSocket));
    host.StartDoor("door32.sys", more);
    // The shipped control file's bulletin footer.
    const std::string footer = "Press any key to go on";
    ASSERT_TRUE(host.caller->ReadUntil(footer, 0))
        << ::testing::PrintToString(host.caller->data());
    host.caller->Type("x");
    std::optional<Ending> ending = host.End(kQuitPatience);
    ASSERT_TRUE(ending) << "the bulletin did not end";
    EXPECT_EQ(ending->Describe(), "exit code 0");
    EXPECT_EQ(host.caller->data().find(host.layout.browseText),
              std::string::npos)
        << "the menu was drawn instead of the bulletin";
  }
}

// A subnegotiation that never ends costs the door no more than libtelnet's
// bounded buffer; once it ends, the next key is a key again.
TEST_F(SocketDoor, ANeverEndingSubnegotiationDoesNotGrowMemory) {
  const std::size_t before = PeakMemoryKb(host.run.door->pid());
  ASSERT_GT(before, 0u) << "no VmHWM to be read";
  host.caller->SendRaw("\xFF\xFA\x18");
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i) {  // 4 MiB
    host.caller->SendRaw(block);
    host.Pump(0);
  }
  host.caller->SendRaw("\xFF\xF0");
  host.caller->Type("\x1b[C");
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kBrowseItem)),
            "");
  const std::size_t after = PeakMemoryKb(host.run.door->pid());
  ASSERT_GT(after, 0u) << "no VmHWM to be read";
  EXPECT_LT(after, before + 1024) << "peak memory grew from " << before
                                  << " kB to " << after << " kB";
}

// A client announces compression, which the door refused, and sends a zlib
// stream of 100 000 and some cursor keys. The door reads the stream as the
// plain bytes it is: none moves the menu, nothing floods back, and the keys
// typed plain after it are keys. (Inflated, the stream's keys would leave
// the menu elsewhere and send the caller megabytes of redraws.)
bool NoKeyOfTheMenu(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const unsigned char next =
        at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    // Ctrl-C and Ctrl-D move, Enter chooses, ESC begins a cursor key, and
    // E2h begins the UTF-8 forms of their code page 437 signs (♥ ♦ ♪ ←).
    if (byte == 3 || byte == 4 || byte == '\r' || byte == 0x1b || byte == 0xe2)
      return false;
    // A 0 before the scan code of a cursor key.
    if (byte == 0 && (next == 0x4b || next == 0x4d)) return false;
    // A lone IAC would take what follows as a command.
    if (byte == 0xff && next != 0xff) return false;
    if (byte == 0xff) ++at;
  }
  return true;
}

TEST_F(SocketDoor, ACompressedStreamTheDoorRefusedIsReadPlain) {
  // Two more than a whole number of rounds of the three menu items, so
  // that the keys inflated would leave the menu off the browse item
  // whether the key typed after them came through or not.
  std::string keys;
  for (int i = 0; i < 100001; ++i) keys += "\x1b[C";
  std::string stream;
  for (int more = 0; stream.empty() && more < 100; ++more) {
    std::string deflated = testkit::DeflatedAsMccp2(keys);
    if (NoKeyOfTheMenu(deflated)) stream = deflated;
    keys += "\x1b[C\x1b[C\x1b[C";
  }
  ASSERT_FALSE(stream.empty()) << "no stream of cursor keys reads plain "
                                  "without a key of the menu";
  const std::size_t before = host.caller->wire().size();
  host.caller->SendRaw("\xFF\xFA\x56\xFF\xF0" + stream);  // IAC SB COMPRESS2
  host.caller->Type("\x1b[C");
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kBrowseItem)),
            "");
  host.caller->Type("\x1b[D");
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kQuitItem)),
            "");
  const std::size_t sent = host.caller->wire().size() - before;
  RecordProperty("bytes_back", static_cast<int>(sent));
  EXPECT_LT(sent, 4096u) << "the door sent " << sent << " bytes back";
}

// A flood of commands, options asked and refused over and over, keeps the
// door answering keys.
TEST_F(SocketDoor, AFloodOfCommandsKeepsTheDoorAnswering) {
  std::string flood;
  for (int i = 0; i < 20000; ++i) {
    flood += "\xFF\xF1";  // NOP
    flood += std::string("\xFF\xFD") + static_cast<char>(i % 40 + 5);  // DO
    flood += std::string("\xFF\xFB") + static_cast<char>(i % 40 + 5);  // WILL
  }
  host.caller->SendRaw(flood);
  host.caller->Type("\x1b[C");
  ASSERT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kBrowseItem),
                           Millis{5000}),
            "");
  host.caller->Type("\x1b[D");
  EXPECT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(),
                                      kQuitItem)),
            "");
}

// The caller hangs up (a close or a reset) at the menu, in a field, and
// during the exit wipe: the door ends at once with exit code 0, BBS.DAT as
// it was, and the host's socket still the host's.
struct HangUpCase {
  const char* name;
  std::string keys;          // typed first
  bool waitForForm;          // then the add form is awaited
  std::size_t wipeBytes;     // or this many bytes of the exit wipe
  bool reset;
};
void PrintTo(const HangUpCase& row, std::ostream* out) { *out << row.name; }

const HangUpCase kHangUps[] = {
    {"CloseAtTheMenu", "", false, 0, false},
    {"ResetAtTheMenu", "", false, 0, true},
    {"CloseInAField", kToTheForm + "Night", true, 0, false},
    {"ResetInAField", kToTheForm + "Night", true, 0, true},
    {"CloseDuringTheExitWipe", "\r", false, 200, false},
    {"ResetDuringTheExitWipe", "\r", false, 200, true},
};

class SocketHangUp : public SocketDoor,
                     public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(SocketHangUp, EndsTheDoorAtOnce) {
  const HangUpCase& row = GetParam();
  const std::string listBefore = testkit::ReadFile(host.ListFile());
  ASSERT_EQ(listBefore.size(), 2820u);
  std::size_t from = host.caller->data().size();
  host.caller->Type(row.keys);
  if (row.waitForForm) {
    ASSERT_EQ(host.WaitToSee(AddForm(host.layout, {},
                                     NameField(host.layout, "Night"))),
              "");
  }
  while (host.caller->data().size() < from + row.wipeBytes)
    ASSERT_TRUE(host.caller->ReadSome(1000));
  if (row.reset) host.caller->Reset();
  else host.caller->HangUp();
  auto hungUp = SteadyClock::now();
  std::optional<Ending> ending = host.End();
  ASSERT_TRUE(ending) << "the door did not notice the hang-up";
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      host.endedAt - hungUp);
  RecordProperty("hang_up_to_end_us", static_cast<int>(took.count()));
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_LT(took, kMostFromHangUpToEnd);
  EXPECT_EQ(testkit::ReadFile(host.ListFile()), listBefore) << "the list file changed";
  ExpectHostSocketAsItWas(host.hostSocket);
}

INSTANTIATE_TEST_SUITE_P(WhereverTheDoorIs, SocketHangUp,
                         ::testing::ValuesIn(kHangUps),
                         [](const auto& info) { return info.param.name; });

// A caller whose client stops reading (a small receive window, never read)
// while it still types: keys that each move the menu's bar fill the line,
// then a key a second. One minute of time left (DOOR32.SYS) and --idle=1
// let the node go within seconds of the minute: the notice on the console,
// its line in the log, the host's socket the host's again, and what the
// host writes reaches the caller once he reads.
TEST(SocketDoorLimits, ACallerWhoStopsReadingIsLetGoAtTheLimit) {
  constexpr int kSmallWindow = 2048;
  SocketHost host;
  host.ConnectScriptedCaller(kSmallWindow);
  host.Accept();
  // The host's send buffer no larger than a BBS may make it: the door's
  // answers to the first keys fill the line.
  int sendBuffer = 8192;
  ASSERT_EQ(setsockopt(host.hostSocket, SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                       sizeof sendBuffer),
            0);
  host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                             Door32Text(2, kDoorSocket, 3, 1));
  auto started = SteadyClock::now();
  host.StartDoor("door32.sys", {"--idle=1"});
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += "\x1b[C\x1b[D";
  host.caller->Type(keys);
  std::optional<Ending> ending;
  while (!ending && SteadyClock::now() - started < std::chrono::seconds(90)) {
    ending = host.run.WaitForEnd(Millis(1000));
    if (!ending) host.caller->Type("\x1b[C");
  }
  auto took = SteadyClock::now() - started;
  ASSERT_TRUE(ending) << "the door still holds the node";
  host.End();
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_GE(took, std::chrono::seconds(60));
  EXPECT_LT(took, std::chrono::seconds(66));
  EXPECT_TRUE(host.run.console.output().ends_with(
      "\x1b[24;1H\x1b[1;37m\x1b[40m\xFE Your time is up: back to the BBS"
      "\x1b[K"));
  const std::string log =
      testkit::ReadFile(host.run.folders.door() / "listdoor.log");
  EXPECT_NE(log.find(" node 3 remote exit 0: \xE2\x96\xA0 Your time is up: "
                     "back to the BBS\n"),
            std::string::npos)
      << log;
  ExpectHostSocketAsItWas(host.hostSocket);
  // The host's line waits behind what the door left unread.
  std::thread hostGoesOn([&] {
    try {
      testkit::WriteAll(host.hostSocket, kHostLine);
    } catch (const std::exception& failed) {
      ADD_FAILURE() << failed.what();
    }
  });
  bool arrived = host.caller->ReadUntil(kHostLine, 0, Millis(10000));
  // A write that still waits ends with the connection.
  if (!arrived) shutdown(host.hostSocket, SHUT_RDWR);
  hostGoesOn.join();
  EXPECT_TRUE(arrived) << "the caller never got the host's line";
}

// Every DOOR32.SYS the door cannot use: its message on the console, exit
// code 0, and nothing sent to the caller.
struct BadDoor32 {
  const char* name;
  std::string fileArgument;  // what --door32= names
  std::string contents;      // written as door32.sys ("" for none)
  std::string message;       // as the console shows it
};
void PrintTo(const BadDoor32& row, std::ostream* out) { *out << row.name; }

std::string WithLine(int line, std::string_view text) {
  std::string contents = Door32Text(2, kDoorSocket);
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) start = contents.find('\n', start) + 1;
  std::size_t end = contents.find('\r', start);
  return contents.replace(start, end - start, text);
}

const BadDoor32 kBadFiles[] = {
    {"Missing", "door32.sys", "",
     "\xFE ERROR READING door32.sys"},
    {"MissingDirectory", "no/such/door32.sys", "",
     "\xFE ERROR READING no/such/door32.sys"},
    {"UnknownCommType", "door32.sys", WithLine(1, "3"),
     "\xFE ERROR IN door32.sys LINE 1: unknown comm type"},
    {"CommTypeNotANumber", "door32.sys", WithLine(1, "telnet"),
     "\xFE ERROR IN door32.sys LINE 1: not a whole number"},
    {"HandleNotOpen", "door32.sys", WithLine(2, "250"),
     "\xFE ERROR IN door32.sys LINE 2: not an open descriptor"},
    {"HandleNegative", "door32.sys", WithLine(2, "-1"),
     "\xFE ERROR IN door32.sys LINE 2: not a descriptor number"},
    {"HandleIsTheConsoleNotASocket", "door32.sys", WithLine(2, "1"),
     "\xFE ERROR IN door32.sys LINE 2: not a stream socket"},
    {"SerialTypeOnASocket", "door32.sys", WithLine(1, "1"),
     "\xFE ERROR IN door32.sys LINE 2: not a serial or pseudo-terminal line"},
    {"NodeNotANumber", "door32.sys", WithLine(11, "x"),
     "\xFE ERROR IN door32.sys LINE 11: not a whole number"},
    {"NodeZero", "door32.sys", WithLine(11, "0"),
     "\xFE ERROR IN door32.sys LINE 11: not a node number"},
    {"NodeOf25Digits", "door32.sys", WithLine(11, "1000000000000000000000001"),
     "\xFE ERROR IN door32.sys LINE 11: not a node number"},
    {"HandleOf23Digits", "door32.sys", WithLine(2, "18446744073709551616005"),
     "\xFE ERROR IN door32.sys LINE 2: not a descriptor number"},
    {"TooShort", "door32.sys", "2\r\n7\r\n38400\r\n",
     "\xFE ERROR IN door32.sys LINE 4: missing"},
};

class BadDoor32File : public ::testing::TestWithParam<BadDoor32> {};

TEST_P(BadDoor32File, StopsWithItsMessage) {
  const BadDoor32& row = GetParam();
  SocketHost host;
  host.ConnectScriptedCaller();
  host.Accept();
  if (!row.contents.empty())
    host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                               row.contents);
  std::size_t before = host.caller->wire().size();
  host.StartDoor(row.fileArgument);
  std::optional<Ending> ending = host.End();
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->Describe(), "exit code 0");
  EXPECT_NE(host.run.console.output().find(row.message), std::string::npos)
      << "the console shows: " << host.run.console.output();
  host.caller->ReadSome(50);
  EXPECT_EQ(host.caller->wire().size(), before) << "the caller was sent bytes";
  ExpectHostSocketAsItWas(host.hostSocket);
}

INSTANTIATE_TEST_SUITE_P(EachFault, BadDoor32File,
                         ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return info.param.name; });

// The file is found without regard to letter case, LF alone ends lines as
// well, and comm type 0 is a local run.
TEST(Door32Start, FoundInAnyCaseWithLfLinesAndTypeZeroIsLocal) {
  SocketHost host;
  host.ConnectScriptedCaller();
  host.Accept();
  host.run.folders.WriteFile(host.run.folders.node() / "door32.sys",
                             Door32Text(0, 0, 1, 45, "\n"));
  host.StartDoor("DOOR32.SYS");
  std::string shown = host.run.console.ReadThrough(host.layout.quitText);
  ASSERT_NE(shown.find(host.layout.quitText), std::string::npos)
      << "no menu on the console: " << shown;
  host.run.console.Type("\r");
  std::optional<Ending> ending = host.End(kQuitPatience);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->Describe(), "exit code 0");
  host.caller->ReadSome(50);
  EXPECT_TRUE(host.caller->data().empty()) << "a local run sent to the socket";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {
// A lone Escape from a socket caller ends the browse.
TEST_F(SocketDoor, ALoneEscapeEndsTheBrowse) {
  host.caller->Type("\x1b[C\r");
  ASSERT_EQ(host.WaitToSee(BrowseBar(host.layout, Placeholders(), 1)), "");
  host.caller->Type("\x1b");
  EXPECT_EQ(host.WaitToSee(MenuScreen(host.layout, Placeholders(), kQuitItem)),
            "");
}
}  // namespace
}  // namespace e2e
