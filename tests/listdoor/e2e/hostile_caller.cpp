/*
 * Floods a running door with random key bytes over a pseudo-terminal and checks its two screens
 * and its list file afterwards. FloodMaker builds a flood from whole tokens that an Alphabet
 * permits, and HostileVisit seeds the list file, starts the door and sends the bytes while two
 * Watch objects read the console and the caller into screens. A test normally sends, lets the door
 * settle, and then observes, because a screen caught in mid-drawing matches no known state. The
 * list file is decoded afresh for each observation, so the expected screens follow what the door
 * has saved. Once the door's end has been collected it is kept in ending_, and the later waits and
 * looks rely on that copy.
 */
#include "tests/listdoor/e2e/hostile_caller.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace e2e::hostile {

using namespace std::literals;

namespace {

constexpr char kEsc = '\x1b';
// Two 255s (the unknown key) end every flood; see FloodMaker::Make.
constexpr std::string_view kGuard = "\xff\xff";
// Longer than any pause of a door that still has work: an Escape waits 25
// retraces at most twice, a fade step 50 retraces (0.71 s).
constexpr Millis kSettle{1000};
// A write never holds more than this, so that reading keeps up.
constexpr std::size_t kChunk = 4096;
// What a sanitizer's report on standard error starts with.
constexpr std::string_view kReportMarkers[] = {"Sanitizer", "runtime error:"};
// Search fills the report up to this many bytes and drops what follows, so a door that keeps
// complaining cannot make the text grow without bound.
constexpr std::size_t kMostReport = 8192;

// --- the tokens of a flood, by terminal family ---

// An Escape and the start of a sequence that never ends: the door takes the
// following bytes as the rest of it.
const std::vector<std::string_view> kHalfSequences = {
    "\x1b",   "\x1b[",    "\x1b[5", "\x1b[1;", "\x1b[1;5",
    "\x1bO",  "\x1b[[",   "\x1b[?", "\x1b[2",  "\x1b[15"};
// Whole sequences of real terminals: ANSI and application cursor keys,
// VT220 editing keys, a modified key, bracketed paste, mouse reports.
const std::vector<std::string_view> kSequences = {
    "\x1b[A",   "\x1b[B",   "\x1b[C",    "\x1b[D",      "\x1b[H",
    "\x1b[K",   "\x1bOA",   "\x1bOB",    "\x1bOC",      "\x1bOD",
    "\x1b[5~",  "\x1b[6~",  "\x1b[2~",   "\x1b[3~",     "\x1b[1~",
    "\x1b[4~",  "\x1b[15~", "\x1b[1;5C", "\x1b[200~",   "\x1b[201~",
    "\x1b[M !!", "\x1b[<0;1;1M"};
// A 0 and a PC scan code: up, down, right, left, home, end, page up, page
// down, delete, insert.
constexpr std::string_view kScanCodes = "HPMKGOIQSR";
// The keys the field editor edits with, and bytes terminals send for them.
const std::vector<std::string_view> kEditing = {
    "\b", "\x7f", "\x19", "\b\b\b\b\b", "\x7f\x7f\x7f", "\n", "\t", "\x19\x19"};
// Control characters that share their codes with the door's key codes.
constexpr std::string_view kControlKeys = "\x01\x02\x03\x04\x05\x06\x0b\x0c";
// Enter as terminals and telnet bridges send it.
const std::vector<std::string_view> kEnters = {"\r", "\r\n", "\r\0"sv,
                                               "\r\r\n"};
// Escape keys as a caller gets them out of a flood.
const std::vector<std::string_view> kEscapes = {"\x1b\x1b", "\x1b\x1b\x1b["};

bool Forbidden(const Alphabet& alphabet, char c) {
  return alphabet.forbidden.find(c) != std::string::npos;
}

// No forbidden byte, and no two Escapes in a row where they may not be.
// Nor, there, a byte from C0h up right behind an Escape: it may begin a
// UTF-8 character that the line drops (one code page 437 lacks, or one cut
// short), and the Escape would then have nothing behind it: the Escape key.
bool Acceptable(const Alphabet& alphabet, char last, std::string_view token) {
  // Starting from the last byte of the previous token checks the seam between tokens as well. With
  // escapeKey off, a token "\x1b[A" is fine after an "x" but refused after a token that ended in
  // an Escape.
  char before = last;
  for (char c : token) {
    if (Forbidden(alphabet, c)) return false;
    if (!alphabet.escapeKey && c == kEsc && before == kEsc) return false;
    // The cast matters where plain char is signed: C0h would be negative there and the comparison
    // would never hold.
    if (!alphabet.escapeKey && before == kEsc &&
        static_cast<unsigned char>(c) >= 0xC0)
      return false;
    before = c;
  }
  // A printable or phone run can lose all its characters to the forbidden set. Such an empty token
  // is refused here because Make calls back() on what Token returns.
  return !token.empty();
}

std::string Hex(unsigned char c) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", c);
  return text;
}

