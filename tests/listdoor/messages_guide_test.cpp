// The sysop guide's table of messages against the door's tables of
// messages (doorkit/messages.h, listdoor/messages.h): every message the
// door can write is in the guide, and the guide lists no message the door
// does not have, so a changed message cannot leave the guide behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/messages.h"
#include "listdoor/messages.h"
#include "testkit/scratch_dir.h"

namespace {

using doorkit::Message;

constexpr std::string_view kSmallSquare = "\xE2\x96\xA0";  // ■ in UTF-8
constexpr std::string_view kPart = "{}";

using testkit::ReadFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the sysop reads on the console, as the guide writes it: escape
// sequences and bells left out, FEh as ■.
std::string Shown(std::string_view cp437) {
  std::string shown;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    char c = cp437[i];
    if (c == '\x1b' && i + 1 < cp437.size() && cp437[i + 1] == '[') {
      i += 2;
      while (i < cp437.size() && !(cp437[i] >= '@' && cp437[i] <= '~')) ++i;
    } else if (c == '\a') {
    } else if (c == '\xFE') {
      shown += kSmallSquare;
    } else {
      shown += c;
    }
  }
  return shown;
}

// The backticked spans of the first column of the table in the guide's
// Messages section.
std::vector<std::string> GuideMessages(const std::string& guide) {
  std::vector<std::string> lines = Lines(guide);
  const std::regex heading(R"(^#+\s+Messages\s*$)");
  std::size_t i = 0;
  while (i < lines.size() && !std::regex_match(lines[i], heading)) ++i;
  while (i < lines.size() && !lines[i].starts_with('|')) {
    if (i > 0 && lines[i].starts_with('#') &&
        !std::regex_match(lines[i], heading))
      return {};  // the next section began before any table
    ++i;
  }
  std::vector<std::string> messages;
  // The header row and the rule under it hold no message.
  for (std::size_t row = i + 2; row < lines.size(); ++row) {
    const std::string& line = lines[row];
    if (!line.starts_with('|')) break;
    bool inCode = false;
    std::string span;
    for (std::size_t k = 1; k < line.size(); ++k) {
      char c = line[k];
      if (c == '`') {
        if (inCode) messages.push_back(span);
        span.clear();
        inCode = !inCode;
      } else if (inCode) {
        span += c;
      } else if (c == '|') {
        break;
      }
    }
  }
  return messages;
}

// The credits file's own message as shipped: line 5 of its source, which
// is already in UTF-8.
std::string ShippedOwnMessage() {
  std::vector<std::string> lines = Lines(ReadFile(LISTDOOR_CREDITS_SOURCE));
  return lines.size() >= 5 ? lines[4] : std::string();
}

struct CodeMessage {
  Message message;
  std::string guideForm;  // as the guide should show it, in UTF-8
};

std::vector<CodeMessage> CodeMessages() {
  std::vector<CodeMessage> all;
  auto add = [&](const auto& table) {
    for (const Message& m : table) {
      std::string form;
      if (m.bytes == kPart)
        form = ShippedOwnMessage();
      else if (!m.guideForm.empty())
        form = Shown(m.guideForm);
      else
        form = Shown(m.bytes);
      all.push_back({m, form});
    }
  };
  add(doorkit::kKitMessages);
  add(listdoor::kDoorMessages);
  return all;
}

std::string RegexEscaped(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

class MessagesGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    guide_ = GuideMessages(ReadFile(LISTDOOR_SYSOP_GUIDE));
    ASSERT_FALSE(guide_.empty())
        << "no table of messages under a Messages heading in "
        << LISTDOOR_SYSOP_GUIDE;
    code_ = CodeMessages();
  }
  std::vector<std::string> guide_;
  std::vector<CodeMessage> code_;
};

TEST_F(MessagesGuide, EveryMessageOfTheDoorIsInTheGuide) {
  for (const CodeMessage& m : code_) {
    EXPECT_NE(std::find(guide_.begin(), guide_.end(), m.guideForm),
              guide_.end())
        << m.message.name << ": the guide should list `" << m.guideForm
        << "` (" << LISTDOOR_SYSOP_GUIDE << ")";
  }
}

TEST_F(MessagesGuide, EveryMessageInTheGuideIsOneTheDoorHas) {
  for (const std::string& listed : guide_) {
    bool known = false;
    for (const CodeMessage& m : code_) known = known || m.guideForm == listed;
    EXPECT_TRUE(known) << "the guide lists `" << listed
                       << "`, which no table of messages holds";
  }
}

// A hand-written guide form must be the message itself with its parts put
// in, and only a message with parts may have one.
TEST_F(MessagesGuide, EachGuideFormFitsItsMessage) {
  for (const CodeMessage& m : code_) {
    std::string_view bytes = m.message.bytes;
    bool hasPart = bytes.find(kPart) != std::string_view::npos;
    EXPECT_EQ(hasPart, !m.message.guideForm.empty() || bytes == kPart)
        << m.message.name;
    // A message without parts is listed as itself: nothing to fit.
    if (!hasPart) continue;
    std::string pattern;
    std::string shown = Shown(bytes);
    for (std::size_t at = 0;;) {
      std::size_t part = shown.find(kPart, at);
      pattern += RegexEscaped(std::string_view(shown).substr(at, part - at));
      if (part == std::string::npos) break;
      pattern += ".+";
      at = part + kPart.size();
    }
    EXPECT_TRUE(std::regex_match(m.guideForm, std::regex(pattern)))
        << m.message.name << ": `" << m.guideForm << "` is not `" << shown
        << "` with its parts put in";
  }
}

// A file name may hold braces: what is put in is never filled again.
TEST(FillMessage, PutsEachPartInItsPlaceAndNoMore) {
  EXPECT_EQ(doorkit::FillMessage("Runtime error {} at {}",
                                 {"2", "read of \\{A}\\BBS.DAT"}),
            "Runtime error 2 at read of \\{A}\\BBS.DAT");
  EXPECT_EQ(doorkit::FillMessage(doorkit::kDorInfoUnreadable, {"DORINFO{}.DEF"}),
            "\x1b[40m\x1b[2J\xFE ERROR READING DORINFO{}.DEF\a");
  EXPECT_EQ(doorkit::FillMessage("{} and {}", {"one"}), "one and ");
}

}  // namespace
