#include "tui/table.h"

#include <gtest/gtest.h>

#include "plain_text.h"

namespace tui {
namespace table_test {

// Plain styles keep the expected frames readable: one column of padding on
// each side of a cell, a rule under the header, a ">" marker instead of a
// colour for the selected row.
TableStyles plainStyles() {
  return {Style().Padding(0, 1).Border(NormalBorder(), false, false, true, false), Style().Padding(0, 1),
          Style().Bold(true)};
}

Table makeTable(int rows, int height) {
  Table t;
  t.SetStyles(plainStyles());
  t.SetColumns({{"ID", 3}, {"NAME", 5}});
  std::vector<Row> data;
  for (int i = 0; i < rows; ++i) data.push_back({std::to_string(i), "n" + std::to_string(i)});
  t.SetRows(std::move(data));
  t.SetHeight(height);
  t.Focus();
  return t;
}

void press(Table& t, const std::string& key) { t.Update(KeyMsg{key}); }

TEST(Table, DrawsExactlyItsHeightHeaderIncluded) {
  auto t = makeTable(2, 5);
  EXPECT_EQ(t.View(),
            " ID   NAME  \n"
            "────────────\n"
            "\x1b[1m 0    n0    \x1b[0m\n"
            " 1    n1    \n");
  for (int height : {3, 4, 10}) {
    t.SetHeight(height);
    EXPECT_EQ(lines(t.View()).size(), static_cast<std::size_t>(height)) << height;
  }
}

TEST(Table, CellsAreCutWithAnEllipsisAndMadeSafe) {
  Table t;
  t.SetStyles(plainStyles());
  t.SetColumns({{"TITLE", 4}});
  t.SetRows({{"abcdef"}, {"a\x1b[2Jb"}, {"中文字"}});
  t.SetHeight(5);
  t.SetCursor(9);  // nothing selected: plain rows
  auto l = lines(t.View());
  EXPECT_EQ(l[0], " TIT… ");
  EXPECT_EQ(l[2], " abc… ");
  EXPECT_EQ(l[3], " a\xef\xbf\xbd[… ");
  EXPECT_EQ(l[4], " 中…  ");
}

TEST(Table, AJoinedEmojiTakesTheCellsOfOneWideCharacter) {
  // Each cell is 4 columns wide: the second column starts at the same place
  // on every row, so nothing is left over at the line's end.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  Table t;
  t.SetStyles(plainStyles());
  t.SetColumns({{"A", 4}, {"B", 1}});
  t.SetRows({{family + "ab", "x"}, {flag + "cd", "x"}, {thumbs + "e\xCC\x81" "f", "x"}, {family + family + "a", "x"}});
  t.SetHeight(6);
  t.SetCursor(9);
  auto l = lines(t.View());
  EXPECT_EQ(l[2], " " + family + "ab  x ");
  EXPECT_EQ(l[3], " " + flag + "cd  x ");
  EXPECT_EQ(l[4], " " + thumbs + "e\xCC\x81" "f  x ");
  EXPECT_EQ(l[5], " " + family + "…   x ");
}

TEST(Table, LinesAreCutToTheWidth) {
  auto t = makeTable(1, 3);
  t.SetWidth(6);
  EXPECT_EQ(t.View(), " ID   \n──────\n\x1b[1m 0    \x1b[0m");
}

TEST(Table, EightMovementsFollowTheKeyMap) {
  auto t = makeTable(50, 12);  // ten rows on screen
  press(t, "down");
  EXPECT_EQ(t.Cursor(), 1);
  press(t, "j");
  EXPECT_EQ(t.Cursor(), 2);
  press(t, "up");
  EXPECT_EQ(t.Cursor(), 1);
  press(t, "pgdown");
  EXPECT_EQ(t.Cursor(), 11);
  press(t, "pgup");
  EXPECT_EQ(t.Cursor(), 1);
  press(t, "ctrl+d");
  EXPECT_EQ(t.Cursor(), 6);
  press(t, "ctrl+u");
  EXPECT_EQ(t.Cursor(), 1);
  press(t, "end");
  EXPECT_EQ(t.Cursor(), 49);
  press(t, "down");
  EXPECT_EQ(t.Cursor(), 49);
  press(t, "home");
  EXPECT_EQ(t.Cursor(), 0);
  press(t, "up");
  EXPECT_EQ(t.Cursor(), 0);

  // Only the bound keys move it; a blurred table ignores keys.
  t.SetKeyMap({{"up"}, {"down"}, {"ctrl+b"}, {"ctrl+f"}, {"ctrl+u"}, {"ctrl+d"}, {"home"}, {"end"}});
  press(t, "j");
  press(t, "G");
  EXPECT_EQ(t.Cursor(), 0);
  press(t, "ctrl+f");
  EXPECT_EQ(t.Cursor(), 10);
  t.Blur();
  press(t, "down");
  EXPECT_EQ(t.Cursor(), 10);
}

TEST(Table, ScrollsToKeepTheSelectionInSight) {
  auto t = makeTable(10, 5);  // three rows on screen
  press(t, "end");
  auto l = lines(t.View());
  EXPECT_EQ(l[2], " 7    n7    ");
  EXPECT_EQ(l[4], "\x1b[1m 9    n9    \x1b[0m");
  press(t, "up");
  press(t, "up");
  press(t, "up");
  l = lines(t.View());
  EXPECT_EQ(l[2], "\x1b[1m 6    n6    \x1b[0m");
}

TEST(Table, EmptyTableHasNoSelectedRow) {
  auto t = makeTable(0, 4);
  EXPECT_EQ(t.SelectedRow(), nullptr);
  press(t, "down");
  press(t, "end");
  EXPECT_EQ(t.SelectedRow(), nullptr);
  EXPECT_EQ(t.View(), " ID   NAME  \n────────────\n\n");
}

TEST(Table, SelectionBeyondShrunkRowsSelectsNothingUntilMoved) {
  auto t = makeTable(10, 5);
  t.SetCursor(8);
  t.SetRows({{"a", "x"}, {"b", "y"}});
  EXPECT_EQ(t.Cursor(), 8);
  EXPECT_EQ(t.SelectedRow(), nullptr);
  auto l = lines(t.View());
  EXPECT_EQ(l[2], " a    x     ");  // the rows show, none highlighted
  EXPECT_EQ(l[3], " b    y     ");
  press(t, "up");
  ASSERT_NE(t.SelectedRow(), nullptr);
  EXPECT_EQ((*t.SelectedRow())[0], "b");
}

}  // namespace
}  // namespace tui
