/*
 * Implements a scrolling table over a RowList that shares its rows: a cursor marks the selected
 * row and an offset the first row on screen. Each move clamps the cursor to the rows, then follow
 * shifts the offset so the cursor stays within the body under the header; Update turns bound keys
 * into moves. View draws the header, then only the visible rows, each cell fitted by fitCell,
 * padded to the height and cut to the width.
 */
#include "tui/table.h"

#include <algorithm>

#include "tui/cells.h"

namespace tui {

namespace {

bool bound(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The cell's text in exactly `width` columns: cut with "…" when longer,
// padded when shorter. Control characters and bytes that are not UTF-8 show
// as U+FFFD: cells are plain text, often the service's.
std::string fitCell(std::string_view text, int width) {
  std::string out;
  int used = 0;
  int total = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    Glyph g = NextGlyph(rest);
    total += Unprintable(g) ? 1 : g.width;
    rest.remove_prefix(g.size);
  }
  // A first pass measured the whole text; a cut keeps one column for "…". Example: "abcdef" at
  // width 4 has total 6, so room 3 gives "abc…".
  bool cut = total > width;
  int room = cut ? width - 1 : width;
  rest = text;
  while (!rest.empty()) {
    Glyph g = NextGlyph(rest);
    bool bad = Unprintable(g);
    int w = bad ? 1 : g.width;
    // Stops at the first glyph that does not fit, so a two-column glyph at the edge leaves a gap
    // that the padding below fills.
    if (used + w > room) break;
    if (bad) out += kReplacementChar;
    else out.append(rest.substr(0, g.size));
    used += w;
    rest.remove_prefix(g.size);
  }
  // With width 0 room is -1: nothing is kept, no ellipsis is added and the result is empty.
  if (cut && width > 0) {
    out += "…";
    ++used;
  }
  if (used < width) out.append(static_cast<std::size_t>(width - used), ' ');
  return out;
}

}  // namespace

RowList::RowList(std::vector<Row> rows) : rows_(std::make_shared<const std::vector<Row>>(std::move(rows))) {}

RowList::RowList(std::shared_ptr<const std::vector<Row>> rows, std::shared_ptr<const std::vector<std::uint32_t>> picked)
    : rows_(std::move(rows)), picked_(std::move(picked)) {}

// The pick list, when present, decides the size; a default RowList has neither list and counts 0
// rows.
std::size_t RowList::size() const {
  if (picked_) return picked_->size();
  return rows_ ? rows_->size() : 0;
}

const Row& RowList::operator[](std::size_t i) const { return (*rows_)[source(i)]; }

// Example: with picked {5, 2}, row 0 is the whole list's row 5 and row 1 its row 2.
std::size_t RowList::source(std::size_t i) const { return picked_ ? (*picked_)[i] : i; }

TableStyles DefaultTableStyles() {
  return {Style().Bold(true).Padding(0, 1), Style().Padding(0, 1),
          Style().Bold(true).Foreground(Color("#FF87D7"))};
}

TableKeyMap DefaultTableKeyMap() {
  return {{"up", "k"}, {"down", "j"}, {"pgup", "b"}, {"pgdown", "f", " "},
          {"u", "ctrl+u"}, {"d", "ctrl+d"}, {"home", "g"}, {"end", "G"}};
}

Table::Table() : styles_(DefaultTableStyles()), keys_(DefaultTableKeyMap()) {}

void Table::SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }

void Table::SetRows(std::vector<Row> rows) { rows_ = RowList(std::move(rows)); }

void Table::SetRows(RowList rows) { rows_ = std::move(rows); }

void Table::SetHeight(int height) {
  height_ = std::max(0, height);
  follow();
}

void Table::SetStyles(TableStyles styles) { styles_ = std::move(styles); }

void Table::SetCursor(int cursor) {
  cursor_ = std::max(0, cursor);
  follow();
}

const Row* Table::SelectedRow() const {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(cursor_)];
}

void Table::MoveUp(int n) {
  int last = std::max(0, static_cast<int>(rows_.size()) - 1);
  cursor_ = std::clamp(cursor_ - n, 0, last);
  follow();
}

