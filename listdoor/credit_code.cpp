/*
 * Translates credit lines between plain text and a coded form in which each character becomes
 * three bytes and a closing "@" ends the line. Both directions work from the same table entries:
 * encoding looks a character up and appends its group, decoding searches for each group of three
 * bytes and gives the character back. The static assertions check at compile time what makes this
 * reversible, so a table edit that breaks one of these rules stops the build. A file held in
 * memory is only split into its coded lines here; decoding them is a separate step.
 */
#include "listdoor/credit_code.h"

namespace listdoor {

namespace {

// Chosen once at random; a file written with these groups is only ever
// read with the same table, so they must never change.
// clang-format off
constexpr std::array<CreditCode, kCreditCodes> kTable{{
    {' ', {0x50, 0xD9, 0xA9}},
    {'!', {0xC2, 0xC1, 0xBC}},
    {'"', {0xF8, 0x66, 0x4D}},
    {'#', {0xBE, 0xD0, 0x46}},
    {'$', {0x6E, 0xB4, 0x71}},
    {'%', {0x5E, 0xA1, 0xB0}},
    {'&', {0x54, 0x84, 0xE2}},
    {'\'', {0x4A, 0x28, 0x24}},
    {'(', {0x5D, 0x7B, 0x76}},
    {')', {0xA6, 0x29, 0x87}},
    {'*', {0xE3, 0xA4, 0x5F}},
    {'+', {0xF9, 0x67, 0x81}},
    {',', {0x79, 0x4E, 0xAB}},
    {'-', {0xCB, 0x98, 0x63}},
    {'.', {0x27, 0x44, 0xE3}},
    {'/', {0xC7, 0xA0, 0x5A}},
    {'0', {0x2F, 0xDD, 0xA9}},
    {'1', {0xB0, 0xBF, 0xF3}},
    {'2', {0x41, 0xE4, 0x86}},
    {'3', {0xF3, 0x72, 0x2D}},
    {'4', {0x29, 0xA7, 0xFD}},
    {'5', {0x30, 0xD5, 0x6B}},
    {'6', {0x42, 0x5F, 0x51}},
    {'7', {0x6E, 0x98, 0xA8}},
    {'8', {0xF1, 0xC4, 0xA6}},
    {'9', {0xE0, 0x93, 0x57}},
    {':', {0x28, 0x67, 0x26}},
    {';', {0x88, 0x75, 0x8D}},
    {'<', {0xFA, 0x32, 0xBD}},
    {'=', {0x3C, 0x37, 0x7A}},
    {'>', {0x67, 0x35, 0xF1}},
    {'?', {0xB5, 0xC9, 0x2B}},
    {'@', {0xA0, 0xED, 0x85}},
    {'A', {0xD3, 0x2D, 0x84}},
    {'B', {0x54, 0xB0, 0xA9}},
    {'C', {0x81, 0xBD, 0xE5}},
    {'D', {0x27, 0x5F, 0xC2}},
    {'E', {0x42, 0xC7, 0x72}},
    {'F', {0xE6, 0x97, 0x86}},
    {'G', {0xE7, 0x80, 0x9C}},
    {'H', {0xBE, 0xE4, 0xB7}},
    {'I', {0xF4, 0xF4, 0x93}},
    {'J', {0xCB, 0x43, 0x32}},
    {'K', {0xE6, 0xE2, 0xBA}},
    {'L', {0xF4, 0x2C, 0xCB}},
    {'M', {0xD3, 0xD6, 0xCF}},
    {'N', {0xBA, 0x52, 0xE3}},
    {'O', {0x8D, 0x72, 0xE9}},
    {'P', {0x75, 0xF9, 0xF1}},
    {'Q', {0xD7, 0xAE, 0x34}},
    {'R', {0x72, 0x22, 0x69}},
    {'S', {0x83, 0xE9, 0x76}},
    {'T', {0x70, 0x46, 0x2F}},
    {'U', {0x82, 0xF8, 0x3B}},
    {'V', {0xC2, 0x90, 0xC4}},
    {'W', {0x78, 0xC7, 0xBD}},
    {'X', {0xEC, 0x8F, 0x26}},
    {'Y', {0x87, 0xC2, 0xDF}},
    {'Z', {0xEB, 0x4B, 0x4E}},
    {'[', {0x25, 0x71, 0xAC}},
    {'\\', {0xB6, 0x62, 0x78}},
    {']', {0x7C, 0x45, 0xEB}},
    {'^', {0x27, 0xE4, 0xD5}},
    {'_', {0x49, 0xFD, 0x37}},
    {'a', {0x5A, 0x74, 0x5A}},
    {'b', {0x4E, 0xA2, 0xFE}},
    {'c', {0x51, 0xE3, 0x45}},
    {'d', {0xE4, 0xAF, 0x8C}},
    {'e', {0x52, 0xE5, 0x95}},
    {'f', {0x77, 0x62, 0x6B}},
    {'g', {0xE2, 0x8B, 0xEA}},
    {'h', {0x51, 0x80, 0x2B}},
    {'i', {0xC8, 0xBD, 0xD3}},
    {'j', {0x8B, 0x50, 0x6B}},
    {'k', {0x95, 0xD0, 0x76}},
    {'l', {0x70, 0x61, 0x5D}},
    {'m', {0x34, 0xD1, 0x5A}},
    {'n', {0x3A, 0x8B, 0x49}},
    {'o', {0x61, 0x8D, 0xF1}},
    {'p', {0x4A, 0x3B, 0xB2}},
    {'q', {0x4F, 0x43, 0x47}},
    {'r', {0x33, 0xF8, 0xD0}},
    {'s', {0x99, 0xC5, 0xC7}},
    {'t', {0x4B, 0x5F, 0xC5}},
    {'u', {0xC7, 0xA2, 0xB6}},
    {'v', {0xB7, 0xEB, 0x30}},
    {'w', {0xD5, 0x38, 0xBD}},
    {'x', {0xAF, 0x89, 0x84}},
    {'y', {0x57, 0xDB, 0xCD}},
    {'z', {0xA7, 0x39, 0xF2}},
    {'{', {0x35, 0x81, 0xC3}},
    {'}', {0x9A, 0x54, 0x39}},
    {'~', {0xD5, 0xA4, 0x4D}},
    {0x8D, {0x20, 0xC2, 0xDB}},
    {0x92, {0xC3, 0xD6, 0x33}},
    {0xE1, {0x80, 0xF8, 0xE8}},
    {0xE2, {0x73, 0x34, 0x89}},
    {0xEE, {0x98, 0x7A, 0x82}},
    {0xEF, {0xFD, 0xAD, 0x34}},
    {0xF9, {0x65, 0xF7, 0x48}},
    {0xFA, {0x3D, 0xFC, 0x24}},
    {0xFE, {0x70, 0x76, 0x3C}},
}};
// clang-format on

constexpr bool IsTableCharacter(std::uint8_t c) {
  // The blank to "~" are 95 characters; without the two excluded here 93 remain, and the nine
  // codes below bring the set to 102, the size of the table.
  if (c >= 0x20 && c <= 0x7E) return c != '`' && c != '|';
  switch (c) {
    case 0x8D:  // ì
    case 0x92:  // Æ
    case 0xE1:  // ß
    case 0xE2:  // Γ
    case 0xEE:  // ε
    case 0xEF:  // ∩
    case 0xF9:  // ∙
    case 0xFA:  // ·
    case 0xFE:  // ■
      return true;
    default:
      return false;
  }
}

constexpr bool SameGroup(const CreditCode& a, const CreditCode& b) {
  for (std::size_t i = 0; i < kCreditGroupSize; ++i)
    if (a.group[i] != b.group[i]) return false;
  return true;
}

// 102 different table characters are exactly the 102 characters the code
// covers.
constexpr bool CharactersAreTheCodeSet() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // A row missing from the table would leave a zero-filled entry at its end, and character 0 is
    // refused here.
    if (!IsTableCharacter(kTable[i].character)) return false;
    for (std::size_t j = i + 1; j < kTable.size(); ++j)
      if (kTable[i].character == kTable[j].character) return false;
  }
  return true;
}

