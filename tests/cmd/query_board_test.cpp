// The pure parts of `query board`: finding a column by part of its name and
// the page count of a board query.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/board.h"
#include "cmd/query.h"

namespace query_board_test {

// Builds a board named "Sprint" and gives each column the query "q:" plus its name. That lets a
// test check that the returned column carries its own query.
api::Board boardWithColumns(const std::vector<std::string>& names) {
  api::Board board;
  board.name = "Sprint";
  for (const auto& name : names) {
    api::BoardColumn column;
    column.name = name;
    column.query = "q:" + name;
    board.columns.push_back(column);
  }
  return board;
}

// Matching is by substring and ignores case, including for non-ASCII letters such as Ü and ü.
// Exactly one match returns that column.
TEST(ResolveColumn, FindsTheOneColumnContainingTheTextInAnyCase) {
  const auto board = boardWithColumns({"To Do", "Done", "Ünterwegs", "In Review"});
  struct Case {
    std::string text;
    std::string column;
  };
  const std::vector<Case> cases = {
      {"DONE", "Done"}, {"to d", "To Do"}, {"review", "In Review"}, {"In Review", "In Review"},
      {"ÜNTER", "Ünterwegs"},  // case is ignored beyond ASCII too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto column = cmd::resolveColumn(board, c.text);
    ASSERT_TRUE(column) << column.error().message;
    EXPECT_EQ(column->name, c.column);
    EXPECT_EQ(column->query, "q:" + c.column);
  }
}

// When several columns match, the error gives the count and lists them all in board order. An
// exact name does not win over a longer name that contains it. When none match, the error lists
// every column comma-separated, and the list is empty when the board has no columns.
TEST(ResolveColumn, NoOrSeveralMatchesNameTheCandidatesInBoardOrder) {
  struct Case {
    std::vector<std::string> columns;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"To Do", "Doing", "Done"}, "do", "ambiguous column 'do' matches 3 columns: To Do, Doing, Done"},
      // An exact name that is part of another name is ambiguous too.
      {{"Done", "Done Later", "Backlog"}, "Done", "ambiguous column 'Done' matches 2 columns: Done, Done Later"},
      {{"To Do", "Done"}, "Review", "no column matching 'Review' in board 'Sprint'\nAvailable columns: To Do, Done"},
      {{}, "x", "no column matching 'x' in board 'Sprint'\nAvailable columns: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto column = cmd::resolveColumn(boardWithColumns(c.columns), c.text);
    // The streamed message is evaluated only when the assertion fails, that is, when a column came
    // back, so column-> is valid there.
    ASSERT_FALSE(column) << column->name;
    EXPECT_EQ(column.error().message, c.error);
  }
}

// The page count rounds up: 51 at 50 per page is 2, and 7 at 3 per page is 3. A total of 0 is 0
// pages, and a limit of 0 or less counts as one page. The kMax rows check that rounding up still
// holds at the top of the int64 range, for example kMax over 2 gives kMax/2 + 1.
TEST(PageCount, RoundsUpAndCountsOnePageWhenTheLimitCannotDivide) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t total;
    std::int64_t limit;
    std::int64_t pages;
  };
  const std::vector<Case> cases = {
      {51, 50, 2}, {50, 50, 1}, {1, 50, 1}, {0, 50, 0}, {7, 3, 3},
      {51, 0, 1},  {51, -5, 1}, {kMax, 1, kMax}, {kMax, 2, kMax / 2 + 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmd::pageCount(c.total, c.limit), c.pages) << c.total << " / " << c.limit;
  }
}

}  // namespace
