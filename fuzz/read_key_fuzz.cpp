// ReadKey over bytes that arrive from both sides at scripted moments.
//
// The input: one byte whose bit 0 makes the run remote (set) or local, then
// arrivals. An arrival's first byte: bit 7 the caller's line (set) or the
// local keyboard, the low six bits the moments (in retraces) since the
// previous arrival; without bit 6 the next byte, modulo 8, says how many
// bytes arrive then. With bit 6 it is an event instead: on the line the
// carrier drops; at the keyboard Ctrl-C (an even delay) or the end of
// local input (an odd one).
//
// Keys are read until the script is over or the run ends. Every byte that
// each ReadKey takes is recorded with its side, and the key it returns must
// be the one those bytes make: a byte as it came, an escape "[" key or a
// scan code through their tables, a lone Escape or 0, or the byte behind a
// dropped Escape. A key takes one to three bytes; the second and the third
// byte of a caller's escape sequence come from the line; the first byte
// comes from the line only while the keyboard has nothing; no byte is taken
// from a line that has lost its carrier; only a remote run waits, and only
// 25 retraces for each byte after an Escape. A run ends only with exit
// code 255 after a scripted Ctrl-C, or 0 with the carrier-lost message
// after a scripted drop or end of local input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/keys.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Outcome;
using fuzzsupport::Printable;

constexpr std::uint8_t kEscape = 27;
constexpr int kMostKeys = 200;
const std::string kCarrierLost = "\x1b[0m\x1b[2J\xFE CARRIER LOST!\a\r\n";

struct Taken {
  bool remote;
  std::uint8_t byte;
};

// What one ReadKey took, and the state of the run it needs to judge it.
struct Record {
  platform::FakePlatform* fake = nullptr;
  platform::Keyboard* keyboard = nullptr;
  std::vector<Taken> taken;
  bool remoteRun = false;
};

class RecordingKeyboard : public platform::Keyboard {
 public:
  RecordingKeyboard(platform::Keyboard& inner, Record& record)
      : inner_(inner), record_(record) {}
  State Poll() override { return inner_.Poll(); }
  std::uint8_t ReadChar() override {
    std::uint8_t byte = inner_.ReadChar();
    record_.taken.push_back(Taken{false, byte});
    return byte;
  }

 private:
  platform::Keyboard& inner_;
  Record& record_;
};

class RecordingSerial : public platform::SerialPortOver {
 public:
  RecordingSerial(platform::SerialPort& inner, Record& record)
      : SerialPortOver(inner), record_(record) {}
  std::uint8_t Receive(std::uint16_t port) override {
    if (record_.remoteRun) {
      FUZZ_CHECK(record_.fake->carrier(),
                 "a byte was taken from a line without carrier");
      if (record_.taken.empty()) {
        platform::Keyboard::State local = record_.keyboard->Poll();
        FUZZ_CHECK(local == platform::Keyboard::State::kNothing ||
                       local == platform::Keyboard::State::kClosed,
                   "the caller's byte was taken while a local key waited");
      }
    }
    std::uint8_t byte = inner_.Receive(port);
    record_.taken.push_back(Taken{true, byte});
    return byte;
  }

 private:
  Record& record_;
};

std::string Describe(const std::vector<Taken>& taken) {
  std::string text;
  for (const Taken& t : taken) {
    text += t.remote ? " line:" : " local:";
    text += std::to_string(t.byte);
  }
  return text;
}