// Two characters sharing a group would still encode, but both would decode to whichever stands
// first in the table. Each pair is compared once, since j starts behind i.
constexpr bool GroupsArePairwiseDifferent() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    for (std::size_t j = i + 1; j < kTable.size(); ++j)
      if (SameGroup(kTable[i], kTable[j])) return false;
  return true;
}

// No "@" anywhere (it would end the line), no control byte (so none begins
// with 1Ah either) and no DEL.
constexpr bool GroupBytesArePlain() {
  for (const CreditCode& code : kTable)
    for (std::uint8_t byte : code.group)
      if (byte < 0x20 || byte == 0x7F || byte == kCreditLineEnd) return false;
  return true;
}

static_assert(CharactersAreTheCodeSet());
static_assert(GroupsArePairwiseDifferent());
static_assert(GroupBytesArePlain());

std::optional<std::uint8_t> CharacterOfGroup(std::string_view group) {
  // The end of a line can hand over fewer than three bytes, and the comparison below reads all
  // three.
  if (group.size() != kCreditGroupSize) return std::nullopt;
  for (const CreditCode& code : kTable) {
    bool equal = true;
    // The cast matters where char is signed: a byte such as D9h would read as a negative number
    // and never equal the table's 217.
    for (std::size_t i = 0; i < kCreditGroupSize; ++i)
      if (static_cast<std::uint8_t>(group[i]) != code.group[i]) equal = false;
    if (equal) return code.character;
  }
  return std::nullopt;
}

