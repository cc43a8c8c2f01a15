#include "cmd/table_writer.h"

#include <algorithm>
#include <ostream>

#include "text/utf8.h"

namespace cmd {

TableWriter::TableWriter(std::ostream& out, int padding, int minWidth, char padChar)
    : out_(out), padding_(padding), minWidth_(minWidth), padChar_(padChar) {}

void TableWriter::write(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\t' && c != '\n') continue;
    cell_.append(text.substr(start, i - start));
    start = i + 1;
    if (c == '\t') {
      endCell();
    } else {
      endLine();
    }
  }
  cell_.append(text.substr(start));
}

void TableWriter::row(std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (std::string_view cell : cells) {
    if (!first) write("\t");
    write(cell);
    first = false;
  }
  write("\n");
}

void TableWriter::row(const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) write("\t");
    write(cells[i]);
  }
  write("\n");
}

void TableWriter::endCell() {
  int width = displayWidth(cell_);
  current_.push_back(Cell{std::move(cell_), width});
  cell_.clear();
}

void TableWriter::endLine() {
  endCell();
  bool alone = current_.size() == 1;
  lines_.push_back(std::move(current_));
  current_.clear();
  // A line without cells before its end cannot widen any column, so the
  // lines above it are final: write them now, keeping their order with
  // whatever the caller writes to the stream directly afterwards.
  if (alone) flush();
}

void TableWriter::flush() {
  // Text after the last tab of an unfinished line is that line's last cell;
  // an unfinished line that ends right after a tab has no such cell, so the
  // cell before the tab takes the last place.
  if (!cell_.empty()) endCell();
  lines_.push_back(std::move(current_));
  current_.clear();
  std::vector<int> widths;
  writeBlock(0, lines_.size(), widths);
  lines_.clear();
}

// Lines [first, last) share the widths of the columns left of widths.size().
// Each run of consecutive lines that have a cell in the next column forms a
// block of that column; its width is taken over the run alone.
void TableWriter::writeBlock(std::size_t first, std::size_t last, std::vector<int>& widths) {
  const std::size_t column = widths.size();
  // A line has a cell in `column` when that cell is followed by a tab, i.e.
  // it is not the line's last cell.
  auto hasColumn = [&](std::size_t line) { return lines_[line].size() > column + 1; };
  std::size_t pending = first;
  for (std::size_t line = first; line < last; ++line) {
    if (!hasColumn(line)) continue;
    writeLines(pending, line, widths);
    std::size_t blockStart = line;
    int width = minWidth_;
    for (; line < last && hasColumn(line); ++line) {
      width = std::max(width, lines_[line][column].width + padding_);
    }
    widths.push_back(width);
    writeBlock(blockStart, line, widths);
    widths.pop_back();
    pending = line;
    // `line` now names a line without this column (or the end); the loop's
    // increment skips it, which is right since it cannot open a block.
  }
  writeLines(pending, last, widths);
}

void TableWriter::writeLines(std::size_t first, std::size_t last, const std::vector<int>& widths) {
  // Lines go out in pieces of some kilobytes: a long table written cell by
  // cell spends more time in the stream than in making the cells.
  constexpr std::size_t kPiece = 64 << 10;
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    const Line& line = lines_[i];
    for (std::size_t j = 0; j < line.size(); ++j) {
      text += line[j].text;
      if (j < widths.size() && widths[j] > line[j].width) {
        text.append(static_cast<std::size_t>(widths[j] - line[j].width), padChar_);
      }
    }
    // The final line is the unfinished one (empty after a trailing newline).
    if (i + 1 < lines_.size()) text += '\n';
    if (text.size() >= kPiece) {
      out_ << text;
      text.clear();
    }
  }
  out_ << text;
}

}  // namespace cmd
