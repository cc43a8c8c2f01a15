// The kanban view's load (one query per column with the board's tag filter)
// and its cursor, folding, scrolling and rendering.
#include "tui/kanban.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plain_text.h"
#include "support/service_client.h"
#include "tui/style.h"
#include "tui/styles.h"

namespace kanban_test {

// A single quote inside a tag is doubled, and an empty tag list yields an empty filter;
// combineQueries joins with AND and drops whichever side is empty.
TEST(BoardTagFilter, QuotesEachTagAndJoinsWithAnd) {
  EXPECT_EQ(tui::buildBoardTagFilter({}), "");
  EXPECT_EQ(tui::buildBoardTagFilter({"ops", "o'neil"}), "tags CONTAINS 'ops' AND tags CONTAINS 'o''neil'");
  EXPECT_EQ(tui::combineQueries("Q", "F"), "Q AND F");
  EXPECT_EQ(tui::combineQueries("", "F"), "F");
  EXPECT_EQ(tui::combineQueries("Q", ""), "Q");
  EXPECT_EQ(tui::combineQueries("", ""), "");
}

// One column's query failing does not fail the load: that column comes back empty with total 0,
// and the others keep their results.
TEST(FetchBoardKanban, QueriesEachColumnInOrderAndToleratesAFailingColumn) {
  testing_support::ServiceClient fake;
  fake.service.on("GET", "/api/v1/kanban/boards/b1")
      .replyJSON(200, R"({"id":"b1","name":"Ops","default_tags":["ops","o'neil"],"columns":[
        {"name":"Todo","query":"status = 'todo'"},{"name":"Broken","query":"bad"},{"name":"All","query":""}]})");
  // Any query body containing "bad" fails with 400; every other query gets one task with a total
  // of 7.
  fake.service.on("POST", "/api/v1/kanban/boards/b1/query").respond([](const testing_support::RecordedRequest& r) {
    if (r.body.find("bad") != std::string::npos) return testing_support::Reply::json(400, R"({"message":"syntax"})");
    return testing_support::Reply::json(200, R"({"data":[{"id":"t1","title":"One"}],"total":7,"page":1})");
  });
  auto loaded = tui::fetchBoardKanban(fake.client, "b1");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  ASSERT_EQ(loaded->columns.size(), 3u);
  EXPECT_EQ(loaded->columns[0].name, "Todo");
  EXPECT_EQ(loaded->columns[0].total, 7);
  ASSERT_EQ(loaded->columns[0].tasks.size(), 1u);
  EXPECT_EQ(loaded->columns[1].name, "Broken");
  EXPECT_EQ(loaded->columns[1].total, 0);
  EXPECT_TRUE(loaded->columns[1].tasks.empty());
  // The "All" column has an empty query, yet it is still queried and gets results through the tag
  // filter alone.
  EXPECT_EQ(loaded->columns[2].total, 7);

  auto queries = fake.service.requestsFor("POST", "/api/v1/kanban/boards/b1/query");
  ASSERT_EQ(queries.size(), 3u);
  // Each body is the column query ANDed with the board's tag filter, asking for page 1 with 50
  // tasks per page.
  EXPECT_EQ(queries[0].body,
            R"({"query":"status = 'todo' AND tags CONTAINS 'ops' AND tags CONTAINS 'o''neil'","page":1,"page_size":50})");
  EXPECT_EQ(queries[2].body, R"({"query":"tags CONTAINS 'ops' AND tags CONTAINS 'o''neil'","page":1,"page_size":50})");

  // Unlike a failing column, a failing board fetch fails the whole load, and the server message is
  // prefixed with "API error: ".
  fake.service.on("GET", "/api/v1/kanban/boards/gone").replyJSON(404, R"({"message":"board not found"})");
  auto missing = tui::fetchBoardKanban(fake.client, "gone");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "API error: board not found");
}

api::Task task(std::string id, std::string status = "todo") {
  api::Task t;
  t.id = std::move(id);
  t.title = "Task " + t.id;
  t.status = std::move(status);
  return t;
}

// Two columns: A with tasks a1, a2 and B with b1. Rows: A a1 a2 B b1.
tui::KanbanView twoColumns(int height = 10) {
  api::Board board;
  board.id = "b1";
  board.name = "Board";
  // Each column is given as its name, its tasks and its total; A's total of 5 deliberately differs
  // from its two tasks.
  tui::KanbanView view(board, {{"A", {task("a1"), task("a2")}, 5}, {"B", {task("b1")}, 1}});
  view.SetSize(40, height);
  return view;
}