// A whole file held in memory, read like the door reads its file.
class BytesSource {
 public:
  // Keeps a view, not a copy, so the bytes must outlive the source.
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  bool Exhausted() const { return position_ >= bytes_.size(); }
  // Neither Peek nor Next checks the position: the caller asks Exhausted first, as
  // ReadEncodedCreditLines does.
  std::uint8_t Peek() const {
    return static_cast<std::uint8_t>(bytes_[position_]);
  }
  std::uint8_t Next() { return static_cast<std::uint8_t>(bytes_[position_++]); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace

// The table under the name the header declares; kTable is the compile-time constant the assertions
// need. FindCreditCode returns pointers into this copy, which stay valid for the whole run.
const std::array<CreditCode, kCreditCodes> CreditCodeTable = kTable;

std::optional<doorkit::Text> TryDecodeCreditLine(std::string_view encoded) {
  if (encoded.size() > doorkit::Text::kCapacity) return std::nullopt;
  doorkit::Text plain;
  std::string_view work = encoded;
  // Every round takes at least one byte off the work text or gives up, so
  // the loop ends; the test for the lone "@" comes after each group, so a
  // line yields at least one character.
  do {
    // Near the end substr gives whatever is left, possibly nothing, and such a short group ends
    // the decoding. Two characters take 7 bytes: 4 remain after the first round and the lone "@"
    // after the second. Without the "@" a third round would find an empty rest and fail.
    std::optional<std::uint8_t> character =
        CharacterOfGroup(work.substr(0, kCreditGroupSize));
    if (!character) return std::nullopt;
    plain.Append(*character);
    // A matched group was three bytes long, so at least that many are here to remove.
    work.remove_prefix(kCreditGroupSize);
  } while (work.size() != 1 || work.front() != kCreditLineEnd);
  return plain;
}

const CreditCode* FindCreditCode(std::uint8_t character) {
  for (const CreditCode& code : CreditCodeTable)
    if (code.character == character) return &code;
  return nullptr;
}

// All or nothing: one unknown character discards the groups gathered so far. The longest text
// gives 84 * 3 + 1 = 253 bytes, within the 255 the decoder takes; 85 characters would give 256.
std::optional<std::string> EncodeCreditLine(std::string_view plain) {
  if (plain.empty() || plain.size() > kMaxCreditCharacters) return std::nullopt;
  std::string encoded;
  for (char c : plain) {
    const CreditCode* code = FindCreditCode(static_cast<std::uint8_t>(c));
    if (code == nullptr) return std::nullopt;
    for (std::uint8_t byte : code->group) encoded += static_cast<char>(byte);
  }
  encoded += static_cast<char>(kCreditLineEnd);
  return encoded;
}

// The bytes are copied into lines, so nothing refers to the input afterwards. Empty input still
// counts as one line, left empty, and returns 1.
int SplitEncodedCreditLines(std::string_view bytes, CreditLines& lines) {
  BytesSource source(bytes);
  return ReadEncodedCreditLines(source, lines);
}

}  // namespace listdoor
