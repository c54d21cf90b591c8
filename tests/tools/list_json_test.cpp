// The JSON reader of the list's import (tools/list_json.h): each way a text
// is no JSON, told in the import's words with its line; the nesting, NUL
// bytes and bytes that are not UTF-8 of a hostile file; what a list must
// be, told in the file's order; and the entries read from a list.
#include "tools/list_json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/imported_entry.h"

namespace {

using namespace std::string_literals;

// Holds list_json::ReadEntries to both its outcomes: a table of texts it must refuse, each with
// its whole message, and separate tests of lists it must read, which compare the values,
// placeholder flag and origin of the entries. Each call names the file "in", and that name opens
// the refusals as well as an entry's where. A run of brackets as long as the reader's own depth
// limit builds the texts that lie at the limit and just past it.
struct Refusal {
  const char* name;
  std::string text;
  std::string says;  // the whole refusal, the file named "in"
};

// Adds the opening shared by the refusals of the JSON syntax and nesting. A row of kRefusals that
// spells out its message without it holds a text that parses but is no proper list.
std::string NotJson(const std::string& what) {
  return "in: not valid JSON: " + what;
}

// One "[" for each container a value may lie in, so one more bracket before it puts the next value
// a container too deep. The parentheses matter: braces would choose the initializer-list
// constructor instead of count and character. It stands above kRefusals because that table is
// built from it, and objects of one source file are initialised in order of definition.
const std::string kDeepest(list_json::kDeepestValue, '[');

// Some rows fix which of two faults is told. Depth comes before the value itself, so an x too deep
// is "nested too deep" and not "a value expected". A syntax error comes before what an entry
// holds, even when it stands later: the stray x after the list is told, not the unknown field
// phone. Among the entries the first fault in the file counts, so entry 2's phone is told before
// the 7 that is entry 3. Texts with a raw NUL carry the s suffix to keep the bytes after it.
const Refusal kRefusals[] = {
    {"nothing", "", NotJson("line 1: the text ends where a value should be")},
    {"only blanks", " \n\t",
     NotJson("line 2: the text ends where a value should be")},
    {"the end after a comma", "[1,\n",
     NotJson("line 2: the text ends where a value should be")},
    {"two values", "[1\n 2]", NotJson("line 2: \",\" or \"]\" expected")},
    {"an array cut short", "[1", NotJson("line 1: \",\" or \"]\" expected")},
    {"a broken string where a comma goes", "[1 \"\x01\"]",
     NotJson("line 1: \",\" or \"]\" expected")},
    {"no colon", "[{\"a\" 1}]",
     NotJson("line 1: \":\" expected after a member's name")},
    {"two members without a comma", "[{\"a\":1 \"b\":2}]",
     NotJson("line 1: \",\" or \"}\" expected")},
    {"a name without quotes", "[{name:1}]",
     NotJson("line 1: a member's name in quotes expected")},
    {"a comma before the brace", "[{\"name\":\"x\",}]",
     NotJson("line 1: a member's name in quotes expected")},
    {"a comma before the bracket", "[1,]", NotJson("line 1: a value expected")},
    {"a word that is no literal", "[tru\n]",
     NotJson("line 1: a value expected")},
    {"a comment", "[/* */]", NotJson("line 1: a value expected")},
    {"a number that is no number", "[{\"entry\": 1.2.3}]",
     NotJson("line 1: \",\" or \"}\" expected")},
    {"a number beyond a double", "[{\"entry\": 1e400}]",
     NotJson("line 1: a number too large")},
    {"text after the list", "[]\n\nx",
     NotJson("line 3: text after the end of the list")},
    {"a second list", "[][]",
     NotJson("line 1: text after the end of the list")},
    {"a control character in a string", "[\"a\tb\"]",
     NotJson("line 1: a control character inside a string")},
    {"a string without its end", "[\n\"abc",
     NotJson("line 2: a string without its closing quote")},
    {"a bad \\u escape", "[\"\\u12G4\"]", NotJson("line 1: a bad \\u escape")},
    {"a lone low surrogate", "[\"\\udc00\"]",
     NotJson("line 1: a lone surrogate in a \\u escape")},
    {"a high surrogate before a letter", "[\"\\ud800\\u0041\"]",
     NotJson("line 1: a lone surrogate in a \\u escape")},
    {"an unknown escape", "[\"\\q\"]",
     NotJson("line 1: an unknown escape \\q")},
    {"an escape of a control byte", "[\"\\\x1b[2J\"]",
     NotJson("line 1: an unknown escape \\<1B>")},
    {"a byte order mark", "\xEF\xBB\xBF[]",
     NotJson("line 1: a value expected")},
    // A hostile file.
    {"a string that is not UTF-8", "[\"caf\x82\"]",
     NotJson("line 1: a string that is not valid UTF-8")},
    {"an overlong form", "[{\"name\":\"\xc0\xaf\"}]",
     NotJson("line 1: a string that is not valid UTF-8")},
    {"a NUL after the list", "[]\0[]"s,
     NotJson("line 1: text after the end of the list")},
    {"a NUL where a value goes", "[\0]"s, NotJson("line 1: a value expected")},
    {"a NUL in a string", "[\"a\0\"]"s,
     NotJson("line 1: a control character inside a string")},
    {"a value one container too deep", "[\n" + kDeepest + "1",
     NotJson("line 2: nested too deep")},
    {"an array one container too deep", "[\n\n" + kDeepest + "[]",
     NotJson("line 3: nested too deep")},
    {"a broken value too deep", "[" + kDeepest + "x",
     NotJson("line 1: nested too deep")},
    {"nested 200000 deep", std::string(200000, '['),
     NotJson("line 1: nested too deep")},
    {"nested too deep in a field", "[{\"name\":" + kDeepest + "]",
     NotJson("line 1: nested too deep")},
    // What a list is, once the text is JSON.
    {"an object", "{\"name\":\"x\"}",
     "in: the list is a JSON array of entries"},
    {"a string", "\"x\"", "in: the list is a JSON array of entries"},
    {"an entry that is no object", "[{}, [], {}]",
     "in: entry 2 of the file: is not a JSON object"},
    {"a placeholder that is not true or false", "[{\"placeholder\":\"yes\"}]",
     "in: entry 1 of the file: \"placeholder\" is true or false"},
    {"an unknown field", "[{\"name\":\"x\",\"phone\":\"1\"}]",
     "in: entry 1 of the file: unknown field \"phone\""},
    {"a field that is no string", "[{\"name\":5}]",
     "in: entry 1 of the file, field name: is not a string"},
    {"a field that is an object", "[{\"name\":{\"a\":\"x\"}}]",
     "in: entry 1 of the file, field name: is not a string"},
    {"the first of two names that is no string",
     "[{\"name\":null,\"name\":\"x\"}]",
     "in: entry 1 of the file, field name: is not a string"},
    {"the first wrong thing in the file",
     "[{\"info1\":\"a\"},{\"phone\":\"1\"},7]",
     "in: entry 2 of the file: unknown field \"phone\""},
    {"a syntax error before the list's own", "[{\"phone\":\"1\"}] x",
     NotJson("line 1: text after the end of the list")},
};

TEST(ListJsonImport, RefusesEachTextAsTheTableSays) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    // Both results are made anew for each row, so a message from the row before cannot pass for
    // this one's. The checks below are EXPECTs, which lets the remaining rows run after a
    // mismatch.
    std::vector<ImportedEntry> entries;
    std::string refusal;
    EXPECT_FALSE(list_json::ReadEntries("in", r.text, entries, &refusal));
    EXPECT_EQ(refusal, r.says);
  }
}

