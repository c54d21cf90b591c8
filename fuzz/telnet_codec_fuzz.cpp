// The telnet codec over any bytes a client may send, and any bytes the door
// sends between them.
//
// The input is steps. A step's first byte:
//   bit 7 clear: the client's next (low seven bits + 1) bytes arrive in one
//                read;
//   10xxxxxx:    the door sends the next (low six bits + 1) bytes;
//   11xxxxxx:    the client sends (low six bits + 1) times 512 copies of the
//                next byte in one read, so that a subnegotiation can outgrow
//                libtelnet's buffer.
// One codec is given each read whole, a second one the same bytes one at a
// time (a long run in pieces of 509 bytes). After every step both must
// agree, byte for byte, with the telnet written down here from the
// protocol, as the codec's header says it reads it:
//   - the data handed up is exactly what the caller typed: IAC IAC is one
//     0FFh, every other command, negotiation and subnegotiation is taken
//     out wherever it falls; a subnegotiation ends at IAC SE, or at IAC and
//     any other command, which is then read as one; past 16 KiB a
//     subnegotiation is dropped up to the next command;
//   - no compression is ever started: a client's IAC SB COMPRESS2 changes
//     nothing in how the bytes after it are read;
//   - the answers are exactly those of the option table: binary both ways,
//     echo and suppress-go-ahead on the door's side accepted, everything
//     else refused each time it is asked; a request to turn on what is on,
//     or off what is off, goes unanswered;
//   - what the door sends goes out with every 0FFh doubled and nothing else
//     changed, however the client's bytes left the codec.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/telnet_codec.h"

namespace {

using fuzzsupport::Printable;
using platform::TelnetCodec;

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kDont = 0xFE;
constexpr std::uint8_t kDo = 0xFD;
constexpr std::uint8_t kWont = 0xFC;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;

// The most bytes of one subnegotiation libtelnet holds.
constexpr std::size_t kSubnegotiationLimit = 16384;
// The long runs of one input, at most: enough for two overflows.
constexpr std::size_t kMostRunBytes = 40 * 1024;
// The second codec takes a long run in pieces of this many bytes.
constexpr std::size_t kRunPiece = 509;

// The telnet the door must see, byte by byte.
class CallerSide {
 public:
  void Read(std::uint8_t byte) {
    switch (state_) {
      case State::kData:
        if (byte == kIac)
          state_ = State::kIac;
        else
          Typed(byte);
        break;
      case State::kIac:
        if (byte == kIac) {
          Typed(kIac);
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kNegotiation:
        Negotiate(byte);
        state_ = State::kData;
        break;
      case State::kSubnegotiationOption:
        held_ = 0;
        state_ = State::kSubnegotiation;
        break;
      case State::kSubnegotiation:
        if (byte == kIac)
          state_ = State::kSubnegotiationIac;
        else
          Hold();
        break;
      case State::kSubnegotiationIac:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSubnegotiation;
          Hold();
        } else {
          // IAC and another command end the subnegotiation; the command
          // is read as one.
          Command(byte);
        }
        break;
    }
  }

  const std::string& data() const { return data_; }
  const std::string& answers() const { return answers_; }

 private:
  enum class State {
    kData,
    kIac,
    kNegotiation,
    kSubnegotiationOption,
    kSubnegotiation,
    kSubnegotiationIac,
  };

  void Typed(std::uint8_t byte) {
    if (!droppingOverlong_) data_ += static_cast<char>(byte);
  }

  // The byte after an IAC that is neither IAC nor, in a subnegotiation,
  // SE.
  void Command(std::uint8_t byte) {
    droppingOverlong_ = false;
    if (byte == kSb) {
      state_ = State::kSubnegotiationOption;
    } else if (byte == kWill || byte == kWont || byte == kDo ||
               byte == kDont) {
      negotiation_ = byte;
      state_ = State::kNegotiation;
    } else {
      state_ = State::kData;
    }
  }

  void Hold() {
    if (held_ < kSubnegotiationLimit) {
      ++held_;
      return;
    }
    // Past the limit the byte is lost and the rest, up to the next
    // command, is still the client's subnegotiation.
    droppingOverlong_ = true;
    state_ = State::kData;
  }

  void Answer(std::uint8_t verb, std::uint8_t option) {
    answers_ += static_cast<char>(kIac);
    answers_ += static_cast<char>(verb);
    answers_ += static_cast<char>(option);
  }

  static bool DoorSideAccepts(std::uint8_t option) {
    return option == kBinary || option == kEcho || option == kSuppressGoAhead;
  }
  static bool CallerSideAccepts(std::uint8_t option) {
    return option == kBinary;
  }

  void Negotiate(std::uint8_t option) {
    bool& door = doorSideOn_[option];
    bool& caller = callerSideOn_[option];
    switch (negotiation_) {
      case kDo:
        if (door) break;
        if (DoorSideAccepts(option)) {
          door = true;
          Answer(kWill, option);
        } else {
          Answer(kWont, option);
        }
        break;
      case kDont:
        if (!door) break;
        door = false;
        Answer(kWont, option);
        break;
      case kWill:
        if (caller) break;
        if (CallerSideAccepts(option)) {
          caller = true;
          Answer(kDo, option);
        } else {
          Answer(kDont, option);
        }
        break;
      case kWont:
        if (!caller) break;
        caller = false;
        Answer(kDont, option);
        break;
    }
  }

