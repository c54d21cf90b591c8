#include "platform/key_decoder.h"

#include <string>

#include "platform/pc_keys.h"

namespace platform {

namespace {

// Longer than any key's sequence; a longer run is no key.
constexpr std::size_t kLongestSequence = 32;

struct Sequence {
  std::string_view bytes;
  std::uint8_t scanCode;
};

// Every key sequence the decoder knows. No entry is the beginning of
// another, so a sequence that equals an entry is complete.
constexpr Sequence kSequences[] = {
    // ANSI cursor keys (xterm, VTE, tmux and screen in normal cursor mode).
    {"\x1b[A", kScanUp},
    {"\x1b[B", kScanDown},
    {"\x1b[C", kScanRight},
    {"\x1b[D", kScanLeft},
    {"\x1b[H", kScanHome},
    {"\x1b[F", kScanEnd},
    // Application cursor mode (DECCKM set by a program before the door).
    {"\x1bOA", kScanUp},
    {"\x1bOB", kScanDown},
    {"\x1bOC", kScanRight},
    {"\x1bOD", kScanLeft},
    {"\x1bOH", kScanHome},
    {"\x1bOF", kScanEnd},
    // VT220 editing keypad, ESC [ n ~ (1 and 4 on the VT220 and the Linux
    // console, 7 and 8 on rxvt).
    {"\x1b[1~", kScanHome},
    {"\x1b[7~", kScanHome},
    {"\x1b[2~", kScanInsert},
    {"\x1b[3~", kScanDelete},
    {"\x1b[4~", kScanEnd},
    {"\x1b[8~", kScanEnd},
    {"\x1b[5~", kScanPageUp},
    {"\x1b[6~", kScanPageDown},
    // VT220 function keys, ESC [ n ~ (11 to 15 for F1 to F5 on rxvt and
    // older xterms; the gaps at 16 and 22 are the VT220's).
    {"\x1b[11~", kScanF1},
    {"\x1b[12~", kScanF2},
    {"\x1b[13~", kScanF3},
    {"\x1b[14~", kScanF4},
    {"\x1b[15~", kScanF5},
    {"\x1b[17~", kScanF6},
    {"\x1b[18~", kScanF7},
    {"\x1b[19~", kScanF8},
    {"\x1b[20~", kScanF9},
    {"\x1b[21~", kScanF10},
    {"\x1b[23~", kScanF11},
    {"\x1b[24~", kScanF12},
    // VT100 PF1 to PF4, which xterm and VTE send for F1 to F4.
    {"\x1bOP", kScanF1},
    {"\x1bOQ", kScanF2},
    {"\x1bOR", kScanF3},
    {"\x1bOS", kScanF4},
    // The Linux console's F1 to F5.
    {"\x1b[[A", kScanF1},
    {"\x1b[[B", kScanF2},
    {"\x1b[[C", kScanF3},
    {"\x1b[[D", kScanF4},
    {"\x1b[[E", kScanF5},
};

std::optional<std::uint8_t> Lookup(std::string_view sequence) {
  for (const Sequence& row : kSequences)
    if (row.bytes == sequence) return row.scanCode;
  return std::nullopt;
}

// The byte classes of an ECMA-48 control sequence.
bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";
constexpr std::string_view kLinuxFunctionKey = "\x1b[[";

}  // namespace

std::optional<std::uint8_t> ScanCodeForSequence(std::string_view sequence) {
  if (auto known = Lookup(sequence)) return known;
  if (sequence.size() < 4) return std::nullopt;
  char final = sequence.back();
  std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  // Modified keys: xterm puts the modifier after a semicolon, ESC [ 1 ; 5 C
  // for Ctrl-Right and ESC [ 3 ; 2 ~ for Shift-Delete; it sends the
  // modified F1 to F4 as ESC [ 1 ; 2 P although the plain ones are SS3.
  if (sequence.starts_with(kCsi) && !sequence.starts_with(kLinuxFunctionKey)) {
    std::size_t semicolon = parameters.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::string_view key = parameters.substr(0, semicolon);
    if (final == '~') return Lookup(std::string(kCsi) + std::string(key) + '~');
    if (!key.empty() && key != "1") return std::nullopt;
    if (auto plain = Lookup(std::string(kCsi) + final)) return plain;
    return Lookup(std::string(kSs3) + final);
  }
  // Older xterms and Konsole: the modifier alone after SS3, ESC O 5 C.
  if (sequence.starts_with(kSs3))
    return Lookup(std::string(kSs3) + final);
  return std::nullopt;
}

KeyDecoder::KeyDecoder(std::optional<std::uint8_t> eraseChar)
    : eraseChar_(eraseChar) {}

void KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t count,
                      std::int64_t nowMs) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::optional<std::uint8_t> byte = utf8_.Feed(bytes[i], nowMs))
      Decode(*byte);
    if (!pending_.empty()) pendingSince_ = nowMs;
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
       nowMs);
}