TEST(ListJsonImport, ReadsEachEntryInTheFilesOrder) {
  // The first entry's "entry" member may hold nested JSON of any kind and leaves no trace in
  // values, and placeholder goes to its own flag. The second entry has a repeated name, an empty
  // string, and an escaped surrogate pair followed by an escaped NUL.
  const std::string text =
      "\r\n [ {\"entry\": {\"any\": [1, 2.5e3, -0, true, null]},\n"
      "  \"placeholder\": true, \"name\": \"Caf\\u00e9 \\\"\\/\\\\\"},\n"
      "  {\"name\": \"a\", \"name\": \"b\", \"info4\": \"\", "
      "\"placeholder\": false,\n"
      "   \"sysop\": \"\\ud83d\\ude00\\u0000\"},\n"
      "  {} ]\n";
  std::vector<ImportedEntry> entries;
  std::string refusal;
  ASSERT_TRUE(list_json::ReadEntries("in", text, entries, &refusal)) << refusal;
  // An ASSERT, since the checks below index entries 0 to 2.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].placeholder);
  EXPECT_EQ(entries[0].values,
            (std::map<std::string, std::string>{{"name", "Café \"/\\"}}));
  EXPECT_EQ(entries[0].where, "in: entry 1 of the file");
  EXPECT_FALSE(entries[1].placeholder);
  // The later name "b" replaces "a", and info4 is kept though empty. D83D and DE00 join into one
  // character: 10000 + 3D * 400 + 200 = 1F600, all in hex. The NUL stays in the value as a byte,
  // though a raw one in a string is refused.
  EXPECT_EQ(entries[1].values,
            (std::map<std::string, std::string>{
                {"name", "b"}, {"info4", ""}, {"sysop", "\U0001F600\0"s}}));
  EXPECT_TRUE(entries[2].values.empty());
  EXPECT_EQ(entries[2].where, "in: entry 3 of the file");
}

// A member named by the screens' label is held under the field's name;
// named twice, in either spelling, the field takes the last value.
TEST(ListJsonImport, HoldsAFieldNamedByItsLabelUnderItsName) {
  std::vector<ImportedEntry> entries;
  std::string refusal;
  ASSERT_TRUE(list_json::ReadEntries(
      "in",
      "[{\"Software\": \"a\", \"info3\": \"b\", \"Board-Name\": \"n\", "
      "\"info4\": \"c\", \"networks\": \"d\"}]",
      entries, &refusal))
      << refusal;
  ASSERT_EQ(entries.size(), 1u);
  // Both orders are tried: Software sets info3 to "a" before info3 itself makes it "b", and info4
  // is "c" until networks makes it "d". Board-Name alone is enough to fill name.
  EXPECT_EQ(entries[0].values,
            (std::map<std::string, std::string>{
                {"info3", "b"}, {"name", "n"}, {"info4", "d"}}));
}

TEST(ListJsonImport, TakesTheDeepestValueAndAnEmptyList) {
  std::vector<ImportedEntry> entries;
  std::string refusal;
  // An empty array in as many containers as a value may lie in holds no
  // value too deep: the text is JSON, and its entry no object.
  EXPECT_FALSE(list_json::ReadEntries(
      "in", "[" + kDeepest + std::string(list_json::kDeepestValue + 1, ']'),
      entries, &refusal));
  // This message, rather than "nested too deep", shows that the limit itself is still allowed: the
  // outer bracket and kDeepest open kDeepestValue + 1 arrays, and the innermost lies in exactly
  // kDeepestValue of them.
  EXPECT_EQ(refusal, "in: entry 1 of the file: is not a JSON object");
  EXPECT_TRUE(list_json::ReadEntries("in", " [ ] ", entries, &refusal));
  // The same vector went through the refused call above, so this also fails if that call left an
  // entry behind that the second did not clear.
  EXPECT_TRUE(entries.empty());
}

}  // namespace
