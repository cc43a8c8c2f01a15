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

  std::string frame = RenderHeader(lists.current, RenderHints(screens.top()), header.version,
                                   lineText(header.contextName), lineText(header.apiURL), lineText(header.userName),
                                   header.live, width);
  frame += '\n';
  frame += RenderCommandBar(input.mode, input.command.View(), input.filter.View(), lineText(lists.filterText), width);
  frame += '\n';
  frame += RenderContentTitle(title, static_cast<int>(count), width);
  const std::string status =
      RenderStatusBar(input.mode, statusMsg, itemCount > 0 ? fmt::format("{}", itemCount) : "", width);
  // A long message wraps onto more lines of the status bar; the content gives
  // up its last lines to them, so the whole message, its reason at the end,
  // stays on the screen.
  const int room = height - Height(frame) - Height(status);
  frame += '\n';
  frame += firstLines(content, std::max(1, room));
  frame += '\n';
  frame += status;
  return frame;
}

}  // namespace tui
