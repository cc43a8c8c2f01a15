#include "tui/renderer.h"

#include <gtest/gtest.h>

namespace tui {
namespace renderer_test {

TEST(ClipLine, CutsByDisplayWidthKeepingStyles) {
  EXPECT_EQ(ClipLine("abcdef", 4), "abcd");
  EXPECT_EQ(ClipLine("ab中文", 5), "ab中");  // a wide character that does not fit is left out
  EXPECT_EQ(ClipLine("\x1b[1;38;2;1;2;3mabc\x1b[0m", 2), "\x1b[1;38;2;1;2;3mab\x1b[0m");
  EXPECT_EQ(ClipLine("ab", 0), "");
}

TEST(ClipLine, DropsEverythingButStylesAndReplacesControls) {
  // Cursor moves, screen clears, titles and clipboard writes never reach the
  // terminal from a frame; control and stray bytes show as U+FFFD.
  EXPECT_EQ(ClipLine("a\x1b[2Jb\x1b[5;5Hc", 10), "abc");
  EXPECT_EQ(ClipLine("a\x1b]52;c;aGk=\x07" "b", 10), "ab");
  EXPECT_EQ(ClipLine("a\rb\x07" "c", 10), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c");
  EXPECT_EQ(ClipLine("a\xff" "b\xc2\x9b" "c", 10), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c");
  // Bidirectional controls would reorder the rest of the line; the
  // zero-width joiner of an emoji sequence stays.
  EXPECT_EQ(ClipLine("a\u202Eb\u2066c\u200F", 10), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd");
  // The Arabic letter mark reorders too; the line and paragraph separators
  // break the line on some terminals and not on others.
  EXPECT_EQ(ClipLine("a\u061Cb\u2028c\u2029", 10), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd");
  EXPECT_EQ(ClipLine("\U0001F469\u200D\U0001F4BB", 10), "\U0001F469\u200D\U0001F4BB");
  EXPECT_EQ(ClipLine("a\tb", 10), "a       b");
  EXPECT_EQ(ClipLine("a\tb", 4), "a   ");
}

TEST(Renderer, FirstFrameDrawsEveryLineThenOnlyChanges) {
  Renderer r;
  EXPECT_EQ(r.Frame("ab\ncd", 4, 3), "\x1b[1;1Hab\x1b[K\x1b[2;1Hcd\x1b[K\x1b[3;1H\x1b[K");
  EXPECT_EQ(r.Frame("ab\ncd", 4, 3), "");
  EXPECT_EQ(r.Frame("ab\nce", 4, 3), "\x1b[2;1Hce\x1b[K");
  // A line that fills the width is not followed by an erase.
  EXPECT_EQ(r.Frame("abcdef\nce", 4, 3), "\x1b[1;1Habcd");
  r.Repaint();
  EXPECT_EQ(r.Frame("abcd\nce", 4, 3), "\x1b[1;1Habcd\x1b[2;1Hce\x1b[K\x1b[3;1H\x1b[K");
}

TEST(Renderer, ClipsTheFrameToTheScreenHeight) {
  Renderer r;
  EXPECT_EQ(r.Frame("1\n2\n3\n4", 2, 2), "\x1b[1;1H1\x1b[K\x1b[2;1H2\x1b[K");
  // A new size repaints everything.
  EXPECT_EQ(r.Frame("1\n2\n3\n4", 2, 3), "\x1b[1;1H1\x1b[K\x1b[2;1H2\x1b[K\x1b[3;1H3\x1b[K");
}

}  // namespace
}  // namespace tui
