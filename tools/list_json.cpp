#include "tools/list_json.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "listdoor/board_fields.h"
#include "listdoor/json_text.h"
#include "listdoor/list_store.h"
#include "platform/cp437_text.h"
#include "tools/field_values.h"
#include "tools/sysop_text.h"

namespace list_json {

using listdoor::BbsList;

namespace {

// ------------------------------------------------------------ the export

std::string JsonString(std::string_view bytes) {
  std::string out;
  listdoor::AppendCp437JsonString(out, bytes);
  return out;
}

// ------------------------------------------------------------ the import

using Json = nlohmann::json;

// The bytes of an import as nlohmann's parser reads them, one at a time,
// counting how many it has taken. Its lexer takes a NUL byte for the end
// of the text, which would let whatever follows one pass unread; a NUL is
// handed over as 01h instead, which is no JSON outside a string and a
// control character inside one, as a NUL is.
class TakenBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  TakenBytes(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}

  char operator*() const { return *at_ == '\0' ? '\x01' : *at_; }
  TakenBytes& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  TakenBytes operator++(int) {
    TakenBytes before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TakenBytes& other) const { return at_ == other.at_; }
  bool operator!=(const TakenBytes& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

// "line 3", the line of the byte at which the parser stopped, given how
// many bytes it had read (the end of the text counts as one more).
std::string LineOfStop(std::string_view text, std::size_t read) {
  const std::size_t stop = std::min(read > 0 ? read - 1 : 0, text.size());
  const auto lines = std::count(
      text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stop), '\n');
  return "line " + std::to_string(lines + 1);
}

// A byte named in a refusal: printable ASCII as it is, any other as its
// number ("<1B>"), so that no control byte of the file reaches the
// sysop's terminal.
std::string ByteInWords(char c) {
  if (c > 0x20 && c < 0x7F) return std::string(1, c);
  char number[8];
  std::snprintf(number, sizeof number, "<%02X>", static_cast<std::uint8_t>(c));
  return number;
}

// nlohmann's parse error in the import's own words. Its message reads
// "... syntax error while parsing CONTEXT - DETAIL", CONTEXT saying what
// the parser looked for ("value", "object key", "object separator",
// "object", "array") and DETAIL what it found ("unexpected ']'", or the
// lexer's "invalid string: ..."), with "; expected ..." after it. `stopped`
// is the byte the lexer stopped at, for an unknown escape.
std::string SyntaxErrorInWords(std::string_view message, char stopped,
                               bool tooDeep) {
  constexpr std::string_view kWhile = "syntax error while parsing ";
  std::string_view context, detail = message;
  if (std::size_t at = message.find(kWhile); at != std::string_view::npos) {
    std::string_view rest = message.substr(at + kWhile.size());
    std::size_t dash = rest.find(" - ");
    context = rest.substr(0, dash);
    if (dash != std::string_view::npos) detail = rest.substr(dash + 3);
  }
  // Where a value was looked for and the nesting is too deep already, the
  // depth is what is wrong, whatever came.
  if (context == "value" && tooDeep) return "nested too deep";
  if (detail.ends_with("; expected end of input"))
    return "text after the end of the list";
  // Where a separator was looked for, whatever came instead is wrong,
  // even a string that is broken in itself.
  if (context == "object separator")
    return "\":\" expected after a member's name";
  if (context == "object") return "\",\" or \"}\" expected";
  if (context == "array") return "\",\" or \"]\" expected";
  constexpr std::string_view kBadString = "invalid string: ";
  if (detail.starts_with(kBadString)) {
    detail.remove_prefix(kBadString.size());
    if (detail.starts_with("control character"))
      return "a control character inside a string";
    if (detail.starts_with("missing closing quote"))
      return "a string without its closing quote";
    if (detail.starts_with("'\\u' must be followed by 4 hex digits"))
      return "a bad \\u escape";
    if (detail.starts_with("surrogate"))
      return "a lone surrogate in a \\u escape";
    if (detail.starts_with("forbidden character after backslash"))
      return "an unknown escape \\" + ByteInWords(stopped);
    if (detail.starts_with("ill-formed UTF-8 byte"))
      return "a string that is not valid UTF-8";
    return std::string(detail.substr(0, detail.find(';')));
  }
  if (context == "object key") return "a member's name in quotes expected";
  // The parser's other error, out of its syntax: a number beyond a double.
  if (detail.find("number overflow") != std::string_view::npos)
    return "a number too large";
  if (detail.starts_with("unexpected end of input"))
    return "the text ends where a value should be";
  return "a value expected";
}

// The parser's events, in the file's order, read as a list: the root an
// array, each item an object, each member "entry" (whatever it holds),
// "placeholder" (true or false) or a field's name with a string. The first
// thing that is not so is kept, and the parse goes on, so that a syntax
// error anywhere is told first, as the text is no JSON at all.
class ListEvents : public nlohmann::json_sax<Json> {
 public:
  ListEvents(const std::string& source, std::string_view text,
             const std::size_t& taken, std::vector<ImportedEntry>& entries)
      : source_(source), text_(text), taken_(taken), entries_(entries) {}

