// The CSV reader of the list's import (tools/csv_rows.h): what each text
// reads as, and each malformed text refused with its line.
#include "tools/csv_rows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using csv_rows::Row;
using namespace std::string_literals;

// Runs one table of texts through csv_rows::ReadRows as a parameterised suite, so that each row of
// kCases becomes a test of its own. An empty refusal picks the reading branch, where the rows are
// compared whole; any other picks the refusing branch, where no rows may come back and the message
// must match to the letter.
struct Case {
  const char* name;
  std::string text;
  std::vector<Row> rows;
  std::string refusal;  // empty when the text reads
};

const Case kCases[] = {
    {"nothing", "", {}, ""},
    {"one row", "a,b,c\n", {{"a", "b", "c"}}, ""},
    {"no line end at the end", "a,b", {{"a", "b"}}, ""},
    {"empty fields", ",x,\n", {{"", "x", ""}}, ""},
    {"a blank line is one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}, ""},
    {"every kind of line end",
     "a\r\nb\rc\nd",
     {{"a"}, {"b"}, {"c"}, {"d"}},
     ""},
    {"a comma in quotes", "\"x,y\",z\n", {{"x,y", "z"}}, ""},
    {"doubled quotes", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}, ""},
    {"line ends in quotes",
     "\"two\nlines\",\"cr\r\nlf\"\n",
     {{"two\nlines", "cr\r\nlf"}},
     ""},
    {"an empty quoted field last", "a,\"\"", {{"a", ""}}, ""},
    {"bytes as they are",
     "caf\x82,\x1b[2J,\0!\n"s,
     {{"caf\x82", "\x1b[2J", "\0!"s}},
     ""},
    {"a quote inside a field",
     "name\nab\"c\n",
     {},
     "line 2: a quote inside a field that is not quoted"},
    {"a quote after a quoted field",
     "\"a\" \"b\"\n",
     {},
     "line 1: text after a quoted field"},
    {"text after a quoted field",
     "x\n\"ab\"c,1\n",
     {},
     "line 2: text after a quoted field"},
    {"text after a field of two lines",
     "\"a\nb\"c\n",
     {},
     "line 2: text after a quoted field"},
    {"no closing quote",
     "name,number\n\"open,1\n",
     {},
     "line 2: a quoted field without its closing quote"},
    {"no closing quote, said where it opens",
     "x\n\"a\nb\nc",
     {},
     "line 2: a quoted field without its closing quote"},
    {"a doubled quote is no closing one",
     "\"a\"\"\n",
     {},
     "line 1: a quoted field without its closing quote"},
};

class CsvRowsTable : public testing::TestWithParam<Case> {};

TEST_P(CsvRowsTable, ReadsOrRefusesAsTheTableSays) {
  const Case& c = GetParam();
  std::string refusal;
  std::optional<std::vector<Row>> rows = csv_rows::ReadRows(c.text, &refusal);
  if (c.refusal.empty()) {
    // Ends the test on an unexpected refusal, because the next check dereferences the optional.
    ASSERT_TRUE(rows) << refusal;
    EXPECT_EQ(*rows, c.rows);
  } else {
    EXPECT_FALSE(rows);
    EXPECT_EQ(refusal, c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRowsTable, testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name;
                           // GoogleTest takes only letters, digits and underscores here and wants
                           // each name once, so rows whose names differ only in punctuation would
                           // clash; "a comma in quotes" becomes a_comma_in_quotes.
                           for (char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c))
                                         ? c
                                         : '_';
                           return name;
                         });

}  // namespace
