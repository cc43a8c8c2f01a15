// A window of fixed size onto a longer text, scrolled by line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/command.h"
#include "tui/message.h"

namespace tui {

class Viewport {
 public:
  Viewport() = default;
  Viewport(int width, int height) : width_(width), height_(height) {}

  void SetSize(int width, int height);

  // Replaces the text; the scroll position stays, within the new text.
  void SetContent(std::string_view content);
  int TotalLines() const { return static_cast<int>(lines_.size()); }

  int YOffset() const { return offset_; }
  void SetYOffset(int offset);
  bool AtTop() const { return offset_ <= 0; }
  bool AtBottom() const { return offset_ >= maxOffset(); }

  void LineUp(int n) { SetYOffset(offset_ - n); }
  void LineDown(int n) { SetYOffset(offset_ + n); }
  void GotoTop() { SetYOffset(0); }
  void GotoBottom() { SetYOffset(maxOffset()); }

  // up/k, down/j, pgup/b, pgdown/f/space, u/ctrl+u, d/ctrl+d, home/g, end/G.
  Cmd Update(const Msg& msg);
  // Exactly as many lines as the height, each cut to the width in columns
  // (not cut at width 0).
  std::string View() const;

 private:
  int maxOffset() const;

  std::vector<std::string> lines_;
  int width_ = 0;
  int height_ = 0;
  int offset_ = 0;
};

}  // namespace tui
