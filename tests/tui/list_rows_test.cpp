// How the list views turn records into rows, share the width between their
// columns, and match the filter.
#include "tui/list_rows.h"
#include "util/short_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace list_rows_test {

using Cells = std::vector<std::string>;

// The parse result is dereferenced unchecked, so every text passed in must parse.
api::Time at(const char* text) { return *api::Time::Parse(text); }

// Whether a list keeps the row under the filter typed, asked the way the
// list views ask.
bool kept(const tui::ListRow& row, std::string_view filter) {
  // Wraps the single row in shared formatted rows, as the list views hold them, then matches the
  // folded filter.
  tui::RowFilter rows(std::make_shared<const tui::FormattedRows>(std::vector<tui::ListRow>{row}));
  auto matched = rows.match(tui::foldForFilter(filter));
  // A null result from match means no filtering at all, as with the empty filter, so the row
  // counts as kept. Otherwise the row is kept when its index was picked.
  return !matched || !matched->empty();
}

TEST(ListHelpers, ShortIDTruncationAndAmounts) {
  // shortID keeps the first eight characters and leaves shorter ids, the empty one included, as
  // they are.
  EXPECT_EQ(util::shortID("0123456789abcdef"), "01234567");
  EXPECT_EQ(util::shortID("01234567"), "01234567");
  EXPECT_EQ(util::shortID("abc"), "abc");
  EXPECT_EQ(util::shortID(""), "");

  const std::string sixty(60, 'x');
  EXPECT_EQ(tui::truncateStr(sixty, 60), sixty);
  // Past the limit the result is exactly the limit: 61 characters cut to 60 keep 57 and add three
  // dots.
  EXPECT_EQ(tui::truncateStr(sixty + "y", 60), std::string(57, 'x') + "...");
  // The cut never leaves half a character behind.
  EXPECT_EQ(tui::truncateStr("ab\xc3\xa9" "cdef", 6), "ab...");

  // formatAmount always gives two decimals. 0.005 rounds up to 0.01, and large values print with
  // no grouping separators.
  EXPECT_EQ(util::formatAmount(12.5), "12.50");
  EXPECT_EQ(util::formatAmount(-3), "-3.00");
  EXPECT_EQ(util::formatAmount(0.005), "0.01");
  EXPECT_EQ(util::formatAmount(1234567.891), "1234567.89");
}

TEST(ListHelpers, ServiceTextCannotDriveTheTerminalOrBreakARow) {
  // lineText replaces the Esc byte with the mark the expectation shows but keeps the rest of the
  // sequence as inert text. It turns newline and tab into spaces so a row stays on one line.
  // safeText keeps the newline but replaces the bell byte.
  EXPECT_EQ(tui::lineText("a\x1b[31mb\nc\td"), "a\xEF\xBF\xBD[31mb c d");
  EXPECT_EQ(tui::safeText("a\nb\x07"), "a\nb\xEF\xBF\xBD");
  EXPECT_EQ(tui::lineText("\xff"), "\xEF\xBF\xBD");
  // The escaped character inside the name is replaced the same way, and the visible text on both
  // sides is kept.
  EXPECT_EQ(tui::lineText("evil\u202Edm.exe"), "evil\xEF\xBF\xBD" "dm.exe");
}

TEST(ListRows, TaskRowShortensIdCutsTitleAndJoinsTags) {
  api::Task t;
  t.id = "3f2a9c1e-0000-4000-8000-000000000001";
  t.status = "in-progress";
  t.title = std::string(61, 'T');
  t.tags = {"ops", "backend"};
  // Tags join with ", " before they are cut, and the 61-character title cuts to 57 plus dots.
  EXPECT_EQ(tui::taskRow(t), (Cells{"3f2a9c1e", "in-progress", std::string(57, 'T') + "...", "ops, backend"}));

  api::Task bare;
  bare.id = "short";
  bare.title = std::string(60, 'x');
  bare.tags = {std::string(20, 'a'), std::string(20, 'b')};
  // The joined tags are 42 characters. Twenty a's, ", ", five b's and "..." make 30, so the tag
  // cell cuts at 30 while a 60-character title is kept whole. A missing status gives an empty
  // cell.
  EXPECT_EQ(tui::taskRow(bare), (Cells{"short", "", std::string(60, 'x'), std::string(20, 'a') + ", bbbbb..."}));
}

