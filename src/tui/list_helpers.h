// Helpers every table of the terminal UI shares: how long texts are
// shortened, how the filter matches a row, and how service text is made safe
// to draw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// `s` when it has at most n bytes, else its first n-3 bytes and "...". The cut
// never splits a UTF-8 character, so the kept part may be a little shorter.
std::string truncateStr(std::string_view s, std::size_t n);

// Text from the service made safe for the screen: control characters and
// invalid UTF-8 become U+FFFD, so a record cannot send escape sequences to
// the user's terminal. Line feeds and tabs stay (detail bodies).
std::string safeText(std::string_view s);

// The same for a text drawn on one line (a table cell, a status message): line
// feeds and tabs become spaces as well, so a record cannot break a row apart.
std::string lineText(std::string_view s);

// A row's cells as shown.
using ListRow = std::vector<std::string>;

// Lower-cased the way the filter compares (Unicode lower-casing).
std::string foldForFilter(std::string_view s);

// A list's rows formatted once, for drawing and for the filter: each row's
// cells, and all the rows' folded cells in one buffer, each cell followed by
// a line feed (which no cell holds, so no match runs from one cell into the
// next).
struct FormattedRows {
  std::shared_ptr<const std::vector<std::vector<std::string>>> cells;
  std::string folded;
  std::vector<std::uint32_t> starts;  // where each row begins in `folded`, then the end

  // Each cell is folded straight into the one buffer: a list of 100,000 rows
  // makes no second string per cell.
  explicit FormattedRows(std::vector<ListRow> rows);

  // The row for each record, by `format`. Each row is folded as soon as it
  // is made, while its cells are still in the processor's cache: a list of
  // 10,000 rows or more no longer fits there, and a second pass over it
  // would read every cell back from memory.
  template <typename Records, typename Format>
  FormattedRows(const Records& records, Format format) {
    std::vector<ListRow> rows;
    rows.reserve(records.size());
    startFolding(records.size());
    for (const auto& record : records) foldRow(rows.emplace_back(format(record)));
    finish(std::move(rows));
  }

  std::size_t size() const { return starts.size() - 1; }

 private:
  void startFolding(std::size_t rows);
  void foldRow(const ListRow& row);
  void finish(std::vector<ListRow> rows);
};

// The rows a filter leaves, by index: narrowing a list of 100,000 rows
// compares folded text and copies nothing. Each result is kept while the
// filter grows, so a character typed searches only the rows the shorter
// filter left, and a character erased finds its answer kept.
class RowFilter {
 public:
  explicit RowFilter(std::shared_ptr<const FormattedRows> rows);
  // The rows whose cells contain `foldedFilter` (as foldForFilter returns
  // it), in order; absent for an empty filter, which leaves every row.
  std::shared_ptr<const std::vector<std::uint32_t>> match(std::string_view foldedFilter);

 private:
  struct Kept {
    std::string filter;
    std::shared_ptr<const std::vector<std::uint32_t>> rows;
  };
  std::shared_ptr<const FormattedRows> rows_;
  std::vector<Kept> kept_;  // each filter extends the one before it
};

}  // namespace tui