void Table::MoveDown(int n) {
  // An empty table gives last 0, so the cursor rests at 0; example: 10 rows, cursor 8, MoveDown(5)
  // clamps 13 to 9.
  int last = std::max(0, static_cast<int>(rows_.size()) - 1);
  cursor_ = std::clamp(cursor_ + n, 0, last);
  follow();
}

void Table::GotoTop() { MoveUp(cursor_); }

void Table::GotoBottom() { MoveDown(static_cast<int>(rows_.size())); }

int Table::bodyHeight() const {
  // Measures the header by rendering a sample with its style, so padding or a border there shrinks
  // the body; an empty render counts as no header.
  int header = styles_.header.Render("x").empty() ? 0 : tui::Height(styles_.header.Render("x"));
  return std::max(0, height_ - header);
}

void Table::follow() {
  int body = bodyHeight();
  // With no body lines the offset stays; otherwise, for example, body 5, offset 0 and cursor 7
  // give offset 3, rows 3 to 7 on screen.
  if (body <= 0) return;
  if (cursor_ < offset_) offset_ = cursor_;
  else if (cursor_ >= offset_ + body) offset_ = cursor_ - body + 1;
}

Cmd Table::Update(const Msg& msg) {
  if (!focused_) return {};
  const auto* key = msg.as<KeyMsg>();
  if (!key) return {};
  // At least one line, so paging still moves a table with no body; the first key list holding the
  // key wins.
  int body = std::max(1, bodyHeight());
  const std::string& k = key->key;
  if (bound(keys_.lineUp, k)) MoveUp(1);
  else if (bound(keys_.lineDown, k)) MoveDown(1);
  else if (bound(keys_.pageUp, k)) MoveUp(body);
  else if (bound(keys_.pageDown, k)) MoveDown(body);
  else if (bound(keys_.halfPageUp, k)) MoveUp(std::max(1, body / 2));
  else if (bound(keys_.halfPageDown, k)) MoveDown(std::max(1, body / 2));
  else if (bound(keys_.gotoTop, k)) GotoTop();
  else if (bound(keys_.gotoBottom, k)) GotoBottom();
  return {};
}

std::string Table::renderRow(const Row& row) const {
  std::string line;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    int width = columns_[i].width;
    if (width <= 0) continue;
    // A row shorter than the columns gets blank cells; columns of width 0 or less are skipped here
    // as in View, keeping cells under their headers.
    std::string_view value = i < row.size() ? std::string_view(row[i]) : std::string_view();
    line += styles_.cell.Render(fitCell(value, width));
  }
  return line;
}

std::string Table::View() const {
  std::vector<std::string> headers;
  for (const auto& column : columns_) {
    if (column.width <= 0) continue;
    headers.push_back(styles_.header.Render(fitCell(column.title, column.width)));
  }
  std::string header = JoinHorizontal(headers);

  std::vector<std::string> lines;
  int headerLines = tui::Height(styles_.header.Render("x"));
  {
    std::string_view rest = header;
    // Takes exactly headerLines lines from the joined header, adding empty ones if it has fewer,
    // so the body starts at the same line every frame.
    for (int i = 0; i < headerLines; ++i) {
      auto nl = rest.find('\n');
      lines.emplace_back(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }

  int body = std::max(0, height_ - headerLines);
  int count = static_cast<int>(rows_.size());
  // A selection beyond the rows (after they shrank) shows the last page.
  int first = std::clamp(offset_, 0, std::max(0, count - body));
  if (cursor_ < first) first = cursor_;
  if (cursor_ >= count) first = std::max(0, count - body);
  for (int i = 0; i < body; ++i) {
    int index = first + i;
    if (index >= count) {
      lines.emplace_back();
      continue;
    }
    std::string line = renderRow(rows_[static_cast<std::size_t>(index)]);
    if (index == cursor_) line = styles_.selected.Render(line);
    lines.push_back(std::move(line));
  }

  std::string out;
  for (int i = 0; i < height_ && i < static_cast<int>(lines.size()); ++i) {
    if (i) out += '\n';
    out += width_ > 0 ? CutLine(lines[static_cast<std::size_t>(i)], width_) : lines[static_cast<std::size_t>(i)];
  }
  return out;
}

}  // namespace tui