TEST(ListRows, FinanceRowsFormatAmountsAndDatesInTheirOwnOffset) {
  api::Budget b;
  b.id = "b0000000-1111";
  b.name = "Groceries";
  b.initialAmount = {250, "EUR"};
  b.startsAt = at("2024-06-30T23:30:00-05:00");
  // The start date prints in its own -05:00 offset, so 23:30 on 30 June stays 2024-06-30 rather
  // than becoming 1 July in UTC. The last cell counts plans: 0, then 3 once three are added.
  EXPECT_EQ(tui::budgetRow(b), (Cells{"b0000000", "Groceries", "250.00", "EUR", "2024-06-30", "0"}));
  b.plans.resize(3);
  EXPECT_EQ(tui::budgetRow(b).back(), "3");

  api::Expense e;
  e.id = "e0000000-2222";
  e.amount = 12.5;
  e.currency = "USD";
  e.title = "Lunch";
  e.created_at = at("2024-07-02T10:00:00Z");
  // With no occurredAt the row shows created_at.
  EXPECT_EQ(tui::expenseRow(e), (Cells{"e0000000", "12.50", "USD", "Lunch", "2024-07-02"}));
  e.occurredAt = at("2024-07-01T01:00:00+09:00");
  // Once set, occurredAt wins and prints in its +09:00 offset as 1 July, though that instant is
  // still 30 June in UTC.
  EXPECT_EQ(tui::expenseRow(e).back(), "2024-07-01");

  api::Account a;
  a.id = "a0000000-3333";
  a.name = "Checking";
  a.balance = {1000.456, "USD"};
  // 1000.456 rounds to 1000.46. off_budget false and no tags leave the last two cells empty, and
  // true shows "yes".
  EXPECT_EQ(tui::accountRow(a), (Cells{"a0000000", "Checking", "1000.46", "USD", "", ""}));
  a.off_budget = true;
  a.tags = {"joint"};
  EXPECT_EQ(tui::accountRow(a), (Cells{"a0000000", "Checking", "1000.46", "USD", "yes", "joint"}));

  api::Income i;
  i.id = "i0000000-4444";
  i.amount = 3000;
  i.currency = "GBP";
  i.title = "Salary";
  i.source = "Employer with a long name";
  i.created_at = at("2024-05-31T12:00:00Z");
  // The source is cut to 15 characters: twelve plus three dots.
  EXPECT_EQ(tui::incomeRow(i), (Cells{"i0000000", "3000.00", "GBP", "Salary", "Employer wit...", "2024-05-31"}));
}

TEST(ListRows, BoardsListOwnedBeforeSharedWithTheirColumnNames) {
  api::BoardListResponse list;
  list.shared_boards.resize(1);
  list.shared_boards[0].id = "s0000000-1";
  list.shared_boards[0].name = "Team";
  list.shared_boards[0].board_type = "shared";
  list.owned_boards.resize(1);
  list.owned_boards[0].id = "o0000000-1";
  list.owned_boards[0].name = "Mine";
  list.owned_boards[0].board_type = "private";
  list.owned_boards[0].columns = {{"", "Todo", 0, "", {}}, {"", "Doing", 1, "", {}}, {"", "Done", 2, "", {}}};

  // Owned boards come first even though the shared list was filled first, and each row's first
  // cell names its group.
  auto rows = tui::boardRowsFrom(list);
  ASSERT_EQ(rows.size(), 2u);
  // Column names join with " | " in the order given, and a board with none gets an empty cell.
  EXPECT_EQ(tui::boardRowCells(rows[0]), (Cells{"owned", "o0000000", "Mine", "private", "Todo | Doing | Done"}));
  EXPECT_EQ(tui::boardRowCells(rows[1]), (Cells{"shared", "s0000000", "Team", "shared", ""}));
}

