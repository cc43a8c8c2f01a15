// Composing one frame: header, command bar, content title, content and
// status bar, from the model alone.
#include <fmt/format.h>

#include "tui/chrome.h"
#include "tui/model.h"

namespace tui {

std::string Model::View() const {
  if (width == 0) return "Loading...";

  const auto list = currentView();
  const int itemCount = list ? list->ItemCount() : 0;
  std::string title = String(currentRes);
  std::int64_t count = itemCount;
  std::string content;
  if (view == appView::workspacePicker && wsPicker) {
    title = "Workspace Actions";
    count = wsPicker->ItemCount();
    content = wsPicker->View();
  } else if (view == appView::workspaceList && wsList) {
    title = "Workspaces";
    count = wsList->ItemCount();
    content = wsList->View();
  } else if (view == appView::contextPicker && ctxPicker) {
    title = "Contexts";
    count = ctxPicker->ItemCount();
    content = ctxPicker->View();
  } else if (view == appView::kanban && kanbanView) {
    title = lineText(kanbanView->BoardName());
    count = kanbanView->TotalTasks();
    content = kanbanView->View();
  } else if (view == appView::detail) {
    content = detail.View();
  } else {
    content = list ? list->View() : "Loading...";
  }

  std::string frame = RenderHeader(currentRes, RenderHints(view), version, lineText(contextName), lineText(apiURL),
                                   lineText(userName), liveStatus, width);
  frame += '\n';
  frame += RenderCommandBar(mode, commandInput.View(), filterInput.View(), lineText(filterText), width);
  frame += '\n';
  frame += RenderContentTitle(title, static_cast<int>(count), width);
  frame += '\n';
  frame += content;
  frame += '\n';
  frame += RenderStatusBar(mode, statusMsg, itemCount > 0 ? fmt::format("{}", itemCount) : "", width);
  return frame;
}

}  // namespace tui