  State state_ = State::kData;
  std::uint8_t negotiation_ = 0;
  std::size_t held_ = 0;
  bool droppingOverlong_ = false;
  std::array<bool, 256> doorSideOn_{};
  std::array<bool, 256> callerSideOn_{};
  std::string data_;
  std::string answers_;
};

// Bytes for a report, a long run of one byte shown by its count.
std::string Summary(std::string_view bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t run = 1;
    while (at + run < bytes.size() && bytes[at + run] == bytes[at]) ++run;
    if (run >= 16) {
      text += "<" + std::to_string(run) + " x " +
              Printable(bytes.substr(at, 1)) + ">";
    } else {
      text += Printable(bytes.substr(at, run));
    }
    at += run;
  }
  return text;
}

std::string TextOf(const TelnetCodec::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A codec and everything it has handed up and answered so far.
struct CodecRun {
  TelnetCodec codec;
  TelnetCodec::Bytes data;
  TelnetCodec::Bytes answers;
  // How much of data and answers an earlier step found right.
  std::size_t dataChecked = 0;
  std::size_t answersChecked = 0;

  void Decode(std::string_view bytes) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    codec.Decode(first, bytes.size(), data, answers);
  }
  void DecodeInPieces(std::string_view bytes, std::size_t piece) {
    for (std::size_t i = 0; i < bytes.size(); i += piece)
      Decode(bytes.substr(i, piece));
  }
};

// The codec's answers, as the commands they are.
std::string Commands(const std::string& wire) {
  std::string text;
  std::size_t at = 0;
  for (; at + 3 <= wire.size() && static_cast<std::uint8_t>(wire[at]) == kIac;
       at += 3) {
    const auto verb = static_cast<std::uint8_t>(wire[at + 1]);
    text += verb == kWill   ? "WILL "
            : verb == kWont ? "WONT "
            : verb == kDo   ? "DO "
            : verb == kDont ? "DONT "
                            : "IAC " + std::to_string(verb) + " ";
    text += std::to_string(static_cast<std::uint8_t>(wire[at + 2])) + "; ";
  }
  if (at < wire.size()) text += "then " + Printable(wire.substr(at));
  return text.empty() ? "nothing" : text;
}

// Whether bytes equal text from `from` on, the part before it being known
// to be equal; `from` moves to the end when they are.
bool SameFrom(const TelnetCodec::Bytes& bytes, const std::string& text,
              std::size_t& from) {
  if (bytes.size() != text.size() ||
      !std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(from),
                  [](std::uint8_t a, char b) {
                    return a == static_cast<std::uint8_t>(b);
                  }))
    return false;
  from = bytes.size();
  return true;
}

void CheckAgrees(CodecRun& run, const CallerSide& want, const char* how,
                 const std::string& sent) {
  FUZZ_CHECK(SameFrom(run.data, want.data(), run.dataChecked),
             std::string("read ") + how + ", the door was handed " +
                 Summary(TextOf(run.data)) + " where the caller typed " +
                 Summary(want.data()) + "\nthe client sent " +
                 Summary(sent));
  FUZZ_CHECK(SameFrom(run.answers, want.answers(), run.answersChecked),
             std::string("read ") + how + ", the codec answered " +
                 Commands(TextOf(run.answers)) +
                 " where the option table answers " +
                 Commands(want.answers()) + "\nthe client sent " +
                 Summary(sent));
}

void CheckSends(CodecRun& run, std::string_view door, const char* how) {
  std::string doubled;
  for (char c : door) {
    doubled += c;
    if (static_cast<std::uint8_t>(c) == kIac) doubled += c;
  }
  TelnetCodec::Bytes wire;
  const auto* first = reinterpret_cast<const std::uint8_t*>(door.data());
  run.codec.Encode(first, door.size(), wire);
  FUZZ_CHECK(TextOf(wire) == doubled,
             std::string("after the client's bytes read ") + how +
                 ", the door's " + Printable(door) + " went out as " +
                 Printable(TextOf(wire)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  CodecRun whole;
  CodecRun single;
  CallerSide want;
  std::string sent;  // every byte from the client so far, for the reports
  std::size_t runBytes = 0;

  while (!input.empty()) {
    const std::uint8_t step = input.Byte();
    if ((step & 0x80) == 0 || (step & 0xC0) == 0xC0) {
      std::string bytes;
      if ((step & 0x80) == 0) {
        bytes = std::string(input.Take((step & 0x7F) + 1u));
      } else {
        const std::size_t count = ((step & 0x3Fu) + 1) * 512;
        const char byte = static_cast<char>(input.Byte());
        if (runBytes + count > kMostRunBytes) continue;
        runBytes += count;
        bytes.assign(count, byte);
      }
      whole.Decode(bytes);
      single.DecodeInPieces(bytes, (step & 0x80) == 0 ? 1 : kRunPiece);
      for (char c : bytes) want.Read(static_cast<std::uint8_t>(c));
      sent += bytes;
      CheckAgrees(whole, want, "whole", sent);
      CheckAgrees(single, want, "in pieces", sent);
    } else {
      const std::string_view door = input.Take((step & 0x3Fu) + 1);
      CheckSends(whole, door, "whole");
      CheckSends(single, door, "in pieces");
    }
  }
  return 0;
}
