// Composing one frame: header, command bar, content title, content and
// status bar, from the model alone.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "tui/chrome.h"
#include "tui/model.h"
#include "tui/style.h"

namespace tui {
namespace {

// The first `n` lines of `text` (at least one).
std::string_view firstLines(std::string_view text, int n) {
  std::size_t end = 0;
  for (int line = 0; line < n; ++line) {
    end = text.find('\n', end);
    if (end == std::string_view::npos) return text;
    if (line + 1 < n) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

std::string Model::View() const {
  if (width == 0) return "Loading...";

  const auto list = currentView();
  const int itemCount = list ? list->ItemCount() : 0;
  std::string title = String(lists.current);
  std::int64_t count = itemCount;
  std::string content;
  if (const auto* shown = screens.current<WorkspacePickerScreen>()) {
    title = "Workspace Actions";
    count = shown->picker->ItemCount();
    content = shown->picker->View();
  } else if (const auto* shown = screens.current<WorkspaceListScreen>()) {
    title = "Workspaces";
    count = shown->list->ItemCount();
    content = shown->list->View();
  } else if (const auto* shown = screens.current<ContextPickerScreen>()) {
    title = "Contexts";
    count = shown->picker->ItemCount();
    content = shown->picker->View();
  } else if (const auto* shown = screens.current<KanbanScreen>()) {
    title = lineText(shown->board->BoardName());
    count = shown->board->TotalTasks();
    content = shown->board->View();
  } else if (const auto* shown = screens.current<DetailScreen>()) {
    content = shown->detail.View();
  } else {
    content = list ? list->View() : "Loading...";
  }

  const std::string hints = RenderHints(screens.top());
  auto renderHeader = [&](std::string_view shown) {
    return RenderHeader(lists.current, shown, header.version, lineText(header.contextName), lineText(header.apiURL),
                        lineText(header.userName), header.live, width);
  };
  std::string head = renderHeader(hints);
  const std::string below =
      RenderCommandBar(input.mode, input.command.View(), input.filter.View(), lineText(lists.filterText), width) +
      "\n" + RenderContentTitle(title, static_cast<int>(count), width);
  const std::string status =
      RenderStatusBar(input.mode, statusMsg, itemCount > 0 ? fmt::format("{}", itemCount) : "", width);
  // The screen shows the frame's first lines. A long message wraps onto more
  // lines of the status bar, and a small screen has few: the content gives
  // up its last lines first, then the header its key hints, then the top of
  // the frame its last lines, so that the whole message, its reason at the
  // end, stays on the screen.
  if (height - Height(head) - Height(below) - Height(status) < 1) {
    // Drawn with no hints, the header still ends in their (empty) line.
    const std::string bare = renderHeader("");
    head = std::string(firstLines(bare, Height(bare) - 1));
  }
  std::string frame = head + "\n" + below;
  const int room = height - Height(frame) - Height(status);
  if (room > 0) {
    frame += '\n';
    frame += firstLines(content, room);
  } else if (const int fit = height - Height(status); fit > 0) {
    frame = std::string(firstLines(frame, fit));
  } else {
    return status;
  }
  frame += '\n';
  frame += status;
  return frame;
}

}  // namespace tui
