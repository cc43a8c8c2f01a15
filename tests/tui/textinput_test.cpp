/*
 * Drives a TextInput with key messages and checks its value, cursor position and rendered view:
 * editing at the cursor, word and line kills, a character limit, focus gating, and a view that
 * scrolls to keep the cursor visible.
 */
#include "tui/textinput.h"

#include <gtest/gtest.h>

namespace tui {
namespace textinput_test {

void type(TextInput& in, std::initializer_list<const char*> keys) {
  for (const char* k : keys) in.Update(KeyMsg{k});
}

TextInput focused() {
  TextInput in;
  in.SetPrompt(":");
  in.Focus();
  return in;
}

TEST(TextInput, TypesAndEditsAtTheCursor) {
  auto in = focused();
  // Traced: typing abc, then two lefts put the cursor after a; X gives aXbc; end then d gives
  // aXbcd; home and delete drop a; right then backspace drop X, leaving bcd with the cursor at 0.
  type(in, {"a", "b", "c", "left", "left", "X", "end", "d", "home", "delete", "right", "backspace"});
  EXPECT_EQ(in.Value(), "bcd");
  EXPECT_EQ(in.Position(), 0);
  type(in, {"é", "中"});
  EXPECT_EQ(in.Value(), "é中bcd");
  // Position counts characters, not bytes: é and 中 take five bytes but move the cursor by two.
  EXPECT_EQ(in.Position(), 2);
  type(in, {"ctrl+e", "backspace", "ctrl+a", "ctrl+d"});
  EXPECT_EQ(in.Value(), "中bc");
}

TEST(TextInput, WordAndLineDeletion) {
  auto in = focused();
  in.SetValue("ctx  prod west");
  type(in, {"ctrl+w"});
  EXPECT_EQ(in.Value(), "ctx  prod ");
  type(in, {"alt+b", "ctrl+k"});
  EXPECT_EQ(in.Value(), "ctx  ");
  type(in, {"left", "ctrl+u"});
  EXPECT_EQ(in.Value(), " ");
}

TEST(TextInput, KeepsToItsLimitAndIgnoresNonTextKeys) {
  auto in = focused();
  in.SetCharLimit(3);
  type(in, {"a", "b", "c", "d", "tab", "enter", "ctrl+c", "f1"});
  EXPECT_EQ(in.Value(), "abc");
  in.SetValue("wxyz");
  EXPECT_EQ(in.Value(), "wxy");
}

TEST(TextInput, BlurredInputTakesNoKeysAndResetEmptiesIt) {
  auto in = focused();
  type(in, {"a"});
  in.Blur();
  type(in, {"b"});
  EXPECT_EQ(in.Value(), "a");
  in.Reset();
  EXPECT_EQ(in.Value(), "");
  EXPECT_EQ(in.Position(), 0);
}

TEST(TextInput, ViewShowsPromptTextAndCursor) {
  auto in = focused();
  EXPECT_EQ(in.View(), ":\x1b[7m \x1b[0m");
  type(in, {"a", "b", "left"});
  EXPECT_EQ(in.View(), ":a\x1b[7mb\x1b[0m");
  in.Blur();
  EXPECT_EQ(in.View(), ":ab");
  // A narrow input shows the part around the cursor.
  auto narrow = focused();
  narrow.SetWidth(4);
  narrow.SetValue("abcdefgh");
  // Width 4 holds three characters plus the cursor cell, so with the cursor past h only fgh fit.
  EXPECT_EQ(narrow.View(), ":fgh\x1b[7m \x1b[0m");
  narrow.CursorStart();
  EXPECT_EQ(narrow.View(), ":\x1b[7ma\x1b[0mbcd");
}

}  // namespace
}  // namespace tui
