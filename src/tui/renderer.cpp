/*
 * Turns a view string into terminal bytes. `clip` cuts each line to the screen width and cleans it
 * of unsafe bytes. `Frame` splits the view into exactly `height` such rows, compares them with the
 * rows kept from the last call, and sends a cursor move and text only for rows that differ. A
 * change of size, or `Repaint`, empties the kept rows, so the next frame redraws every row.
 */
#include "tui/renderer.h"

#include <fmt/format.h>

#include "tui/cells.h"

namespace tui {

namespace {

bool isSgr(std::string_view seq) {
  // An SGR sequence is ESC, '[', parameters made only of digits, ';' or ':', and a final 'm';
  // "\x1b[m" (size 3) passes with no parameters.
  if (seq.size() < 3 || seq[1] != '[' || seq.back() != 'm') return false;
  for (char c : seq.substr(2, seq.size() - 3))
    if ((c < '0' || c > '9') && c != ';' && c != ':') return false;
  return true;
}

std::string clip(std::string_view line, int width, int& used) {
  std::string out;
  out.reserve(line.size());
  used = 0;
  bool styled = false;
  while (!line.empty()) {
    auto c = static_cast<unsigned char>(line[0]);
    if (c == 0x1b) {
      auto len = EscapeLength(line);
      auto seq = line.substr(0, len);
      if (isSgr(seq)) {
        out.append(seq);
        styled = true;
      }
      line.remove_prefix(len);
      continue;
    }
    if (c == '\t') {
      // Tab stops fall every 8 columns, capped at the width: with used 5 and width 80 the stop is
      // 8, so three spaces are added.
      int stop = std::min(width, (used / 8 + 1) * 8);
      out.append(static_cast<std::size_t>(std::max(0, stop - used)), ' ');
      used = stop;
      line.remove_prefix(1);
      if (used >= width) break;
      continue;
    }
    Glyph g = NextGlyph(line);
    bool bad = Unprintable(g);
    int w = bad ? 1 : g.width;
    // A glyph that would cross the width ends the line whole, so a two-column character left with
    // one column to spare is dropped, not split.
    if (used + w > width) break;
    if (bad) out.append(kReplacementChar);
    else out.append(line.substr(0, g.size));
    used += w;
    line.remove_prefix(g.size);
  }
  if (styled) out.append("\x1b[0m");
  return out;
}

}  // namespace

std::string ClipLine(std::string_view line, int width) {
  int used = 0;
  return clip(line, width, used);
}

std::string Renderer::Frame(std::string_view view, int width, int height) {
  // A new size means the kept rows no longer match the screen, so they are cleared and `full`
  // becomes true below.
  if (width != width_ || height != height_) {
    lines_.clear();
    width_ = width;
    height_ = height;
  }
  bool full = lines_.empty();
  std::vector<std::string> next;
  std::vector<int> widths;
  bool more = true;
  // Rows past the view's last line are emitted as empty lines, so a shorter frame erases what the
  // last frame left below it.
  while (static_cast<int>(next.size()) < height) {
    int used = 0;
    if (!more) {
      next.emplace_back();
      widths.push_back(0);
      continue;
    }
    auto nl = view.find('\n');
    next.push_back(clip(view.substr(0, nl), width, used));
    widths.push_back(used);
    if (nl == std::string_view::npos) more = false;
    else view.remove_prefix(nl + 1);
  }

  std::string out;
  for (int row = 0; row < height; ++row) {
    const auto& line = next[static_cast<std::size_t>(row)];
    if (!full && line == lines_[static_cast<std::size_t>(row)]) continue;
    fmt::format_to(std::back_inserter(out), "\x1b[{};1H", row + 1);
    out += line;
    // Erase the rest of the line unless the line fills it: with auto-wrap
    // off the cursor stays on the last column, and erasing there would take
    // the last character away.
    if (widths[static_cast<std::size_t>(row)] < width) out += "\x1b[K";
  }
  lines_ = std::move(next);
  return out;
}

}  // namespace tui