// --- the list file ---

constexpr int kEntries = 15;
// Each entry takes its capacities plus one length byte per array: 20+18+20+11+10+4*25 = 179, and 9
// more make 188. Fifteen entries give 2820. A change to kListArrays or kEntries has to change this
// number too.
constexpr std::size_t kRecordSize = 2820;

// The nine arrays of the record in file order.
struct ListArray {
  const char* name;
  std::string Board::*field;
  std::size_t capacity;
  bool phone;
};
// RecordOf, BoardsOf and RecordFaults all step through the file by this table, so its order and
// capacities are the file format. The form's order below differs: there info3 and info4 come
// before info1 and info2.
const ListArray kListArrays[] = {
    {"name", &Board::name, 20, false},   {"number", &Board::number, 18, true},
    {"sysop", &Board::sysop, 20, false}, {"hours", &Board::hours, 11, false},
    {"size", &Board::size, 10, false},   {"info1", &Board::info1, 25, false},
    {"info2", &Board::info2, 25, false}, {"info3", &Board::info3, 25, false},
    {"info4", &Board::info4, 25, false}};

// The texts the form's fields fill, in the form's order.
std::string Board::*const kFormTexts[] = {
    &Board::name,  &Board::number, &Board::sysop, &Board::hours, &Board::size,
    &Board::info3, &Board::info4,  &Board::info1, &Board::info2};

// The phone range runs from "(" to "9" and so leaves out the blank. The other range includes 127,
// which AsShown takes out again before texts are compared with a screen.
bool Allowed(unsigned char c, bool phone) {
  return phone ? c >= 40 && c <= 57 : c >= 32 && c <= 175;
}

// Works for 0 to 99 only; 7 gives "07".
std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) +
         static_cast<char>('0' + n % 10);
}

// --- looking at a screen ---

std::string At(const Screen& screen, Place place, std::size_t count) {
  // A Place counts columns and rows from 1, the screen's cells count from 0 and take the row
  // first.
  return screen.Cells(place.y - 1, place.x - 1, static_cast<int>(count));
}

bool HeadingShown(const Screen& screen, const Layout& layout) {
  return At(screen, layout.addHeaderAt, layout.addHeader.size()) ==
         layout.addHeader;
}

// One cell more than the prompt's length is checked, so something left directly behind the
// question also counts as not blank.
bool QuestionAreaBlank(const Screen& screen, const Layout& layout) {
  std::string cells = At(screen, layout.abort, layout.abortPrompt.size() + 1);
  return cells.find_first_not_of(' ') == std::string::npos;
}

// The cursor is a zero-based pair of row and column, while the text names the column first and
// counts from 1: {4, 9} becomes "column 10, row 5".
std::string CursorText(std::pair<int, int> cursor) {
  return "column " + std::to_string(cursor.second + 1) + ", row " +
         std::to_string(cursor.first + 1);
}

}  // namespace

// --- floods ---

void Flood::Add(std::string_view token) {
  // tokenEnds holds the offset just behind each token, in ascending order: tokens of 1 and 3 bytes
  // give 1 and 4. Send searches this list by bisection and needs its last value to equal the size
  // of bytes, so bytes should grow only through here.
  bytes += token;
  tokenEnds.push_back(bytes.size());
}

// Both ends are included, and first may not be greater than last. OneOf therefore needs a list
// with at least one text.
int FloodMaker::Between(int first, int last) {
  return std::uniform_int_distribution<int>(first, last)(random_);
}

std::string_view FloodMaker::OneOf(const std::vector<std::string_view>& texts) {
  return texts[static_cast<std::size_t>(
      Between(0, static_cast<int>(texts.size()) - 1))];
}

// Draws again until a byte passes, so the alphabet must leave at least one byte acceptable after
// last; otherwise this never returns.
char FloodMaker::AnyByte(const Alphabet& alphabet, char last) {
  for (;;) {
    char c = static_cast<char>(Between(0, 255));
    // The explicit length of 1 makes a NUL count as a byte, where a plain C string would end at
    // it.
    if (Acceptable(alphabet, last, std::string_view(&c, 1))) return c;
  }
}