TEST(KanbanKeys, MovementStopsAtTheEndsAndSelectsTasksOnly) {
  auto view = twoColumns();
  // TotalTasks adds up the column totals, 5 + 1, not the three tasks that are held.
  EXPECT_EQ(view.TotalTasks(), 6);
  EXPECT_EQ(view.SelectedTaskID(), "");  // header A
  // Moving up from row 0 leaves the cursor at 0 instead of wrapping.
  view.handleKey("k");
  EXPECT_EQ(view.cursor(), 0);
  view.handleKey("j");
  EXPECT_EQ(view.SelectedTaskID(), "a1");
  EXPECT_EQ(view.SelectedTaskTitle(), "Task a1");
  // G jumps to the last row, index 4 (b1), and "down" there keeps the cursor at 4.
  view.handleKey("G");
  EXPECT_EQ(view.cursor(), 4);
  EXPECT_EQ(view.SelectedTaskID(), "b1");
  view.handleKey("down");
  EXPECT_EQ(view.cursor(), 4);
  view.handleKey("g");
  EXPECT_EQ(view.cursor(), 0);
  // A key with no binding leaves the cursor where it is.
  view.handleKey("x");
  EXPECT_EQ(view.cursor(), 0);
}

TEST(KanbanKeys, EnterOpensATaskAndTogglesAHeader) {
  auto view = twoColumns();
  view.handleKey("j");
  // Enter on a task returns a request to open that task's id; on a header it returns nothing and
  // toggles that column's fold.
  auto open = view.handleKey("enter");
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->taskID, "a1");

  view.handleKey("g");
  EXPECT_FALSE(view.handleKey("enter").has_value());
  EXPECT_FALSE(view.expanded(0));
  // Folding A hides a1 and a2, which leaves three rows.
  EXPECT_EQ(view.flatItems().size(), 3u);  // A B b1
  view.handleKey("enter");
  EXPECT_TRUE(view.expanded(0));
}

TEST(KanbanKeys, FoldingFromATaskPutsTheCursorOnItsHeader) {
  auto view = twoColumns();
  view.handleKey("G");  // b1
  // Space folds the cursor's column; the cursor was on b1 at row 4, and its row disappears, so the
  // cursor moves to B's header at row 3.
  view.handleKey(" ");
  EXPECT_FALSE(view.expanded(1));
  EXPECT_EQ(view.cursor(), 3);  // header B
  // Tab unfolds the column again, and the cursor stays on the header.
  view.handleKey("tab");
  EXPECT_TRUE(view.expanded(1));
  EXPECT_EQ(view.cursor(), 3);
}

TEST(KanbanKeys, FoldAllKeepsTheIndexClampedAndUnfoldAllKeepsIt) {
  auto view = twoColumns();
  view.handleKey("j");
  view.handleKey("j");  // a2, index 2
  // The first F folds every column, which leaves rows A and B, so index 2 is clamped to 1; the
  // second F unfolds them all and keeps index 1.
  view.handleKey("F");
  EXPECT_FALSE(view.expanded(0));
  EXPECT_FALSE(view.expanded(1));
  EXPECT_EQ(view.cursor(), 1);  // clamped to the last header, B
  view.handleKey("F");
  EXPECT_TRUE(view.expanded(0));
  EXPECT_EQ(view.cursor(), 1);  // same index: now task a1
  EXPECT_EQ(view.SelectedTaskID(), "a1");
}

// With two visible rows, cursor 2 scrolls to 1 and G (cursor 4) scrolls to 3; moving back up to
// cursor 2 puts it at the top, so scroll is 2.
TEST(KanbanKeys, ScrollingFollowsTheCursorAndAZeroHeightStillShowsOneRow) {
  auto view = twoColumns(2);
  view.handleKey("j");
  view.handleKey("j");
  EXPECT_EQ(view.scrollY(), 1);
  view.handleKey("G");
  EXPECT_EQ(view.scrollY(), 3);
  view.handleKey("k");
  view.handleKey("k");
  EXPECT_EQ(view.scrollY(), 2);
  view.handleKey("g");
  EXPECT_EQ(view.scrollY(), 0);

  // A height of 0 is treated as one row, so the cursor at row 1 scrolls to 1.
  auto flat = twoColumns(0);
  flat.handleKey("j");
  EXPECT_EQ(flat.scrollY(), 1);
}

TEST(KanbanKeys, ABoardWithoutColumnsIgnoresEveryKey) {
  // A board with no columns has no rows, so no key moves the cursor or returns an open request.
  tui::KanbanView view(api::Board{}, {});
  for (std::string key : {"j", "G", "enter", "F", " "}) EXPECT_FALSE(view.handleKey(key).has_value());
  EXPECT_EQ(view.cursor(), 0);
  EXPECT_EQ(view.TotalTasks(), 0);
  EXPECT_EQ(view.SelectedTaskID(), "");
}

class KanbanRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed color profile and background make the styled strings the tests compare the same on
    // any terminal.
    tui::SetColorProfile(tui::ColorProfile::TrueColor);
    tui::SetDarkBackground(true);
  }
};

TEST_F(KanbanRender, HeadersTasksMarkersAndTheSelectionFillTheVisibleRows) {
  api::Board board;
  board.name = "Board";
  tui::KanbanView view(board, {{"Doing", {task("t1", "todo"), task("t2", "in-progress"), task("t3", "done"),
                                          task("t4", "Todo"), task("t5", "")},
                                 12},
                                {"Empty", {}, 0}});
  view.SetSize(40, 9);
  const std::string frame = view.View();
  // The header shows the column total, 12, not its five tasks; the selected header is padded to
  // the 40-column width (12 cells plus 28 spaces), and the two rows left over at height 9 are
  // empty.
  EXPECT_EQ(tui::lines(tui::plain(frame)),
            (std::vector<std::string>{"▼ Doing (12)" + std::string(28, ' '), "    ● Task t1", "    ● Task t2",
                                      "    ● Task t3", "    ○ Task t4", "    ○ Task t5", "▼ Empty (0)", "", ""}));
  const auto rows = tui::lines(frame);
  // The selected header is highlighted across the whole width.
  EXPECT_EQ(rows[0], tui::kanbanHeaderSelectedStyle.Width(40).Render("▼ Doing (12)"));
  EXPECT_EQ(rows[1], "    " + tui::statusTodoStyle.Render("●") + " Task t1");
  EXPECT_EQ(rows[2], "    " + tui::statusInProgressStyle.Render("●") + " Task t2");
  EXPECT_EQ(rows[3], "    " + tui::statusDoneStyle.Render("●") + " Task t3");
  EXPECT_EQ(rows[4], "    " + tui::dimStyle.Render("○") + " Task t4");
  EXPECT_EQ(rows[6], tui::kanbanHeaderStyle.Render("▼ Empty (0)"));
  EXPECT_NE(rows[1], rows[2]);
  EXPECT_NE(rows[2], rows[3]);

  // "j" then "G" lands on the Empty header at row 6, and space folds it, so its arrow becomes ▶
  // and Doing's header is drawn unselected.
  view.handleKey("j");
  view.handleKey("G");
  view.handleKey(" ");
  const auto moved = tui::lines(view.View());
  EXPECT_EQ(moved[0], tui::kanbanHeaderStyle.Render("▼ Doing (12)"));
  EXPECT_EQ(moved[6], tui::kanbanHeaderSelectedStyle.Width(40).Render("▶ Empty (0)"));

  view.handleKey("k");
  // From row 6, two moves up reach t4; a selected task row keeps its marker style and is padded to
  // the full width.
  view.handleKey("k");  // t4
  EXPECT_EQ(tui::lines(view.View())[4], tui::kanbanTaskSelectedStyle.Width(40).Render("    " + tui::dimStyle.Render("○") + " Task t4"));
}

// A plain line without the padding a selection adds.
std::string trimmed(std::string line) {
  // Drops the trailing spaces that padding adds, so selected and unselected rows compare the same
  // way.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

TEST_F(KanbanRender, NarrowViewsCutHeadersAndTitlesByBytes) {
  api::Task longTitle = task("x");
  longTitle.title = "Quarterly report";
  api::Board board;
  tui::KanbanView view(board, {{"Long column", {longTitle}, 3}});
  view.SetSize(12, 3);
  view.handleKey("j");  // the header is drawn unselected, the task selected
  auto rows = tui::lines(tui::plain(view.View()));
  // "▼" takes 3 bytes, so "▼ Lon" is 7 bytes, and with "..." it reaches the 10-byte limit; the
  // header loses its count when cut.
  EXPECT_EQ(rows[0], "▼ Lon...");  // 10 bytes at most: 7 of the text and "..."
  EXPECT_EQ(rows[1], "    ● Qu... ");  // 5 bytes at most, selected: padded to the width
  EXPECT_EQ(rows[2], "");

  view.SetSize(13, 3);
  rows = tui::lines(tui::plain(view.View()));
  // One more column of width allows one more byte of header text.
  EXPECT_EQ(rows[0], "▼ Long...");  // 11 bytes
  EXPECT_EQ(trimmed(rows[1]), "    ● Qu...");

  view.SetSize(60, 3);
  rows = tui::lines(tui::plain(view.View()));
  // At width 60 nothing is cut, and the header shows its count again.
  EXPECT_EQ(rows[0], "▼ Long column (3)");
  EXPECT_EQ(trimmed(rows[1]), "    ● Quarterly report");

  tui::KanbanView none(board, {});
  // A board without columns renders only a dim placeholder.
  EXPECT_EQ(none.View(), tui::dimStyle.Render("(no columns)"));
}

}  // namespace