TEST(ListFilter, MatchesWhatACellShowsIgnoringCase) {
  api::Task t;
  t.id = "abcdef012345";
  t.status = "done";
  // Fifty-seven x's then HIDDEN is 63 characters, so the cut leaves 57 x's and dots and the word
  // is not shown.
  t.title = std::string(57, 'x') + "HIDDEN";
  const tui::ListRow row = tui::taskRow(t);
  auto matches = [&](std::string filter) { return kept(row, filter); };
  EXPECT_TRUE(matches(""));
  // Matching ignores case against the shown cell text.
  EXPECT_TRUE(matches("DONE"));
  EXPECT_TRUE(matches("abcdef01"));
  // Characters of the identifier after the eighth, and text beyond the cut,
  // are not shown and do not match.
  EXPECT_FALSE(matches("2345"));
  EXPECT_FALSE(matches("hidden"));

  // Matching is by substring of the shown text, not by numeric value: "12.5" is inside "12.50",
  // but "12.500" is not.
  EXPECT_TRUE(kept(Cells{"12.50"}, "12.5"));
  EXPECT_FALSE(kept(Cells{"12.50"}, "12.500"));
  // Accented capitals fold to their lower forms too.
  EXPECT_TRUE(kept(Cells{"\xc3\x89T\xc3\x89"}, "\xc3\xa9t\xc3\xa9"));

  // A list's rows fold the same way: plain and accented capitals alike.
  tui::RowFilter rows(std::make_shared<const tui::FormattedRows>(
      std::vector<tui::ListRow>{Cells{"ABC"}, Cells{"\xc3\x89T\xc3\x89 Report"}, Cells{"\xff"}}));
  // match returns the picked row indexes. The filter may span the space inside one cell, and one
  // more character that no cell holds leaves an empty pick.
  EXPECT_EQ(*rows.match("\xc3\xa9t\xc3\xa9 r"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(*rows.match("\xc3\xa9t\xc3\xa9 rx"), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(*rows.match("abc"), (std::vector<std::uint32_t>{0}));
  // A byte invalid as UTF-8 still matches itself, so folding does not drop it.
  EXPECT_EQ(*rows.match("\xff"), (std::vector<std::uint32_t>{2}));
}

TEST(ListFilter, NarrowsByIndexWhileTheFilterGrowsAndShrinks) {
  std::vector<tui::ListRow> rows{Cells{"aaaa0001", "todo", "Write Report", "work"}, Cells{"bbbb0002", "done", "Fix bug", ""},
                                 Cells{"cccc0003", "todo", "Report", "q1, work"}, Cells{"dddd0004", "blocked", "rep", "ort"}};
  // The rows are moved into one const FormattedRows, which the filter below shares.
  auto formatted = std::make_shared<const tui::FormattedRows>(std::move(rows));
  ASSERT_EQ(formatted->size(), 4u);
  EXPECT_EQ((*formatted->cells)[1], (Cells{"bbbb0002", "done", "Fix bug", ""}));

  using Picked = std::vector<std::uint32_t>;
  struct Step {
    std::string filter;
    std::optional<Picked> rows;  // absent: every row
  };
  // Typed one key at a time, then erased, then typed afresh; a match never
  // runs from one cell into the next ("rep" + "ort").
  const Step steps[] = {
      {"", std::nullopt},   {"r", Picked{0, 2, 3}}, {"re", Picked{0, 2, 3}}, {"rep", Picked{0, 2, 3}},
      {"repo", Picked{0, 2}}, {"rep", Picked{0, 2, 3}}, {"r", Picked{0, 2, 3}}, {"", std::nullopt},
      {"work", Picked{0, 2}}, {"workx", Picked{}},      {"do", Picked{0, 1, 2}},      {"\n", Picked{}},
      {"0004", Picked{3}},
  };
  // One filter is reused across all steps, so narrowing and widening are checked on the same
  // state.
  tui::RowFilter filter(formatted);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.filter);
    auto picked = filter.match(step.filter);
    // A null pick is the no-filter answer. In these steps only the empty filter gives it, and a
    // newline gives an empty pick instead.
    ASSERT_EQ(picked != nullptr, step.rows.has_value());
    if (picked) {
      EXPECT_EQ(*picked, *step.rows);
    }
  }
}

TEST(ColumnWidths, FlexibleColumnTakesWhatIsLeftAtEveryWidth) {
  // Starts from the layout's own columns unless earlier widths are passed, and returns only the
  // widths.
  auto widths = [](tui::ResourceType type, int width, std::vector<tui::ColumnSpec> current = {}) {
    const auto& layout = tui::layoutFor(type);
    if (current.empty()) current = layout.columns;
    std::vector<int> out;
    for (const auto& c : tui::recalcColumnWidths(layout, current, width)) out.push_back(c.width);
    return out;
  };
  using tui::ResourceType;
  // For tasks the title column gets the width less 50 (120 gives 70, 80 gives 30), and never less
  // than 10, as 40 shows.
  EXPECT_EQ(widths(ResourceType::Tasks, 120), (std::vector<int>{10, 14, 70, 20}));
  EXPECT_EQ(widths(ResourceType::Tasks, 80), (std::vector<int>{10, 14, 30, 20}));
  EXPECT_EQ(widths(ResourceType::Tasks, 40), (std::vector<int>{10, 14, 10, 20}));
  EXPECT_EQ(widths(ResourceType::Budgets, 100), (std::vector<int>{10, 40, 12, 10, 12, 6}));
  EXPECT_EQ(widths(ResourceType::Expenses, 100), (std::vector<int>{10, 12, 10, 46, 12}));
  EXPECT_EQ(widths(ResourceType::Accounts, 100), (std::vector<int>{10, 28, 12, 10, 10, 20}));
  EXPECT_EQ(widths(ResourceType::Incomes, 100), (std::vector<int>{10, 12, 10, 31, 15, 12}));
  EXPECT_EQ(widths(ResourceType::Boards, 100), (std::vector<int>{8, 10, 32, 12, 30}));
  // Below 40 columns the widths stay as they were.
  auto wide = tui::recalcColumnWidths(tui::layoutFor(ResourceType::Tasks), tui::layoutFor(ResourceType::Tasks).columns, 150);
  // Below 40 the given widths come back unchanged: those computed at 150 keep the title at 100,
  // and the layout defaults keep it at 40.
  EXPECT_EQ(widths(ResourceType::Tasks, 39, wide), (std::vector<int>{10, 14, 100, 20}));
  EXPECT_EQ(widths(ResourceType::Tasks, 39), (std::vector<int>{10, 14, 40, 20}));

  std::vector<std::string> titles;
  for (const auto& c : tui::layoutFor(ResourceType::Boards).columns) titles.push_back(c.title);
  // Boards' column titles, in display order.
  EXPECT_EQ(titles, (std::vector<std::string>{"TYPE", "ID", "NAME", "BOARD_TYPE", "COLUMNS"}));
}

}  // namespace