// Picks a kind of token by weight, builds it, and lets Acceptable judge the result as a whole.
// Many kinds come from fixed tables that know nothing of the alphabet, so a refused token is
// simply replaced by a new draw.
std::string FloodMaker::Token(const Alphabet& alphabet, char last) {
  enum Kind {
    kByte, kRandomRun, kSameRun, kHalf, kSequence, kScan, kNuls, kFFs,
    kEdit, kPrintable, kControl, kEnter, kEscape, kPhone
  };
  // Parts of the mix; the alphabet adds Enter, Escape and phone runs.
  const std::pair<Kind, int> mix[] = {
      {kByte, 18},    {kRandomRun, 5}, {kSameRun, 3},
      {kHalf, 9},     {kSequence, 14}, {kScan, 7},
      {kNuls, 3},     {kFFs, 3},       {kEdit, 7},
      {kPrintable, 9}, {kControl, 7},  {kEnter, alphabet.enters},
      {kEscape, alphabet.escapes},     {kPhone, alphabet.phoneRuns}};
  // The fixed parts add up to 85, and the alphabet's three weights come on top. A pick of 25
  // passes kByte (25-18 = 7) and kRandomRun (7-5 = 2) and lands in kSameRun, since 2 is below 3. A
  // part of weight 0 is never chosen.
  int total = 0;
  for (const auto& part : mix) total += part.second;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int pick = Between(0, total - 1);
    Kind kind = kByte;
    for (const auto& part : mix) {
      if (pick < part.second) {
        kind = part.first;
        break;
      }
      pick -= part.second;
    }
    std::string token;
    switch (kind) {
      case kByte:
        token = AnyByte(alphabet, last);
        break;
      case kRandomRun: {
        int length = Between(2, 256);
        // Each byte is drawn against the one before it, the first against the end of the previous
        // token, so the finished run passes Acceptable without another draw.
        char before = last;
        for (int i = 0; i < length; ++i) {
          before = AnyByte(alphabet, before);
          token += before;
        }
        break;
      }
      case kSameRun:
        // The byte is drawn without regard to its neighbours. A run of Escapes is thus possible
        // here, and Acceptable refuses it where escapeKey is off.
        token.assign(static_cast<std::size_t>(Between(8, 200)),
                     AnyByte(alphabet, 0));
        break;
      case kHalf:
        token = OneOf(kHalfSequences);
        break;
      case kSequence:
        token = OneOf(kSequences);
        break;
      case kScan:
        // The s suffix keeps the NUL; assigned as a plain literal, the token would be empty. One
        // time in four any byte follows in place of a known scan code.
        token = "\0"s;
        token += Between(0, 3) == 0
                     ? AnyByte(alphabet, 0)
                     : kScanCodes[static_cast<std::size_t>(
                           Between(0, static_cast<int>(kScanCodes.size()) - 1))];
        break;
      case kNuls:
        token.assign(static_cast<std::size_t>(Between(1, 64)), '\0');
        break;
      case kFFs:
        token.assign(static_cast<std::size_t>(Between(1, 64)), '\xff');
        break;
      case kEdit:
        token = OneOf(kEditing);
        break;
      case kPrintable:
      // Both kinds draw from the same ranges that Allowed accepts, so these runs are texts a field
      // could take. Forbidden characters are left out, which makes a run shorter than its drawn
      // length or even empty.
      case kPhone: {
        int first = kind == kPhone ? 40 : 32;
        int top = kind == kPhone ? 57 : 175;
        int length = Between(1, kind == kPhone ? 20 : 40);
        for (int i = 0; i < length; ++i) {
          char c = static_cast<char>(Between(first, top));
          if (!Forbidden(alphabet, c)) token += c;
        }
        break;
      }
      case kControl:
        token = kControlKeys[static_cast<std::size_t>(
            Between(0, static_cast<int>(kControlKeys.size()) - 1))];
        break;
      case kEnter:
        token = OneOf(kEnters);
        break;
      case kEscape:
        token = OneOf(kEscapes);
        break;
    }
    if (Acceptable(alphabet, last, token)) return token;
  }
  // After 16 refusals a single acceptable byte keeps the flood growing, so a narrow alphabet
  // cannot hold Make up for long.
  return std::string(1, AnyByte(alphabet, last));
}

// The size is a minimum. With size 1000 and 999 bytes present, a run of 256 still goes in whole,
// giving 1255, and the guard makes it 1257.
Flood FloodMaker::Make(const Alphabet& alphabet, std::size_t size) {
  Flood flood;
  char last = 0;
  while (flood.bytes.size() < size) {
    std::string token = Token(alphabet, last);
    flood.Add(token);
    last = token.back();
  }
  flood.Add(kGuard);
  return flood;
}

// The backslash is written as a code as well (\x5c), so that a backslash in the text can only mean
// an escaped byte. A carriage return becomes \x0d.
std::string Escaped(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '\\')
      text += c;
    else
      text += Hex(byte);
  }
  return text;
}

