/*
 * Checks that a Viewport renders exactly its height in lines, each cut to its width. It scrolls by
 * keys within its content and clamps its offset when the content or size changes.
 */
#include "tui/viewport.h"

#include <gtest/gtest.h>

namespace tui {
namespace viewport_test {

Viewport tenLines(int height) {
  Viewport v(4, height);
  v.SetContent("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9");
  return v;
}

TEST(Viewport, ShowsExactlyItsHeightCutToItsWidth) {
  Viewport v(3, 4);
  v.SetContent("abcdef\nx");
  EXPECT_EQ(v.View(), "abc\nx\n\n");
  EXPECT_TRUE(v.AtTop());
  EXPECT_TRUE(v.AtBottom());
}

TEST(Viewport, ScrollsWithinTheText) {
  auto v = tenLines(3);
  EXPECT_EQ(v.View(), "l0\nl1\nl2");
  for (const char* key : {"down", "j"}) v.Update(KeyMsg{key});
  EXPECT_EQ(v.YOffset(), 2);
  v.Update(KeyMsg{"k"});
  EXPECT_EQ(v.YOffset(), 1);
  v.Update(KeyMsg{"pgdown"});
  EXPECT_EQ(v.YOffset(), 4);
  // With height 3, pgdown and pgup move three lines and ctrl+d moves one. End stops at 10 lines
  // minus 3, which is offset 7.
  v.Update(KeyMsg{"ctrl+d"});
  EXPECT_EQ(v.YOffset(), 5);
  v.Update(KeyMsg{"end"});
  EXPECT_EQ(v.YOffset(), 7);
  EXPECT_TRUE(v.AtBottom());
  EXPECT_EQ(v.View(), "l7\nl8\nl9");
  v.Update(KeyMsg{"down"});
  EXPECT_EQ(v.YOffset(), 7);  // never past the last line
  v.Update(KeyMsg{"pgup"});
  EXPECT_EQ(v.YOffset(), 4);
  v.Update(KeyMsg{"home"});
  EXPECT_EQ(v.YOffset(), 0);
  v.Update(KeyMsg{"up"});
  EXPECT_EQ(v.YOffset(), 0);
}

TEST(Viewport, NewContentOrSizeKeepsTheOffsetInRange) {
  auto v = tenLines(3);
  v.GotoBottom();
  v.SetContent("a\nb\nc\nd");
  // Four lines in a height of 3 allow at most offset 1, so the offset of 7 is clamped down to it.
  EXPECT_EQ(v.YOffset(), 1);
  v.SetSize(4, 10);
  EXPECT_EQ(v.YOffset(), 0);
}

}  // namespace
}  // namespace tui