// The key the bytes taken make, or an explanation of why they make none.
bool KeyOfBytes(const std::vector<Taken>& t, bool remoteRun,
                std::uint8_t* key, std::string* why) {
  if (t.empty() || t.size() > 3) {
    *why = "a key takes one to three bytes";
    return false;
  }
  if (!remoteRun && t[0].remote) {
    *why = "a local run took its first byte from the line";
    return false;
  }
  std::uint8_t first = t[0].byte;
  if (remoteRun && first == kEscape) {
    if (t.size() == 1) {
      *key = kEscape;
      return true;
    }
    if (!t[1].remote) {
      *why = "the byte after an Escape came from the keyboard";
      return false;
    }
    std::uint8_t second = t[1].byte;
    if (t.size() == 2) {
      *key = second;
      return true;
    }
    if (second == '[') {
      if (!t[2].remote) {
        *why = "the byte after escape [ came from the keyboard";
        return false;
      }
      *key = doorkit::TranslateEscapeKey(t[2].byte);
      return true;
    }
    if (second == 0) {
      *key = doorkit::TranslateScanCode(t[2].byte);
      return true;
    }
    *why = "a third byte was taken after an Escape and neither [ nor 0";
    return false;
  }
  if (first == 0) {
    *key = t.size() == 1 ? 0 : doorkit::TranslateScanCode(t[1].byte);
    if (t.size() <= 2) return true;
    *why = "a 0 took more than its scan code";
    return false;
  }
  if (t.size() != 1) {
    *why = "a plain byte took more bytes with it";
    return false;
  }
  *key = first;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzzsupport::ScratchFolder folder("keys");
  fuzzsupport::InputReader input(data, size);
  bool remoteRun = (input.Byte() & 1) != 0;

  platform::FakePlatform fake(folder.path());
  bool breakScripted = false;
  bool endScripted = false;  // a carrier drop or the end of local input
  std::uint64_t at = 0;
  while (!input.empty()) {
    std::uint8_t arrival = input.Byte();
    bool fromLine = (arrival & 0x80) != 0;
    at += arrival & 0x3F;
    if (arrival & 0x40) {
      if (fromLine) {
        fake.DropCarrierAt(at);
        endScripted = endScripted || remoteRun;
      } else if ((arrival & 1) == 0) {
        fake.LocalBreak(at);
        breakScripted = true;
      } else {
        fake.LocalEnd(at);
        endScripted = endScripted || !remoteRun;
      }
      continue;
    }
    std::string bytes(input.Take(input.Byte() % 8));
    if (fromLine)
      fake.RemoteBytes(at, bytes);
    else
      fake.LocalKeys(at, bytes);
  }

  Record record;
  record.fake = &fake;
  record.keyboard = &fake.platform().keyboard;
  record.remoteRun = remoteRun;
  RecordingKeyboard keyboard(fake.platform().keyboard, record);
  RecordingSerial serial(fake.platform().serial, record);
  platform::Platform& os = fake.platform();
  platform::Platform watched{os.console, keyboard, serial,   os.idle,
                             os.retrace, os.clock, os.files, os.program};

  bool returned = false;
  int exitCode = -1;
  try {
    exitCode = doorkit::RunProgram(watched, [&](doorkit::Kit& kit) {
      kit.info.localMode = remoteRun ? 0 : 1;
      kit.info.portNumber = remoteRun ? 1 : 3;
      for (int i = 0; i < kMostKeys; ++i) {
        record.taken.clear();
        std::uint64_t retracesBefore = fake.retraces();
        std::uint8_t key = doorkit::ReadKey(kit);
        std::uint64_t waited = fake.retraces() - retracesBefore;

        std::uint8_t want = 0;
        std::string why;
        FUZZ_CHECK(KeyOfBytes(record.taken, remoteRun, &want, &why),
                   why + ":" + Describe(record.taken));
        FUZZ_CHECK(key == want, "ReadKey gave " + std::to_string(key) +
                                    " for" + Describe(record.taken));
        bool escapeWait = remoteRun && record.taken[0].byte == kEscape;
        FUZZ_CHECK(waited == 0 ||
                       (escapeWait &&
                        (waited == doorkit::kEscapeWaitRetraces ||
                         waited == 2 * doorkit::kEscapeWaitRetraces)),
                   "ReadKey waited " + std::to_string(waited) +
                       " retraces for" + Describe(record.taken));
      }
      returned = true;
    });
  } catch (const platform::ScriptExhausted&) {
    FUZZ_CHECK(fake.console().empty(), "reading keys shows nothing");
    FUZZ_CHECK(fake.line().empty(), "reading keys sends nothing");
    return 0;
  }
  FUZZ_CHECK(fake.line().empty(), "reading keys sends nothing");
  if (returned) return 0;
  if (exitCode == doorkit::kExitBreak) {
    FUZZ_CHECK(breakScripted, "exit code 255 without a Ctrl-C");
    FUZZ_CHECK(fake.console().empty(), "a Ctrl-C ends the run without a word");
    return 0;
  }
  FUZZ_CHECK(exitCode == doorkit::kExitOk && endScripted,
             "the key reader ended the run with code " +
                 std::to_string(exitCode));
  FUZZ_CHECK(fake.console() == kCarrierLost,
             "a lost carrier or local console shows " +
                 Printable(fake.console()));
  return 0;
}