// --- states ---

std::string Describe(const State& state) {
  // The index counts differently by state: entries run from 1 to 15, form fields from 0 to 8, and
  // menu items have the values of MenuItem.
  std::string index = std::to_string(state.index);
  switch (state.where) {
    case Where::kMenu:
      return "at the menu with item " + index + " highlighted";
    case Where::kBrowse:
      return "in the browse with the bar on entry " + index;
    case Where::kDetail:
      return "in the detail view of entry " + index;
    case Where::kField:
      return "in the add form editing field " + index;
    case Where::kPrompt:
      return "at the give-up question";
    case Where::kGone:
      return "gone";
    case Where::kUnknown:
      break;
  }
  return "on no screen the test knows";
}

// Only the field's name, place and capacity matter to the callers here, so an empty Board supplies
// the texts. The index must lie in 0 to 8; it is not checked.
FormField FieldAt(const Layout& layout, int index) {
  return FormFields(layout, Board{})[static_cast<std::size_t>(index)];
}

bool IsPhoneField(int index) { return index == 1; }

// --- the list file ---

std::vector<Board> SeedBoards() {
  // Every text carries its entry number, so a screen showing the wrong entry cannot match by
  // chance. The name of entry 3 fills all 20 characters, and the hours fill their 11, which tries
  // the full capacity.
  std::vector<Board> boards;
  for (int n = 1; n <= kEntries; ++n) {
    std::string nn = TwoDigits(n);
    Board board;
    board.name = n == 3 ? "Twenty Char Board 03" : "Seed Board " + nn;
    board.number = "555-01" + nn;
    board.sysop = "Sysop " + nn;
    board.hours = nn + ":00-06:00";
    board.size = nn + " MB";
    board.info1 = "Files " + nn;
    board.info2 = "Doors " + nn;
    board.info3 = "Fidonet 2:250/" + nn;
    board.info4 = "Since 19" + nn;
    boards.push_back(board);
  }
  return boards;
}

// The record goes array by array: the names of all boards, then all numbers, and so on. Each slot
// is a length byte, the text and NULs up to the capacity; "01 MB" in the size array is 5, five
// characters and five NULs. It takes 15 boards to make a full record. A text that is too long
// throws, since cutting it would quietly change what the test expects.
std::string RecordOf(const std::vector<Board>& boards) {
  std::string record;
  for (const ListArray& array : kListArrays) {
    for (const Board& board : boards) {
      const std::string& text = board.*array.field;
      if (text.size() > array.capacity)
        throw std::runtime_error(std::string(array.name) + " too long: " +
                                 text);
      record += static_cast<char>(text.size());
      record += text;
      record.append(array.capacity - text.size(), '\0');
    }
  }
  return record;
}

// Gives 15 boards whatever it reads: a short record yields empty ones, and a length byte above the
// capacity is cut to it so that the text stays within its slot. RecordFaults is the one to report
// such damage.
std::vector<Board> BoardsOf(std::string_view record) {
  std::vector<Board> boards(kEntries);
  if (record.size() < kRecordSize) return boards;
  std::size_t at = 0;
  for (const ListArray& array : kListArrays) {
    for (Board& board : boards) {
      std::size_t length = std::min<std::size_t>(
          static_cast<unsigned char>(record[at]), array.capacity);
      board.*array.field = std::string(record.substr(at + 1, length));
      at += array.capacity + 1;
    }
  }
  return boards;
}

const std::string& FormText(const Board& board, int field) {
  return board.*kFormTexts[static_cast<std::size_t>(field)];
}

// An empty result means no fault. Only the bytes that the length covers are judged; the padding
// behind a text and anything after the 2820 bytes are not looked at.
std::string RecordFaults(std::string_view record) {
  if (record.size() < kRecordSize)
    return "the list file holds " + std::to_string(record.size()) +
           " bytes, less than a record\n";
  std::ostringstream faults;
  std::size_t at = 0;
  for (const ListArray& array : kListArrays) {
    for (int entry = 1; entry <= kEntries; ++entry) {
      std::string where = "entry " + std::to_string(entry) + " " + array.name;
      std::size_t length = static_cast<unsigned char>(record[at]);
      if (length > array.capacity)
        faults << where << ": length " << length << " above the capacity "
               << array.capacity << "\n";
      std::size_t shown = std::min(length, array.capacity);
      for (std::size_t i = 0; i < shown; ++i) {
        auto c = static_cast<unsigned char>(record[at + 1 + i]);
        if (!Allowed(c, array.phone))
          faults << where << ": character " << Hex(c) << " at " << i << " of \""
                 << Escaped(record.substr(at + 1, shown)) << "\"\n";
      }
      at += array.capacity + 1;
    }
  }
  return faults.str();
}