void KeyDecoder::Advance(std::int64_t nowMs) {
  utf8_.Advance(nowMs);
  if (!pending_.empty() && nowMs >= pendingSince_ + kEscapeGraceMs)
    DeliverAsTyped();
}

void KeyDecoder::Finish() {
  utf8_.Finish();
  if (!pending_.empty()) DeliverAsTyped();
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  std::optional<std::int64_t> character = utf8_.Deadline();
  if (pending_.empty()) return character;
  std::int64_t sequence = pendingSince_ + kEscapeGraceMs;
  return character && *character < sequence ? *character : sequence;
}

bool KeyDecoder::BreakWaiting() const {
  return !ready_.empty() && ready_.front().startsKey &&
         ready_.front().byte == kCtrlC;
}

std::uint8_t KeyDecoder::Take() {
  if (ready_.empty()) return 0;
  std::uint8_t byte = ready_.front().byte;
  ready_.pop_front();
  return byte;
}

KeyDecoder::Match KeyDecoder::Classify() const {
  const std::string& p = pending_;
  std::size_t n = p.size();
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  if (n == 1) return Match::kIncomplete;
  if (n > kLongestSequence) return Match::kBroken;
  std::size_t i = 2;
  if (p[1] == '[') {
    if (n == 2) return Match::kIncomplete;
    if (p[2] == '[') {  // the Linux console: exactly one final byte
      if (n == 3) return Match::kIncomplete;
      return n == 4 && IsFinal(at(3)) ? Match::kComplete : Match::kBroken;
    }
    while (i < n && IsParameter(at(i))) ++i;
    while (i < n && IsIntermediate(at(i))) ++i;
  } else if (p[1] == 'O') {
    while (i < n && IsParameter(at(i))) ++i;
  } else {
    return Match::kBroken;  // ESC and a byte that starts no sequence
  }
  if (i == n) return Match::kIncomplete;
  return i == n - 1 && IsFinal(at(i)) ? Match::kComplete : Match::kBroken;
}

void KeyDecoder::Decode(std::uint8_t byte) {
  if (pending_.empty()) {
    DecodePlain(byte);
    return;
  }
  pending_ += static_cast<char>(byte);
  switch (Classify()) {
    case Match::kIncomplete:
      return;
    case Match::kComplete:
      Complete();
      return;
    case Match::kBroken:
      // The sequence so far comes out as typed; the byte that broke it
      // begins afresh (it may be an Escape of its own).
      pending_.pop_back();
      DeliverAsTyped();
      Decode(byte);
      return;
  }
}

void KeyDecoder::DecodePlain(std::uint8_t byte) {
  if (lineEnds_.Swallows(byte)) return;
  if (byte == kEscapeKey) {
    pending_.assign(1, static_cast<char>(kEscapeKey));
  } else if (byte == LineEndFolder::kCarriageReturn) {
    // Enter stays Enter even on a terminal whose erase character is CR.
    Key(byte);
  } else if (byte == kTerminalBackspace || (eraseChar_ && byte == *eraseChar_)) {
    Key(kBackspaceKey);
  } else if (byte == LineEndFolder::kNul) {
    ExtendedKey(kScanCtrlAt);
  } else {
    Key(byte);
  }
}

void KeyDecoder::Complete() {
  std::optional<std::uint8_t> scanCode = ScanCodeForSequence(pending_);
  pending_.clear();
  ExtendedKey(scanCode.value_or(kScanUnknown));
}

void KeyDecoder::DeliverAsTyped() {
  std::string rest = pending_.substr(1);
  pending_.clear();
  Key(kEscapeKey);
  // The rest holds no Escape and no CR: either would have broken the
  // sequence before it was added.
  for (char c : rest) DecodePlain(static_cast<std::uint8_t>(c));
}

void KeyDecoder::Key(std::uint8_t byte) {
  ready_.push_back(ReadyByte{byte, true});
}

void KeyDecoder::ExtendedKey(std::uint8_t scanCode) {
  ready_.push_back(ReadyByte{kExtendedKey, true});
  ready_.push_back(ReadyByte{scanCode, false});
}

}  // namespace platform
