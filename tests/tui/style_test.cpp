/*
 * Checks the style renderer. A Style built from chained setters renders text as escape-wrapped,
 * padded, word-wrapped and bordered blocks, with colours chosen by a process-wide colour profile
 * and background setting. The measuring helpers (Width, Height, JoinHorizontal, CutLine) count
 * display cells, skip escapes and run without the fixture.
 */
#include "tui/style.h"

#include <gtest/gtest.h>

namespace tui {
namespace style_test {

// Some tests change the colour profile and background, and every later render reads them, so each
// test starts from truecolour on a dark background to keep the expected escapes exact.
class StyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColorProfile(ColorProfile::TrueColor);
    SetDarkBackground(true);
  }
};

TEST_F(StyleTest, PlainStyleLeavesTextAlone) {
  EXPECT_EQ(Style().Render("hello"), "hello");
  EXPECT_EQ(Style().Render(""), "");
  // A tab becomes four spaces wherever it falls, not a run to the next tab stop.
  EXPECT_EQ(Style().Render("a\tb"), "a    b");
  // Lines of a block are padded to the widest one.
  EXPECT_EQ(Style().Render("ab\nc"), "ab\nc ");
}

TEST_F(StyleTest, ColoursAndBoldWrapEachLine) {
  auto s = Style().Bold(true).Foreground(Color("#FF0000")).Background(Color("#000080"));
  EXPECT_EQ(s.Render("hi"), "\x1b[1;38;2;255;0;0;48;2;0;0;128mhi\x1b[0m");
  // Each line gets its own bold and reset; the space padding "a" to the width of "bc" falls
  // outside them.
  EXPECT_EQ(Style().Bold(true).Render("a\nbc"), "\x1b[1ma\x1b[0m \n\x1b[1mbc\x1b[0m");
}

TEST_F(StyleTest, AdaptiveColourFollowsTheBackground) {
  auto s = Style().Foreground(Color("#010203", "#0A0B0C"));
  // With two colours, the second serves a dark background, so #0A0B0C gives 10;11;12. The setting
  // is read at render time, not when the style was built.
  EXPECT_EQ(s.Render("x"), "\x1b[38;2;10;11;12mx\x1b[0m");
  SetDarkBackground(false);
  EXPECT_EQ(s.Render("x"), "\x1b[38;2;1;2;3mx\x1b[0m");
}

TEST_F(StyleTest, ReducedProfilesUseTheNearestColour) {
  auto s = Style().Foreground(Color("#FF0000"));
  SetColorProfile(ColorProfile::ANSI256);
  // Pure red maps to palette index 196, the red corner of the 6x6x6 cube (16 + 36 × 5), and to
  // bright red 91 under ANSI16; NoColor drops the colour but keeps bold.
  EXPECT_EQ(s.Render("x"), "\x1b[38;5;196mx\x1b[0m");
  SetColorProfile(ColorProfile::ANSI16);
  EXPECT_EQ(s.Render("x"), "\x1b[91mx\x1b[0m");
  SetColorProfile(ColorProfile::NoColor);
  EXPECT_EQ(s.Render("x"), "x");
  EXPECT_EQ(s.Bold(true).Render("x"), "\x1b[1mx\x1b[0m");
}

TEST_F(StyleTest, AnInvalidColourIsNoColour) {
  // Only "#" with six hex digits parses; anything else is an empty colour that renders nothing.
  EXPECT_TRUE(Color("red").empty());
  EXPECT_TRUE(Color("#12345").empty());
  EXPECT_EQ(Style().Foreground(Color("#GGGGGG")).Render("x"), "x");
}

TEST_F(StyleTest, PaddingTakesTheBackground) {
  EXPECT_EQ(Style().Padding(0, 1).Render("ab"), " ab ");
  EXPECT_EQ(Style().PaddingLeft(2).Render("x"), "  x");
  EXPECT_EQ(Style().Padding(1, 0).Render("x"), " \nx\n ");
  auto bg = Style().Background(Color("#000000")).Padding(0, 1);
  // Each padding run and the text are wrapped separately in the background, so the padding is
  // coloured too.
  EXPECT_EQ(bg.Render("x"), "\x1b[48;2;0;0;0m \x1b[0m\x1b[48;2;0;0;0mx\x1b[0m\x1b[48;2;0;0;0m \x1b[0m");
}

