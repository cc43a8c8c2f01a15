#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "text/terminal_safe.h"

namespace utf8_test {

TEST(DecodeRune, AcceptsEveryValidLengthAndRefusesWhatIsNotUTF8) {
  struct Case {
    std::string bytes;
    char32_t rune;
    std::size_t size;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", 0, 0},
      {"\x80", 0, 0},              // a continuation byte cannot lead
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", 0, 0},  // overlong, four bytes
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},          // cut short
      {"\xE2\x28\xA1", 0, 0},      // a second byte that does not continue
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = text::DecodeRune(c.bytes);
    EXPECT_EQ(r.size, c.size) << testing::PrintToString(c.bytes);
    if (c.size != 0) {
      EXPECT_EQ(r.value, c.rune) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(DisplayWidth, CountsTerminalCellsAndOneCellPerInvalidByte) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xC3\xA9", 4},              // é precomposed
      {"cafe\xCC\x81", 4},             // e and a combining acute accent
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本: two wide characters
      {"\xF0\x9F\x98\x80", 2},         // an emoji
      {"a\xFF\xFE" "b", 4},            // invalid bytes: one each
      {"\xE2\x82", 2},                 // a truncated sequence: one per byte
  };
  for (const auto& c : cases) EXPECT_EQ(text::DisplayWidth(c.text), c.want) << testing::PrintToString(c.text);
}

TEST(DisplayWidth, CountsAGraphemeClusterAsTheTerminalDrawsIt) {
  struct Case {
    std::string text;
    std::size_t width;
    std::size_t firstCluster;  // bytes of the cluster NextGrapheme finds first
  };
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string thumbsMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone
  const std::string flagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // a text heart shown as a picture
  const Case cases[] = {
      {family, 2, family.size()},
      {family + "x", 3, family.size()},
      {thumbsMedium, 2, thumbsMedium.size()},
      {flagDE, 2, flagDE.size()},
      {flagDE + flagDE, 4, flagDE.size()},
      {flagDE.substr(0, 4), 1, 4},  // one regional indicator alone
      {heart, 2, heart.size()},
      {"e\xCC\x81\xCC\xA3", 1, 5},  // e with two combining marks
      {"\xCC\x81", 0, 2},            // a combining mark with nothing to sit on
      {"a\xCC\x81" "b", 2, 3},
      {"\xE1\x84\x80\xE1\x85\xA1", 2, 6},  // a Hangul syllable from its jamo
      {"\r\n", 0, 1},                // control characters stand alone
      {"\x01\xCC\x81", 0, 1},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xFF", 3, 7},  // a join cut short by an invalid byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(text::DisplayWidth(c.text), c.width);
    EXPECT_EQ(text::NextGrapheme(c.text).size, c.firstCluster);
  }
}

TEST(RuneCount, CountsCharactersAndEachStrayByte) {
  EXPECT_EQ(text::RuneCount("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);
  EXPECT_EQ(text::RuneCount("a\xE2\x82" "b"), 4u);
  EXPECT_EQ(text::RuneCount(""), 0u);
}

TEST(TruncateBytes, NeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"ab\xC3\xA9", 3, "ab"},                       // inside é
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, ""},                  // inside a four-byte character
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"a\x80\x80\x80\x80", 3, "a\x80\x80"},         // stray continuation bytes cut as bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::TruncateBytes(c.text, c.max), c.want) << testing::PrintToString(c.text) << " / " << c.max;
  }
}

TEST(ToValidUTF8, ReplacesEachInvalidByteAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"plain \x1B text", "plain \x1B text"},                      // controls are not its business
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"caf\xE9", "caf" + r},                                      // Latin-1
      {"\xC3", r},                                                 // cut short at the end
      {"\xE2\x82x", r + r + "x"},                                  // cut short before more text
      {"\xC0\xAF", r + r},                                         // overlong
      {"\xED\xA0\x80", r + r + r},                                 // a surrogate
      {"\xFF\x80", r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(text::ToValidUTF8(c.text), c.want);
    EXPECT_EQ(text::IsValidUTF8(c.text), c.want == c.text);
  }
}

TEST(FirstInvalidUTF8Line, NamesTheLineOfTheFirstBadByte) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"title: Caf\xC3\xA9 menu\n\nbody\n", 0},
      {"title: Caf\xE9 menu\n", 1},                // Latin-1
      {"a\nb\n\ncaf\xE9\nd\xFF\n", 4},           // the first of two
      {"a\r\nb\r\n\xC3", 3},                     // cut short at the end, CR LF lines
      {"\n\n\xED\xA0\x80", 3},                    // a surrogate
      {"\xEF\xBB\xBFtitle: x\n", 0},              // a byte-order mark is UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(text::FirstInvalidUTF8Line(c.text), c.want);
  }
  EXPECT_EQ(text::InvalidUTF8Message("t.md", 4), "t.md: line 4 is not valid UTF-8");
}

TEST(TerminalSafe, ReplacesControlsAndInvalidBytesButKeepsNewlineAndTab) {
  EXPECT_EQ(text::TerminalSafe("a\x1B]0;title\x07" "b"), "a\xEF\xBF\xBD]0;title\xEF\xBF\xBD" "b");
  EXPECT_EQ(text::TerminalSafe("x\xC2\x9B" "2J"), "x\xEF\xBF\xBD" "2J");  // C1 CSI
  EXPECT_EQ(text::TerminalSafe("x\x9B" "2J"), "x\xEF\xBF\xBD" "2J");      // a stray 0x9B byte
  EXPECT_EQ(text::TerminalSafe("line\n\tnext\x7F"), "line\n\tnext\xEF\xBF\xBD");
  EXPECT_EQ(text::DisplayText("\x1B[2J", false), "\x1B[2J");
}

TEST(HasControlByte, FindsAsciiControlsOnly) {
  EXPECT_TRUE(text::HasControlByte("a\nb"));
  EXPECT_TRUE(text::HasControlByte("a\x7F"));
  EXPECT_FALSE(text::HasControlByte("caf\xC3\xA9 \xC2\x85"));  // U+0085 is not an ASCII control
}

}  // namespace
