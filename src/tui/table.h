// A table of text rows with a header and one selected row, scrolled so the
// selection stays in sight. Only the rows on screen are drawn, so a frame
// costs the same for ten rows or ten thousand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tui/command.h"
#include "tui/message.h"
#include "tui/style.h"

namespace tui {

struct Column {
  std::string title;
  int width = 0;  // columns of text, the cell style's padding not included
};

using Row = std::vector<std::string>;

// The rows a table shows: a whole list, or the rows of it that a list of
// indexes picks, in that order. It shares both lists instead of copying
// them, so narrowing a list of 100,000 rows copies no cell.
class RowList {
 public:
  RowList() = default;
  explicit RowList(std::vector<Row> rows);
  // `picked` absent: every row of `rows`.
  RowList(std::shared_ptr<const std::vector<Row>> rows, std::shared_ptr<const std::vector<std::uint32_t>> picked);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const Row& operator[](std::size_t i) const;
  // Where row `i` sits in the whole list: the record it was made from.
  std::size_t source(std::size_t i) const;

  class iterator {
   public:
    iterator(const RowList* list, std::size_t i) : list_(list), i_(i) {}
    const Row& operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& other) const { return i_ == other.i_; }

   private:
    const RowList* list_;
    std::size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  std::shared_ptr<const std::vector<Row>> rows_;
  std::shared_ptr<const std::vector<std::uint32_t>> picked_;
};

struct TableStyles {
  Style header;    // each header cell
  Style cell;      // each body cell
  Style selected;  // the whole selected row
};
// Bold headers, one column of padding around every cell, a bold selection.
TableStyles DefaultTableStyles();

// The keys of the eight movements; a key may be listed for one only.
struct TableKeyMap {
  std::vector<std::string> lineUp, lineDown, pageUp, pageDown, halfPageUp, halfPageDown, gotoTop, gotoBottom;
};
// up/k, down/j, pgup/b, pgdown/f/space, u/ctrl+u, d/ctrl+d, home/g, end/G.
TableKeyMap DefaultTableKeyMap();

class Table {
 public:
  Table();

  void SetColumns(std::vector<Column> columns);
  const std::vector<Column>& Columns() const { return columns_; }
  // Replaces the rows; the selection index stays as it was, even beyond the
  // last row (then no row is selected until the selection moves).
  void SetRows(std::vector<Row> rows);
  void SetRows(RowList rows);
  const RowList& Rows() const { return rows_; }

  // Width in columns (lines are cut to it; 0: not cut) and height in lines,
  // the header included. View always draws exactly Height() lines.
  void SetWidth(int width) { width_ = width; }
  void SetHeight(int height);
  int Height() const { return height_; }

  void SetStyles(TableStyles styles);
  void SetKeyMap(TableKeyMap keys) { keys_ = std::move(keys); }

  // Only a focused table moves on keys.
  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }

  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);
  // The selected row, or nullptr for an empty table or a selection beyond the
  // last row.
  const Row* SelectedRow() const;

  void MoveUp(int n);
  void MoveDown(int n);
  void GotoTop();
  void GotoBottom();

  // Moves the selection for the key bindings; other messages change nothing.
  Cmd Update(const Msg& msg);
  std::string View() const;

 private:
  int bodyHeight() const;
  void follow();  // scrolls so that the selection is in sight
  std::string renderRow(const Row& row) const;

  std::vector<Column> columns_;
  RowList rows_;
  TableStyles styles_;
  TableKeyMap keys_;
  int width_ = 0;
  int height_ = 20;
  int cursor_ = 0;
  int offset_ = 0;  // first row on screen
  bool focused_ = false;
};

}  // namespace tui
