/*
 * Holds the text split into lines and a top-line offset kept between 0 and lines minus height;
 * every change of size, text or offset passes through SetYOffset's clamp.
 */
#include "tui/viewport.h"

#include <algorithm>

#include "tui/style.h"

namespace tui {

void Viewport::SetSize(int width, int height) {
  // Negative sizes become 0; the offset is clamped again because maxOffset depends on the height.
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  SetYOffset(offset_);
}

void Viewport::SetContent(std::string_view content) {
  lines_.clear();
  // Splits on line feeds only, so a trailing line feed adds an empty last line and empty text
  // still gives one line.
  while (true) {
    auto nl = content.find('\n');
    lines_.emplace_back(content.substr(0, nl));
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
  SetYOffset(offset_);
}

int Viewport::maxOffset() const { return std::max(0, TotalLines() - height_); }

void Viewport::SetYOffset(int offset) { offset_ = std::clamp(offset, 0, maxOffset()); }

Cmd Viewport::Update(const Msg& msg) {
  const auto* key = msg.as<KeyMsg>();
  if (!key) return {};
  const std::string& k = key->key;
  int half = std::max(1, height_ / 2);
  if (k == "up" || k == "k") LineUp(1);
  else if (k == "down" || k == "j") LineDown(1);
  else if (k == "pgup" || k == "b") LineUp(std::max(1, height_));
  else if (k == "pgdown" || k == "f" || k == " ") LineDown(std::max(1, height_));
  else if (k == "u" || k == "ctrl+u") LineUp(half);
  else if (k == "d" || k == "ctrl+d") LineDown(half);
  else if (k == "home" || k == "g") GotoTop();
  else if (k == "end" || k == "G") GotoBottom();
  return {};
}

std::string Viewport::View() const {
  std::string out;
  for (int i = 0; i < height_; ++i) {
    if (i) out += '\n';
    int index = offset_ + i;
    // Rows past the text stay blank, so the view always has height_ lines.
    if (index >= TotalLines()) continue;
    const auto& line = lines_[static_cast<std::size_t>(index)];
    out += width_ > 0 ? CutLine(line, width_) : line;
  }
  return out;
}

}  // namespace tui
