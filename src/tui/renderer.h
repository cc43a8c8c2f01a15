// Draws frames on the terminal. Each frame is laid out line by line on a
// screen of known size: every line is cut to the width (auto-wrap is off,
// so a line one column too wide cannot push the rest down) and the frame to
// the height, and only lines that changed since the last frame are sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

// A line as it may reach the terminal: colour and bold sequences (SGR) are
// kept, every other escape sequence is dropped, control characters, C1
// controls and bytes that are not UTF-8 show as U+FFFD, a tab as spaces to
// the next multiple of 8; at most `width` columns. A line that set a style
// ends with a reset.
std::string ClipLine(std::string_view line, int width);

class Renderer {
 public:
  // The bytes that bring a `width` x `height` screen from the last frame to
  // `view`; empty when nothing changed.
  std::string Frame(std::string_view view, int width, int height);
  // Forget what the screen shows: the next frame draws every line.
  void Repaint() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  int width_ = -1;
  int height_ = -1;
};

}  // namespace tui