std::vector<Board> AsShown(std::vector<Board> boards) {
  for (Board& board : boards) {
    for (const ListArray& array : kListArrays) {
      std::string& text = board.*array.field;
      // The 7Fh characters must go before the blanks are trimmed: "AB \x7f" becomes "AB " and then
      // "AB", while the other order would leave the blank. For a text of blanks only,
      // find_last_not_of returns npos, npos + 1 wraps to 0, and the whole text is erased.
      text.erase(std::remove(text.begin(), text.end(), '\x7f'), text.end());
      text.erase(text.find_last_not_of(' ') + 1);
    }
  }
  return boards;
}

// --- watching a terminal ---

Watch::Watch(const char* name, Pty& pty, bool searchReports)
    : name_(name),
      pty_(pty),
      searchReports_(searchReports),
      lastOutput_(SteadyClock::now()) {}

// A negative descriptor tells Pump to leave this terminal out and makes poll skip it in Send, so
// an ended terminal does not wake them again and again.
int Watch::fd() const { return ended_ ? -1 : pty_.master(); }

bool Watch::Take() {
  int master = fd();
  if (master < 0) return false;
  bool came = false;
  char block[1 << 16];
  // A bounded number of reads, so that the writer gets its turn.
  for (int reads = 0; reads < 8; ++reads) {
    // The loop relies on a master that does not block: EAGAIN is how it learns that nothing more
    // is waiting. One call takes at most 8 blocks of 64 KiB.
    ssize_t got = read(master, block, sizeof block);
    if (got > 0) {
      std::string_view bytes(block, static_cast<std::size_t>(got));
      screen_.Feed(bytes);
      Search(bytes);
      received_ += static_cast<std::uint64_t>(got);
      came = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // EIO: every slave descriptor is closed and nothing is left.
    ended_ = true;
    break;
  }
  if (came) lastOutput_ = SteadyClock::now();
  return came;
}

void Watch::Search(std::string_view bytes) {
  if (!searchReports_) return;
  if (!report_.empty()) {
    if (report_.size() < kMostReport)
      report_ += bytes.substr(0, kMostReport - report_.size());
    return;
  }
  // A marker may be split between two reads, "runtime er" and then "ror:". Putting the kept tail
  // in front joins the halves again; 64 bytes are more than the longest marker needs and usually
  // keep the start of its line too.
  std::string text = tail_ + std::string(bytes);
  for (std::string_view marker : kReportMarkers) {
    std::size_t found = text.find(marker);
    if (found != std::string::npos) {
      // From the start of the report's line.
      std::size_t line = text.rfind('\n', found);
      // In "ok\nx: runtime error:" the line break is at 2, so the report starts at 3. Without a
      // break it starts at the beginning of the text.
      std::size_t from = line == std::string::npos ? 0 : line + 1;
      report_ = text.substr(from, kMostReport);
      return;
    }
  }
  constexpr std::size_t kTail = 64;
  tail_ = text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

// --- the visit ---

void PrintTo(Sent sent, std::ostream* out) {
  // GoogleTest finds this by argument-dependent lookup and prints the words in place of a raw enum
  // value.
  switch (sent) {
    case Sent::kAll:
      *out << "every byte sent";
      break;
    case Sent::kDoorEnded:
      *out << "the door ended before it took every byte";
      break;
    case Sent::kStalled:
      *out << "the door stopped taking bytes";
      break;
  }
}

HostileVisit::HostileVisit() : run_(LISTDOOR_PATH) {
  // The seed record is written after the door's files are copied, so it holds even if the copy
  // brings a list of its own. The layout is read from the copied control file, the one this door
  // will use.
  const fs::path door = run_.folders.door();
  testkit::CopyDoorFiles(LISTDOOR_SHIPPED_DOOR_DIR, door);
  run_.folders.WriteFile(ListFile(), RecordOf(SeedBoards()));
  layout_ = ReadLayout(door / "TAV!LIST.CTL");

  run_.caller = std::make_unique<Pty>();
  // The test keeps both slaves open until the end, so that no master reads
  // as closed before the door has opened its side.
  run_.console.slave();
  run_.caller->slave();
  console_ = std::make_unique<Watch>("console", run_.console, true);
  caller_ = std::make_unique<Watch>("caller", *run_.caller, false);
  // The door starts last, when both terminals are open and watched, so its first output already
  // has a reader.
  run_.StartRemote();
}

HostileVisit::~HostileVisit() = default;

std::vector<Watch*> HostileVisit::watches() {
  return {console_.get(), caller_.get()};
}

// Waits for output on either terminal, then reads both whichever woke it. When both have ended,
// the poll has nothing to watch and merely sleeps for the timeout. A signal counts as an early
// wake-up.
void HostileVisit::Pump(int timeoutMs) {
  std::vector<pollfd> ready;
  for (Watch* watch : watches())
    if (watch->fd() >= 0) ready.push_back({watch->fd(), POLLIN, 0});
  if (poll(ready.data(), ready.size(), timeoutMs) < 0 && errno != EINTR)
    throw std::runtime_error("poll failed");
  for (Watch* watch : watches()) watch->Take();
}

// Reads both terminals between writes: a door blocked on a full output queue would stop reading
// keys, and the two sides would wait for each other. The patience runs from the last byte taken,
// not from the start, so a slow door that still makes progress may take longer in total.
Sent HostileVisit::Send(const Flood& flood, Millis patience) {
  const std::string& bytes = flood.bytes;
  const std::vector<std::size_t>& ends = flood.tokenEnds;
  std::size_t sent = 0;
  auto lastProgress = SteadyClock::now();
  while (sent < bytes.size()) {
    int master = caller_->fd();
    if (master < 0) return Sent::kDoorEnded;
    pollfd ready[2] = {{master, POLLIN | POLLOUT, 0},
                       {console_->fd(), POLLIN, 0}};
    if (poll(ready, 2, 50) < 0 && errno != EINTR)
      throw std::runtime_error("poll failed");
    for (Watch* watch : watches()) watch->Take();
    if (ready[0].revents & POLLOUT) {
      // As many whole tokens as fit in a chunk; one token at least.
      auto next = std::upper_bound(ends.begin(), ends.end(), sent);
      // With ends 1, 4, 4000 and 5000 and nothing sent, next points at 1 and beyond at 5000, so
      // 4000 bytes go out. After a partial write next is the end of the token that was cut, and
      // its rest goes first. As sent is below the last end, next always points at a token.
      std::size_t end = *next;
      auto beyond = std::upper_bound(next, ends.end(), sent + kChunk);
      if (beyond != next) end = *(beyond - 1);
      ssize_t put = write(master, bytes.data() + sent, end - sent);
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
        lastProgress = SteadyClock::now();
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EINTR)
        return Ended() ? Sent::kDoorEnded : Sent::kStalled;
    }
    auto idle = SteadyClock::now() - lastProgress;
    // A write need not fail when the door is gone, because the test itself holds the caller's
    // slave open; the queue just stays full. So after 200 ms without progress the process is asked
    // directly.
    if (idle > Millis(200) && Ended()) return Sent::kDoorEnded;
    if (idle > patience) return Sent::kStalled;
  }
  return Sent::kAll;
}

// The keys go in as one token, so an escape sequence is not split between two writes unless the
// terminal itself takes only part of it. Empty keys count as sent.
Sent HostileVisit::Type(std::string_view keys) {
  Flood flood;
  flood.Add(keys);
  return Send(flood);
}

// Asks the slave's side, where the bytes the door has yet to read are queued. After a hang-up or a
// failed query it returns 0, which Settle takes as nothing waiting.
int HostileVisit::BytesWaiting() {
  int waiting = 0;
  if (run_.caller->master() < 0 ||
      ioctl(run_.caller->slave(), FIONREAD, &waiting) != 0)
    return 0;
  return waiting;
}

// True means quiet or ended, so a caller who needs a living door must still ask Ended. False means
// the patience ran out first.
bool HostileVisit::Settle(Millis patience) {
  auto lastOutput = [&] {
    return std::max(console_->lastOutput(), caller_->lastOutput());
  };
  auto settled = [&] {
    // Quiet, and nothing left for the door to read: a door that was only
    // slow to get the processor still has bytes waiting.
    if (SteadyClock::now() - lastOutput() >= kSettle && BytesWaiting() == 0)
      return true;
    return Ended().has_value();
  };
  // Each read waits at most until the screens would have been quiet long
  // enough.
  auto read = [&](int) {
    auto quietAt = std::chrono::duration_cast<Millis>(
        lastOutput() + kSettle - SteadyClock::now());
    // With output 950 ms ago the read waits 50 ms; with output 300 ms ago the remaining 700 are
    // cut to 100. The lower limit covers a quiet door with bytes still waiting, where the
    // remainder is negative and poll would take it as no time limit.
    Pump(static_cast<int>(std::clamp<Millis::rep>(quietAt.count(), 1, 100)));
  };
  return testkit::PumpUntil(settled, patience, read);
}

// Both terminals must show the sight in the same look. An empty result is success; otherwise the
// text holds the pictures and differences of the last look.
std::string HostileVisit::WaitToSee(const Sight& sight, Millis patience) {
  std::string differences;
  auto seen = [&] {
    differences.clear();
    for (Watch* watch : watches()) {
      std::string missing = sight(watch->screen());
      if (!missing.empty())
        differences += std::string("The ") + watch->name() + " shows\n" +
                       watch->screen().Picture() + missing;
    }
    return differences.empty();
  };
  auto read = [&](int left) {
    if (Ended()) return false;
    Pump(std::min(left, 100));
    return true;
  };
  if (testkit::PumpUntil(seen, patience, read)) return "";
  if (!ending_) return differences;
  // What the door wrote before it went is on the screens by now.
  std::string before = differences;
  for (Watch* watch : watches()) watch->Take();
  // This look clears and refills differences, which is why the earlier text was copied to before.
  if (seen()) return "";
  return before + "The door ended: " + ending_->Describe() + "\n";
}

// The two screens must agree on the state. If one lags behind the other, the result is a default
// State, not a guess from one of them.
State HostileVisit::Observe() {
  if (Ended()) return {Where::kGone, 0};
  std::vector<Board> shown = AsShown(Boards());
  State onCaller = ObserveScreen(caller_->screen(), layout_, shown);
  State onConsole = ObserveScreen(console_->screen(), layout_, shown);
  return onCaller == onConsole ? onCaller : State{};
}

// Needed before the keys that FieldBegins is to judge, since it asks of every expected cell
// whether it is marked.
void HostileVisit::StartMarking() {
  for (Watch* watch : watches()) watch->StartMarking();
}

std::string HostileVisit::Pictures() const {
  return "The caller shows\n" + caller_->screen().Picture() +
         "The console shows\n" + console_->screen().Picture();
}

std::optional<Ending> HostileVisit::Ended() {
  if (ending_) return ending_;
  // A look that leaves the child to be collected by the harness.
  siginfo_t info{};
  // WNOWAIT leaves the child in place for run_.door to collect, and WNOHANG returns at once. With
  // the door still running the call succeeds too, so the zeroed si_pid is what tells the two
  // apart.
  if (waitid(P_PID, static_cast<id_t>(run_.door->pid()), &info,
             WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0)
    return std::nullopt;
  ending_ = run_.door->WaitForEnd({}, Millis(2000));
  return ending_;
}

std::string HostileVisit::DescribeDoor() {
  std::optional<Ending> ending = Ended();
  return ending ? "the door ended with " + ending->Describe()
                : "the door still runs";
}

std::optional<Ending> HostileVisit::WaitForEnd(Millis patience) {
  testkit::PumpUntil([&] { return Ended().has_value(); }, patience,
                     [&](int) { Pump(20); });
  if (ending_) DrainConsole();
  return ending_;
}

std::optional<Ending> HostileVisit::HangUp(Millis patience) {
  // The clock starts right after the hang-up, and the 5 ms reads keep the measured time
  // fine-grained. hangUpToEnd_ is set before the console is drained, so the draining does not
  // count. It is also set when the door did not end, and then only shows how long the wait was;
  // check the returned ending first.
  run_.caller->HangUp();
  auto hungUp = SteadyClock::now();
  testkit::PumpUntil([&] { return Ended().has_value(); }, hungUp + patience,
                     [&](int) { Pump(5); });
  hangUpToEnd_ =
      std::chrono::duration_cast<Millis>(SteadyClock::now() - hungUp);
  if (ending_) DrainConsole();
  return ending_;
}

void HostileVisit::DrainConsole() {
  // While the test holds its slave, the master never reports an end. Once the door is gone,
  // closing this one lets the Watch read the remaining output and then see EIO, so the last
  // message and any report are complete.
  run_.console.CloseSlave();
  testkit::PumpUntil([&] { return console_->ended(); }, kPatience,
                     [&](int) { Pump(20); });
}

std::vector<Board> HostileVisit::Boards() const {
  return BoardsOf(ListRecord());
}

// --- sights ---

State ObserveScreen(const Screen& screen, const Layout& layout,
                    const std::vector<Board>& shown) {
  for (int item = kQuitItem; item <= kAddItem; ++item)
    if (MenuScreen(layout, shown, static_cast<MenuItem>(item))(screen).empty())
      return {Where::kMenu, item};
  for (int entry = 1; entry <= kEntries; ++entry)
    if (BrowseBar(layout, shown, entry)(screen).empty())
      return {Where::kBrowse, entry};
  // The detail view is compared by its texts alone, so of several entries with equal texts the
  // lowest is returned. shown must hold 15 boards, as BoardsOf provides.
  for (int entry = 1; entry <= kEntries; ++entry)
    if (DetailView(layout, shown[static_cast<std::size_t>(entry - 1)])(screen)
            .empty())
      return {Where::kDetail, entry};
  if (!HeadingShown(screen, layout)) return {};
  if (GiveUpQuestion(layout)(screen).empty()) return {Where::kPrompt, 0};
  // The add form counts as being edited only when the question is fully absent. A question half
  // drawn or half erased is no state at all, and a waiting test looks again.
  if (!QuestionAreaBlank(screen, layout)) return {};
  auto [row, column] = screen.Cursor();
  for (int field = 0; field < 9; ++field) {
    FormField at = FieldAt(layout, field);
    // The cursor alone tells which field is edited. A field at column 20 with capacity 18 covers
    // the zero-based columns 19 to 36; a cursor at 37, just behind it, belongs to no field.
    if (row == at.place.y - 1 && column >= at.place.x - 1 &&
        column < at.place.x - 1 + at.capacity)
      return {Where::kField, field};
  }
  return {};
}

Sight StateIs(const Layout& layout, const fs::path& listFile, State state) {
  // The copies let the sight outlive the caller's arguments. The list file is read at each look,
  // not when the sight is made, so a save during the wait is taken into account.
  return [=](const Screen& screen) -> std::string {
    State seen = ObserveScreen(screen, layout,
                               AsShown(BoardsOf(testkit::ReadFile(listFile))));
    if (seen == state) return "";
    return "the door stands " + Describe(seen) + ", not " + Describe(state) +
           "\n";
  };
}

Sight FieldStarted(const Layout& layout, int field) {
  return [=](const Screen& screen) -> std::string {
    FormField at = FieldAt(layout, field);
    std::string differences;
    if (!HeadingShown(screen, layout)) differences += "no add heading\n";
    if (!QuestionAreaBlank(screen, layout))
      differences += "the give-up question is not blanked\n";
    std::string cells = FieldCells(screen, layout, field);
    if (cells.find_first_not_of(' ') != std::string::npos)
      differences += std::string("the ") + at.name + " field shows \"" +
                     Utf8FromCp437(cells) + "\", not blanks\n";
    std::pair<int, int> start{at.place.y - 1, at.place.x - 1};
    if (screen.Cursor() != start)
      differences += "cursor at " + CursorText(screen.Cursor()) +
                     ", not on the first cell of the " + at.name + " field\n";
    return differences;
  };
}

Sight FieldBegins(const Layout& layout, int field, std::string_view text) {
  // The lambda needs text of its own, as the view may point to a string that is gone by the time
  // the sight is used.
  std::string expected(text);
  return [=](const Screen& screen) -> std::string {
    FormField at = FieldAt(layout, field);
    std::string differences;
    if (!HeadingShown(screen, layout)) differences += "no add heading\n";
    std::string cells = At(screen, at.place, expected.size());
    if (cells != expected)
      differences += std::string("the ") + at.name + " field begins \"" +
                     Utf8FromCp437(cells) + "\", not \"" + expected + "\"\n";
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (!screen.Marked(at.place.y - 1,
                         at.place.x - 1 + static_cast<int>(i)))
        differences += "cell " + std::to_string(i) + " of the " + at.name +
                       " field was not written\n";
    // The cursor must stand right behind the text: for "555" in a field at column 20 that is
    // zero-based column 22. Cells after the text are not compared, so more characters there go
    // unreported.
    std::pair<int, int> after{at.place.y - 1,
                              at.place.x - 1 + static_cast<int>(expected.size())};
    if (screen.Cursor() != after)
      differences += "cursor at " + CursorText(screen.Cursor()) + ", not at " +
                     CursorText(after) + "\n";
    return differences;
  };
}

std::string FieldCells(const Screen& screen, const Layout& layout,
                       int field) {
  FormField at = FieldAt(layout, field);
  return At(screen, at.place, static_cast<std::size_t>(at.capacity));
}

std::string FieldCellFaults(const Screen& screen, const Layout& layout,
                            int field) {
  std::string cells = FieldCells(screen, layout, field);
  bool phone = IsPhoneField(field);
  std::string faults;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    auto c = static_cast<unsigned char>(cells[i]);
    // A blank passes in any field because unfilled cells show blanks, though the phone range
    // starts at 40. In the list file itself, RecordFaults does report a blank within a number.
    if (c != ' ' && !Allowed(c, phone))
      faults += "cell " + std::to_string(i) + " of the " +
                FieldAt(layout, field).name + " field shows " + Hex(c) + "\n";
  }
  return faults;
}

}  // namespace e2e::hostile
