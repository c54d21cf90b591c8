// Telnet on the caller's socket, byte for byte: what the door sends as it
// goes on the wire, what the client sends as the door reads it, and what
// the codec answers to the client's requests.
#include "platform/telnet_codec.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/deflate.h"
#include "testkit/sanitizer.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Telnet's bytes, named so that the rows read as the wire does.
const std::string IAC = "\xff"s;
const std::string SE = "\xf0"s;
const std::string NOP = "\xf1"s;
const std::string GA = "\xf9"s;
const std::string AYT = "\xf6"s;
const std::string IP = "\xf4"s;
const std::string SB = "\xfa"s;
const std::string WILL = "\xfb"s;
const std::string WONT = "\xfc"s;
const std::string DO = "\xfd"s;
const std::string DONT = "\xfe"s;
const std::string BINARY = "\x00"s;
const std::string ECHO = "\x01"s;
const std::string SGA = "\x03"s;
const std::string TTYPE = "\x18"s;
const std::string NAWS = "\x1f"s;
const std::string LINEMODE = "\x22"s;
const std::string MCCP2 = "\x56"s;
const std::string kWindowSize =
    IAC + SB + NAWS + "\x00\x50\x00\x18"s + IAC + SE;

TelnetCodec::Bytes BytesOf(const std::string& text) {
  return TelnetCodec::Bytes(text.begin(), text.end());
}
std::string TextOf(const TelnetCodec::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What the client's reads give, each read fed to the codec as one piece.
struct Decoded {
  std::string data;
  std::string answers;
};
Decoded DecodeReads(TelnetCodec& codec, const std::vector<std::string>& reads) {
  TelnetCodec::Bytes data, answers;
  for (const std::string& read : reads) {
    TelnetCodec::Bytes bytes = BytesOf(read);
    codec.Decode(bytes.data(), bytes.size(), data, answers);
  }
  return {TextOf(data), TextOf(answers)};
}

struct EncodeCase {
  const char* name;
  std::string door;
  std::string wire;
};

TEST(TelnetCodec, EveryFFTheDoorSendsGoesOutDoubled) {
  std::string allBytes;
  std::string allBytesOnWire;
  for (int byte = 0; byte < 256; ++byte) {
    allBytes += static_cast<char>(byte);
    allBytesOnWire += static_cast<char>(byte);
    if (byte == 0xff) allBytesOnWire += '\xff';
  }
  const std::vector<EncodeCase> cases = {
      {"nothing", "", ""},
      {"text", "Hello", "Hello"},
      {"one FFh", IAC, IAC + IAC},
      {"two FFh together", "a" + IAC + IAC + "b", "a" + IAC + IAC + IAC + IAC + "b"},
      {"line ends and NUL unchanged (binary mode)", "\r\n\r\x00\n"s,
       "\r\n\r\x00\n"s},
      {"every byte", allBytes, allBytesOnWire},
  };
  for (const EncodeCase& c : cases) {
    TelnetCodec codec;
    TelnetCodec::Bytes wire;
    TelnetCodec::Bytes door = BytesOf(c.door);
    codec.Encode(door.data(), door.size(), wire);
    EXPECT_EQ(TextOf(wire), c.wire) << c.name;
  }
}

// A transmit buffer takes as much of a run as fits; a doubled FFh is
// never split between two buffers.
TEST(TelnetCodec, EncodingUpToABoundTakesWholeCharacters) {
  struct Case {
    const char* name;
    std::string held;
    std::string door;
    std::size_t most;
    std::string wire;   // what the buffer holds after
    std::size_t taken;  // bytes of the door's taken
  };
  const std::vector<Case> cases = {
      {"all fits", "", "ab" + IAC + "c", 10, "ab" + IAC + IAC + "c", 4},
      {"cut in a run", "xy", "abcdef", 5, "xyabc", 3},
      {"no room for the doubled FFh", "", "ab" + IAC, 3, "ab", 2},
      {"the doubled FFh just fits", "", "ab" + IAC + "c", 4,
       "ab" + IAC + IAC, 3},
      {"full already", "full", "ab", 4, "full", 0},
  };
  for (const Case& c : cases) {
    TelnetCodec::Bytes wire = BytesOf(c.held);
    const TelnetCodec::Bytes door = BytesOf(c.door);
    EXPECT_EQ(TelnetCodec::EncodeUpTo(door.data(), door.size(), wire, c.most),
              c.taken)
        << c.name;
    EXPECT_EQ(TextOf(wire), c.wire) << c.name;
  }
}

TEST(TelnetCodec, EncodingAppendsToWhatTheBufferHolds) {
  TelnetCodec codec;
  TelnetCodec::Bytes wire = BytesOf("held");
  for (char c : "a\xff"s) {
    const std::uint8_t byte = static_cast<std::uint8_t>(c);
    codec.Encode(&byte, 1, wire);
  }
  EXPECT_EQ(TextOf(wire), "helda" + IAC + IAC);
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;
  std::string data;
  std::string answers = "";
};

TEST(TelnetCodec, OnlyWhatTheCallerTypedReachesTheDoor) {
  const std::vector<DecodeCase> cases = {
      {"text", {"list"}, "list"},
      {"line ends are the line's to fold", {"a\r\x00" "b\r\nc"s},
       "a\r\x00" "b\r\nc"s},
      {"IAC IAC is one FFh", {"a" + IAC + IAC + "b"}, "a\xff" "b"},
      {"IAC IAC split across reads", {"a" + IAC, IAC + "b"}, "a\xff" "b"},
      {"commands in the middle of typed text",
       {"li" + IAC + NOP + "s" + IAC + AYT + IAC + GA + "t" + IAC + IP},
       "list"},
      {"a command split across reads", {"a" + IAC, NOP + "b"}, "ab"},
      {"a window size in the middle of typed text",
       {"ab" + kWindowSize + "cd"}, "abcd"},
      {"a terminal type holding IAC IAC",
       {"a" + IAC + SB + TTYPE + "\x00xt"s + IAC + IAC + "rm" + IAC + SE +
        "b"},
       "ab"},
      {"a subnegotiation split across reads",
       {"ab" + IAC, SB + NAWS + "\x00"s, "\x50\x00\x18"s + IAC, SE + "cd"},
       "abcd"},
      {"a subnegotiation cut short by another command, as libtelnet ends it",
       {IAC + SB + TTYPE + "\x00xterm"s + IAC + NOP + "cd"}, "cd"},
      {"a refused request in the middle of typed text",
       {"a" + IAC + DO + TTYPE + "b"}, "ab", IAC + WONT + TTYPE},
  };
  for (const DecodeCase& c : cases) {
    TelnetCodec codec;
    Decoded got = DecodeReads(codec, c.reads);
    EXPECT_EQ(got.data, c.data) << c.name;
    EXPECT_EQ(got.answers, c.answers) << c.name;
  }
}

// The answers follow the table the host set the session up with: binary
// both ways, echo and suppress-go-ahead from the door's side only.
TEST(TelnetCodec, AClientsRequestIsAnsweredAsTheHostAgreed) {
  const std::vector<DecodeCase> cases = {
      {"do binary", {IAC + DO + BINARY}, "", IAC + WILL + BINARY},
      {"will binary", {IAC + WILL + BINARY}, "", IAC + DO + BINARY},
      {"do echo", {IAC + DO + ECHO}, "", IAC + WILL + ECHO},
      {"will echo (the caller's side)", {IAC + WILL + ECHO}, "",
       IAC + DONT + ECHO},
      {"do suppress-go-ahead", {IAC + DO + SGA}, "", IAC + WILL + SGA},
      {"will suppress-go-ahead (the caller's side)", {IAC + WILL + SGA}, "",
       IAC + DONT + SGA},
      {"do terminal type", {IAC + DO + TTYPE}, "", IAC + WONT + TTYPE},
      {"will terminal type", {IAC + WILL + TTYPE}, "", IAC + DONT + TTYPE},
      {"will window size", {IAC + WILL + NAWS}, "", IAC + DONT + NAWS},
      {"do linemode", {IAC + DO + LINEMODE}, "", IAC + WONT + LINEMODE},
      {"an option nobody knows", {IAC + DO + "\xc8"s}, "",
       IAC + WONT + "\xc8"s},
      {"dont for what was never on", {IAC + DONT + ECHO}, ""},
      {"wont for what was never on", {IAC + WONT + BINARY}, ""},
      // A client that asks again what the host agreed: confirmed once, and
      // the second request neither answers nor undoes it.
      {"a repeated do binary", {IAC + DO + BINARY, IAC + DO + BINARY}, "",
       IAC + WILL + BINARY},
      {"a repeated will binary", {IAC + WILL + BINARY + IAC + WILL + BINARY},
       "", IAC + DO + BINARY},
      {"the host's session asked twice, with typed text between",
       {IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO +
            BINARY,
        "x",
        IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO +
            BINARY + "y"},
       "xy",
       IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL +
           BINARY},
      {"the client turns echo off and on again",
       {IAC + DO + ECHO, IAC + DONT + ECHO, IAC + DO + ECHO}, "",
       IAC + WILL + ECHO + IAC + WONT + ECHO + IAC + WILL + ECHO},
  };
  for (const DecodeCase& c : cases) {
    TelnetCodec codec;
    Decoded got = DecodeReads(codec, c.reads);
    EXPECT_EQ(got.data, c.data) << c.name;
    EXPECT_EQ(got.answers, c.answers) << c.name;
  }
}

// libtelnet holds at most 16 KiB of one subnegotiation; past that it gives
// up and reads on as data, so without the codec the rest of a long one
// would arrive as typed keys.
constexpr std::size_t kLongRun = 4 << 20;
constexpr std::size_t kReadSize = 4096;

// AddressSanitizer keeps its own heap, which mallinfo2 does not see.
constexpr bool kMallinfoCountsTheHeap = !testkit::kAddressSanitizer;

TEST(TelnetCodec, ASubnegotiationThatNeverEndsIsNeverTyped) {
  const std::vector<DecodeCase> ends = {
      {"ended by IAC SE", {IAC + SE + "typed"}, "typed"},
      {"ended by another command", {IAC + NOP + "typed"}, "typed"},
      {"ended by IAC SE split across reads", {IAC, SE + "typed"}, "typed"},
      {"escaped FFh inside, then its end",
       {"ab" + IAC + IAC + "cd" + IAC + SE + "typed"}, "typed"},
      {"then a request and a window size",
       {IAC + SE + "a" + IAC + DO + ECHO + kWindowSize + "b"}, "ab",
       IAC + WILL + ECHO},
      // Requests that libtelnet answers with no event of its own: one it
      // refuses, and one that changes nothing, so it is not answered.
      {"ended by a refused request", {IAC + DO + TTYPE + "typed"}, "typed",
       IAC + WONT + TTYPE},
      {"ended by a request that changes nothing",
       {IAC + DONT + ECHO + "typed"}, "typed"},
      {"ended by a refused request split across reads",
       {IAC, DO, TTYPE + "typed"}, "typed", IAC + WONT + TTYPE},
      {"never ended", {"more of it"}, ""},
  };
  const std::string filler(kReadSize, 'x');
  if (!kMallinfoCountsTheHeap)
    RecordProperty("memory_check",
                   "skipped: mallinfo2 sees no heap under AddressSanitizer");
  for (const DecodeCase& c : ends) {
    TelnetCodec codec;
    TelnetCodec::Bytes data, answers;
    const TelnetCodec::Bytes start = BytesOf("ok" + IAC + SB + TTYPE);
    codec.Decode(start.data(), start.size(), data, answers);
    const TelnetCodec::Bytes chunk = BytesOf(filler);
    const std::size_t heldBefore = mallinfo2().uordblks;
    for (std::size_t fed = 0; fed < kLongRun; fed += chunk.size())
      codec.Decode(chunk.data(), chunk.size(), data, answers);
    // Bounded by libtelnet's buffer, not by how much the client sent.
    if (kMallinfoCountsTheHeap) {
      EXPECT_LT(mallinfo2().uordblks, heldBefore + (64u << 10)) << c.name;
    }
    EXPECT_EQ(TextOf(data), "ok") << c.name;
    EXPECT_EQ(TextOf(answers), "") << c.name;
    Decoded after = DecodeReads(codec, c.reads);
    EXPECT_EQ(after.data, c.data) << c.name;
    EXPECT_EQ(after.answers, c.answers) << c.name;
  }
}

TEST(TelnetCodec, AFloodOfCommandsLeavesTheTypedTextWhole) {
  TelnetCodec codec;
  std::string flood;
  std::string typed;
  for (int i = 0; i < 20000; ++i) {
    flood += IAC + NOP + kWindowSize + IAC + DO + BINARY;
    if (i % 100 == 0) {
      flood += static_cast<char>('a' + i / 100 % 26);
      typed += static_cast<char>('a' + i / 100 % 26);
    }
  }
  std::vector<std::string> reads;
  for (std::size_t at = 0; at < flood.size(); at += 1000)
    reads.push_back(flood.substr(at, 1000));
  Decoded got = DecodeReads(codec, reads);
  EXPECT_EQ(got.data, typed);
  EXPECT_EQ(got.answers, IAC + WILL + BINARY);
}

// MCCP2 is the server's compression, and the door refuses it. A client
// that announces it anyway changes nothing: what follows is read as plain
// telnet, and what the door sends stays plain.
TEST(TelnetCodec, AClientsCompressionMarkerIsNotObeyed) {
  TelnetCodec codec;
  Decoded got = DecodeReads(
      codec, {"a" + IAC + SB + MCCP2 + IAC + SE, "plain", IAC + DO + ECHO + "ok"});
  EXPECT_EQ(got.data, "aplainok");
  EXPECT_EQ(got.answers, IAC + WILL + ECHO);
  TelnetCodec::Bytes wire;
  const TelnetCodec::Bytes door = BytesOf("x" + IAC);
  codec.Encode(door.data(), door.size(), wire);
  EXPECT_EQ(TextOf(wire), "x" + IAC + IAC);
}

// A subnegotiation of an option the door refused, however it ends, leaves
// the reading as it was: what follows reads exactly as it would without
// it. libtelnet reads some of these itself (terminal type, environment,
// MSSP, ZMP) and would inflate what follows a compression marker; the
// bytes behind here are a real zlib stream of cursor keys, read as the
// plain bytes they are, then keys, a request already answered (not
// answered again) and a new one.
struct SubnegotiationCase {
  const char* name;
  std::string subnegotiation;
  // What the subnegotiation reads as besides itself: the command that
  // cut it short.
  std::string alsoReadAs = "";
};

TEST(TelnetCodec, ASubnegotiationOfARefusedOptionLeavesTheReadingAsItWas) {
  const std::string ZMP = "\x5d"s;
  const std::string MSSP = "\x46"s;
  const std::string ENVIRON = "\x24"s;
  const std::string NEW_ENVIRON = "\x27"s;
  const std::string MCCP1 = "\x55"s;
  const std::string kDeflatedKeys =
      testkit::DeflatedAsMccp2("xxxx\x1b[C\x1b[C\r");
  const std::string before = "a" + IAC + DO + BINARY;
  const std::string after =
      kDeflatedKeys + "\x1b[D" + IAC + DO + BINARY + IAC + DO + SGA + "b";
  const std::vector<SubnegotiationCase> cases = {
      {"a compression marker", IAC + SB + MCCP2 + IAC + SE},
      {"a compression marker holding bytes", IAC + SB + MCCP2 + "\x01" + IAC +
                                                 IAC + "x" + IAC + SE},
      {"a compression marker cut short by a command",
       IAC + SB + MCCP2 + IAC + NOP, IAC + NOP},
      {"a compression marker cut short by a request",
       IAC + SB + MCCP2 + IAC + DO + ECHO, IAC + DO + ECHO},
      {"a compression marker cut short by a window size",
       IAC + SB + MCCP2 + kWindowSize, kWindowSize},
      {"two compression markers", IAC + SB + MCCP2 + IAC + SE + IAC + SB +
                                      MCCP2 + IAC + SE},
      {"the old compression's marker", IAC + SB + MCCP1 + WILL + SE + IAC + SE},
      {"a terminal type", IAC + SB + TTYPE + "\x00xterm"s + IAC + SE},
      {"a terminal type asked for", IAC + SB + TTYPE + "\x01"s + IAC + SE},
      {"a terminal type of nothing", IAC + SB + TTYPE + IAC + SE},
      {"an environment",
       IAC + SB + NEW_ENVIRON + "\x00\x00USER\x01" "ada\x03X\x01y"s + IAC + SE},
      {"an environment asked for", IAC + SB + NEW_ENVIRON + "\x01"s + IAC + SE},
      // An environment that libtelnet reads whole, cut short by a command:
      // the command is one, and nothing after it reads otherwise.
      {"an environment cut short by a command",
       IAC + SB + NEW_ENVIRON + "\x00"s + IAC + NOP, IAC + NOP},
      {"an environment with a variable cut short by a request",
       IAC + SB + ENVIRON + "\x00\x00USER\x01" "ada"s + IAC + DO + ECHO,
       IAC + DO + ECHO},
      {"an environment asked for, cut short by a window size",
       IAC + SB + NEW_ENVIRON + "\x01"s + kWindowSize, kWindowSize},
      {"a malformed environment", IAC + SB + ENVIRON + "\x07zz"s + IAC + SE},
      {"an environment ending in its escape",
       IAC + SB + ENVIRON + "\x00\x00" "A\x02"s + IAC + SE},
      {"MSSP", IAC + SB + MSSP + "\x01NAME\x02Other"s + IAC + SE},
      {"a malformed MSSP", IAC + SB + MSSP + "\x09"s + IAC + SE},
      {"ZMP", IAC + SB + ZMP + "zmp.ping\x00"s + IAC + SE},
      {"an unended ZMP", IAC + SB + ZMP + "zmp.ping"s + IAC + SE},
      {"a window size", kWindowSize},
      {"an option nobody knows", IAC + SB + "\xc8zz"s + IAC + SE},
  };
  for (const SubnegotiationCase& c : cases) {
    TelnetCodec reference;
    const Decoded want =
        DecodeReads(reference, {before + c.alsoReadAs + after});
    const std::string all = before + c.subnegotiation + after;
    std::vector<std::string> oneByOne;
    for (char byte : all) oneByOne.push_back(std::string(1, byte));
    const std::vector<std::pair<const char*, std::vector<std::string>>>
        readings = {
            {"in one read", {all}},
            {"the rest in a read of its own",
             {before + c.subnegotiation, after}},
            {"byte by byte", oneByOne},
        };
    for (const auto& [reading, reads] : readings) {
      TelnetCodec codec;
      const Decoded got = DecodeReads(codec, reads);
      EXPECT_EQ(got.data, want.data) << c.name << ", " << reading;
      EXPECT_EQ(got.answers, want.answers) << c.name << ", " << reading;
    }
  }
}

}  // namespace
}  // namespace platform
