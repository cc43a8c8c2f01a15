#include "util/short_forms.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strings_test {

TEST(ShortTaskID, KeepsTheFirstEightBytesOrTheWholeShorterID) {
  struct Case {
    std::string id;
    std::string want;
  };
  const Case cases[] = {
      {"0f8b7c2e-1d3a-4e5b-9c7d-123456789abc", "0f8b7c2e"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghi", "abcdefgh"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(util::shortID(c.id), c.want) << c.id;
}

TEST(Truncate, CutsLongTextToWidthWithoutSplittingACharacter) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", 5, "ab..."},                      // 6 bytes to 5
      {"abcde", 5, "abcde"},                       // exactly the width stays whole
      {"", 5, ""},
      {std::string(40, 'x'), 40, std::string(40, 'x')},
      {std::string(41, 'x'), 40, std::string(37, 'x') + "..."},
      {std::string(31, 't'), 30, std::string(27, 't') + "..."},
      {"abcdéxyz", 8, "abcd..."},                   // cut at 5 lands inside é: back to 4
      {"abcédxyz", 8, "abcé..."},                   // cut at 5 falls right after é
      {"ab\xF0\x9F\x98\x80" "cdef", 6, "ab..."},    // inside a 4-byte character
      {"ab\xF0\x9F\x98\x80" "cdef", 9, "ab\xF0\x9F\x98\x80..."},
      {"日本語のタイトル", 10, "日本..."},          // cut at 7: back to the third character's start
      {"abc\x80\x80\x80\x80\x80", 6, "abc..."},     // stray continuation bytes are cut as bytes
      {"a\x80\x80\x80\x80\x80\x80", 6, "a\x80\x80..."},
      {"abcdef", 2, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Truncate(c.text, c.width), c.want) << c.text << " / " << c.width;
}

TEST(JoinAsList, ListsItemsAsASentenceDoes) {
  EXPECT_EQ(text::JoinAsList({}, "and"), "");
  EXPECT_EQ(text::JoinAsList({"title"}, "and"), "title");
  EXPECT_EQ(text::JoinAsList({"title", "tags"}, "and"), "title and tags");
  EXPECT_EQ(text::JoinAsList({"a", "b", "c"}, "or"), "a, b or c");
}

TEST(Join, PutsTheSeparatorBetweenEveryTwoItemsEvenEmptyOnes) {
  struct Case {
    std::vector<std::string> items;
    std::string want;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, "a, b, c"},
      {{}, ""},
      {{"solo"}, "solo"},
      {{"", "x"}, ", x"},
      {{"x", ""}, "x, "},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Join(c.items, ", "), c.want) << c.want;
}

TEST(EqualFold, ComparesUnderSimpleCaseFolding) {
  struct Case {
    std::string a;
    std::string b;
    bool want;
  };
  const Case cases[] = {
      {"In-Progress", "in-progress", true},
      {"DONE", "done", true},
      {"done", "don", false},
      {"done", "donee", false},
      {"", "", true},
      {"ÉTÉ", "été", true},                 // Latin-1
      {"ΣΟΦΊΑ", "σοφία", true},             // Greek
      {"ς", "Σ", true},                     // final sigma folds with sigma
      {"ГОТОВО", "готово", true},           // Cyrillic
      {"\xE2\x84\xAA", "k", true},          // Kelvin sign
      {"\xC5\xBF", "S", true},              // long s
      {"\xE1\xBA\x9E", "ß", true},          // capital sharp s
      {"ß", "ss", false},                   // full folding is not simple folding
      {"İ", "i", false},                    // Turkic dotted I has no simple folding
      {"ı", "I", false},
      {"é", "e", false},
      {"\xFF", "\xFF", true},               // invalid bytes compare as themselves
      {"\xFF", "\xFE", false},
      {"a\xFF", "A\xFF", true},
      {"\xC3", "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(ToLower, LowersEveryLetterAndKeepsInvalidBytes) {
  EXPECT_EQ(text::ToLower("Sprint BOARD"), "sprint board");
  EXPECT_EQ(text::ToLower("ÉTÉ ΣΟΦΙΑ ГОТОВО"), "été σοφια готово");
  EXPECT_EQ(text::ToLower("A\xFF" "B"), "a\xFF" "b");
}

TEST(ReplaceControlCharacters, ReplacesEveryControlButNewlineAndTab) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain title", "plain title"},
      {"line\nnext\tcol", "line\nnext\tcol"},
      {"\x1b[31mred\x1b[0m", r + "[31mred" + r + "[0m"},
      {"\x1b]0;pwned\x07", r + "]0;pwned" + r},
      {"a\rb", "a" + r + "b"},
      {std::string("nul\0x", 5), "nul" + r + "x"},
      {"del\x7f", "del" + r},
      {"csi\xC2\x9B" "2J", "csi" + r + "2J"},     // C1 control U+009B
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},       // U+00A0 is not a control
      {"héllo 日本 😀", "héllo 日本 😀"},
      {"bad\xFF" "byte", "bad" + r + "byte"},
      {"raw\x9B" "c1", "raw" + r + "c1"},         // a lone C1 byte is not valid UTF-8
      // Bidirectional controls would reorder the rest of the line on screen.
      {"evil\u202Edm.exe", "evil" + r + "dm.exe"},
      {"\u202A\u202B\u202C\u202D", r + r + r + r},
      {"\u2066a\u2067b\u2068c\u2069", r + "a" + r + "b" + r + "c" + r},
      {"lrm\u200Erlm\u200F", "lrm" + r + "rlm" + r},
      {"alm\u061Cx", "alm" + r + "x"},  // ARABIC LETTER MARK
      // Line and paragraph separators break a line where it shows none.
      {"ls\u2028ps\u2029end", "ls" + r + "ps" + r + "end"},
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},  // the zero-width joiner stays
  };
  for (const auto& c : cases) EXPECT_EQ(text::TerminalSafe(c.in), c.want) << c.in;
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceButNotAByteOrderMark) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},  // U+00A0 and U+3000
      {"\xE2\x80\x83" "em\xC2\x85", "em"},   // U+2003 and U+0085
      {"\xEF\xBB\xBF" "bom", "\xEF\xBB\xBF" "bom"},
      {"\xE2\x80\x8B" "zwsp", "\xE2\x80\x8B" "zwsp"},  // zero-width space is not white space
      {"tail\xA0", "tail\xA0"},                 // a stray byte is kept
      {" \n ", ""},
      {"é ", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::TrimSpace(c.in), c.want) << c.in;
}

TEST(DisplayText, AltersTextOnlyForATerminal) {
  const std::string text = "title\x1b[2J";
  EXPECT_EQ(text::DisplayText(text, false), text);
  EXPECT_EQ(text::DisplayText(text, true), "title\xEF\xBF\xBD[2J");
}

}  // namespace
