// The aligned tables of the human views (task lists, resource lists,
// api-resources). Text is written as tab-separated cells; at flush every
// column is as wide as its widest cell plus the padding, so a table lines up
// whatever the data. Users and scripts read these tables by column position,
// which is why the rules below are kept exactly:
//
//  - A cell is the text before a tab. The text after a line's last tab is not
//    part of any column: it is written as is and never padded.
//  - Widths count characters (UTF-8 code points; an invalid byte counts as
//    one), not bytes.
//  - A column's width holds for a block of consecutive lines that all have a
//    cell in that column; a line with fewer cells ends the block, and the
//    lines after it are measured afresh.
//  - A line without any tab ends every block, so it is written at once.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace cmd {

class TableWriter {
 public:
  // minWidth: the least width of a cell, padding included. padding: the
  // blanks added to the widest cell of a column.
  explicit TableWriter(std::ostream& out, int padding = 2, int minWidth = 0, char padChar = ' ');
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Raw text with tabs between cells and newlines between lines; may end in
  // the middle of a cell or line, the next write continues it.
  void write(std::string_view text);

  // One line: the cells joined by tabs, then a newline. The last cell is the
  // unpadded rest of the line.
  void row(std::initializer_list<std::string_view> cells);
  void row(const std::vector<std::string>& cells);

  // Writes everything buffered, aligned. Nothing reaches the stream before
  // (except lines without tabs and what precedes them); call it once the
  // table is complete. An unfinished last line is written without a newline.
  void flush();

 private:
  struct Cell {
    std::string text;
    int width = 0;  // in characters
  };
  using Line = std::vector<Cell>;

  void endCell();
  void endLine();
  void writeBlock(std::size_t first, std::size_t last, std::vector<int>& widths);
  void writeLines(std::size_t first, std::size_t last, const std::vector<int>& widths);

  std::ostream& out_;
  int padding_;
  int minWidth_;
  char padChar_;
  std::vector<Line> lines_;
  Line current_;
  std::string cell_;
};

// The number of characters of UTF-8 text as a table counts them: each valid
// code point is one, and so is each byte that does not start or belong to a
// valid sequence.
inline int displayWidth(std::string_view text) { return static_cast<int>(text::RuneCount(text)); }

}  // namespace cmd