TEST_F(StyleTest, WidthPadsAndWrapsInsideThePadding) {
  EXPECT_EQ(Style().Width(6).Render("ab"), "ab    ");
  EXPECT_EQ(Style().Width(6).Padding(0, 1).Render("ab"), " ab   ");
  // Words wrap at the width less the padding; a word longer than a line is cut.
  EXPECT_EQ(Style().Width(7).Render("one two three"), "one two\nthree  ");
  EXPECT_EQ(Style().Width(6).Padding(0, 1).Render("one two"), " one  \n two  ");
  EXPECT_EQ(Style().Width(4).Render("abcdefghij"), "abcd\nefgh\nij  ");
  // Wide characters count two columns.
  EXPECT_EQ(Style().Width(5).Render("中文字"), "中文 \n字   ");
  // Existing line breaks are kept.
  EXPECT_EQ(Style().Width(3).Render("a\nb"), "a  \nb  ");
}

// Width(4) sizes the inside and the border adds a column on each side, so the rounded rows are 6
// wide. Of the four flags, the first draws the top and the third the bottom, each rule as wide as
// the text.
TEST_F(StyleTest, BordersGoOutsideTheWidth) {
  auto box = Style().Border(RoundedBorder()).Width(4);
  EXPECT_EQ(box.Render("ab"), "╭────╮\n│ab  │\n╰────╯");
  auto ruleBelow = Style().Border(NormalBorder(), false, false, true, false);
  EXPECT_EQ(ruleBelow.Render("abc"), "abc\n───");
  auto coloured = Style().Border(RoundedBorder(), true, false, false, false).BorderForeground(Color("#444444"));
  EXPECT_EQ(coloured.Render("ab"), "\x1b[38;2;68;68;68m──\x1b[0m\nab");
}

TEST_F(StyleTest, NestedResetsReopenTheOuterStyle) {
  std::string inner = Style().Bold(true).Render("b");
  auto outer = Style().Foreground(Color("#FFFFFF"));
  EXPECT_EQ(outer.Render("a" + inner + "c"),
            "\x1b[38;2;255;255;255ma\x1b[1mb\x1b[0m\x1b[38;2;255;255;255mc\x1b[0m");
}

// The child keeps its foreground #333333 (51) and takes the background #222222 (34) and width 5,
// so "x" is filled to 5 by four spaces in their own background span.
TEST_F(StyleTest, InheritTakesOnlyWhatIsUnset) {
  auto parent = Style().Foreground(Color("#111111")).Background(Color("#222222")).Width(5).Padding(0, 2);
  auto child = Style().Foreground(Color("#333333")).Inherit(parent);
  // Width 5 from the parent, and none of its padding.
  EXPECT_EQ(child.Render("x"),
            "\x1b[38;2;51;51;51;48;2;34;34;34mx\x1b[0m\x1b[48;2;34;34;34m    \x1b[0m");
}

TEST(TextMeasure, WidthIgnoresEscapesAndCountsCells) {
  EXPECT_EQ(Width("abc"), 3);
  EXPECT_EQ(Width("\x1b[1;38;2;1;2;3mabc\x1b[0m"), 3);
  EXPECT_EQ(Width("ab\nabcd\n"), 4);
  EXPECT_EQ(Width("中文"), 4);
  EXPECT_EQ(Width("e\xcc\x81"), 1);           // e + combining acute
  EXPECT_EQ(Width("╭─╮│●○"), 6);              // box drawing and markers
  EXPECT_EQ(Width("a\xff\xfe" "b"), 4);        // invalid bytes: one column each
  EXPECT_EQ(Width("\xe4\xb8"), 2);             // a cut character: its bytes
  EXPECT_EQ(Height("a"), 1);
  EXPECT_EQ(Height("a\nb\n"), 3);
}

TEST(TextMeasure, JoinsPadBlocksToTheirWidths) {
  // Each block's lines are padded to that block's widest line, and missing lines are filled with
  // spaces: "c" becomes "c " and the first block's absent third line becomes two spaces.
  EXPECT_EQ(JoinHorizontal({"ab\nc", "x\ny\nz"}), "abx\nc y\n  z");
  EXPECT_EQ(JoinHorizontal({"\x1b[1mab\x1b[0m", "x"}), "\x1b[1mab\x1b[0mx");
}

TEST(TextMeasure, CutLineKeepsEscapesAndWholeCharacters) {
  EXPECT_EQ(CutLine("abcdef", 3), "abc");
  EXPECT_EQ(CutLine("abc", 5), "abc");
  // 中 would take columns 2 and 3 of a 2-column limit, so only "a" stays.
  EXPECT_EQ(CutLine("a中文", 2), "a");
  EXPECT_EQ(CutLine("\x1b[1mabcdef\x1b[0m", 2), "\x1b[1mab\x1b[0m");
}

}  // namespace
}  // namespace tui