  // "line 3: ..." when the text is no JSON or lies too deep.
  const std::string& malformed() const { return malformed_; }
  // The first thing wrong with the list, with the file's name.
  const std::string& wrong() const { return wrong_; }

  bool null() override { return Value(Kind::kOther); }
  bool boolean(bool value) override { return Value(Kind::kBool, value); }
  bool number_integer(number_integer_t) override { return Value(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override {
    return Value(Kind::kOther);
  }
  bool number_float(number_float_t, const string_t&) override {
    return Value(Kind::kOther);
  }
  bool string(string_t& text) override {
    return Value(Kind::kString, false, &text);
  }
  bool binary(binary_t&) override { return Value(Kind::kOther); }
  bool start_object(std::size_t) override {
    if (!Value(Kind::kObject)) return false;
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    key_ = name;
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1 && wrong_.empty()) entries_.push_back(std::move(entry_));
    return true;
  }
  bool start_array(std::size_t) override {
    if (!Value(Kind::kArray)) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t read, const std::string&,
                   const nlohmann::detail::exception& error) override {
    const char stopped =
        read > 0 && read <= text_.size() ? text_[read - 1] : '\0';
    malformed_ =
        LineOfStop(text_, read) + ": " +
        SyntaxErrorInWords(error.what(), stopped, depth_ > kDeepestValue);
    return false;
  }

 private:
  enum class Kind { kObject, kArray, kString, kBool, kOther };

  // A value begins, in depth_ containers.
  bool Value(Kind kind, bool boolean = false, std::string* text = nullptr) {
    if (depth_ > kDeepestValue) {
      malformed_ = LineOfStop(text_, taken_) + ": nested too deep";
      return false;
    }
    if (!wrong_.empty()) return true;
    if (depth_ == 0) {
      if (kind != Kind::kArray)
        wrong_ = source_ + ": the list is a JSON array of entries";
    } else if (depth_ == 1) {
      entry_ = ImportedEntry{};
      entry_.where =
          source_ + ": entry " + std::to_string(++number_) + " of the file";
      if (kind != Kind::kObject)
        wrong_ = entry_.where + ": is not a JSON object";
    } else if (depth_ == 2) {
      Member(kind, boolean, text);
    }
    return true;
  }

  void Member(Kind kind, bool boolean, std::string* text) {
    if (key_ == "entry") return;
    if (key_ == "placeholder") {
      if (kind != Kind::kBool)
        wrong_ = entry_.where + ": \"placeholder\" is true or false";
      entry_.placeholder = boolean;
      return;
    }
    const field_values::Field* field = field_values::FieldCalled(key_);
    if (!field) {
      wrong_ = entry_.where + ": unknown field \"" + key_ + "\"";
      return;
    }
    const std::string name(field->name);
    if (kind != Kind::kString) {
      wrong_ = entry_.where + ", field " + name + ": is not a string";
      return;
    }
    // A field named twice (by its name or its label) takes the last
    // value, as a JSON object's repeated member does.
    entry_.values[name] = std::move(*text);
  }

  const std::string& source_;
  std::string_view text_;
  const std::size_t& taken_;
  std::vector<ImportedEntry>& entries_;
  int depth_ = 0;   // the containers open
  int number_ = 0;  // the entries of the file so far
  std::string key_;
  ImportedEntry entry_;
  std::string malformed_, wrong_;
};

}  // namespace

std::string ExportedList(const BbsList& list) {
  std::string out = "[\n";
  for (int i = 0; i < BbsList::kEntries; ++i) {
    out += "  {\n    \"entry\": " + std::to_string(i + 1) +
           ",\n    \"placeholder\": " +
           (listdoor::IsPlaceholderEntry(list, i) ? "true" : "false");
    for (const listdoor::BoardField& field : listdoor::kBoardFields)
      out += ",\n    \"" + std::string(field.name) +
             "\": " + JsonString(field.get(list, i));
    out += i + 1 < BbsList::kEntries ? "\n  },\n" : "\n  }\n";
  }
  return out + "]\n";
}

bool ReadEntries(const std::string& source, std::string_view text,
                 std::vector<ImportedEntry>& entries, std::string* refusal) {
  // nlohmann's parser skips a byte order mark at the start; no export
  // writes one, and the import takes it as the stray bytes they are.
  if (text.starts_with("\xEF\xBB\xBF")) {
    *refusal = source + ": not valid JSON: line 1: a value expected";
    return false;
  }
  std::size_t taken = 0;
  ListEvents events(source, text, taken, entries);
  const bool parsed =
      Json::sax_parse(TakenBytes(text.data(), &taken),
                      TakenBytes(text.data() + text.size(), &taken), &events);
  if (!parsed || !events.malformed().empty()) {
    *refusal = source + ": not valid JSON: " + events.malformed();
    return false;
  }
  if (!events.wrong().empty()) {
    *refusal = events.wrong();
    return false;
  }
  return true;
}

}  // namespace list_json
