/*
 * Maps each screen variant to its view and keeps the stack as a vector whose back is the top
 * screen. An empty vector means the list shows, so `top` and `returnView` fall back to
 * appView::list. `open` and `closeFrom` find a screen by its view, and each variant has its own
 * view, so the search also finds it by kind.
 */
#include "tui/screens.h"

#include <algorithm>

namespace tui {

namespace {

// Lets std::visit take one lambda per alternative; an alternative with no lambda fails to compile.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace

appView viewOf(const Screen& screen) {
  return std::visit(overloaded{
                        [](const DetailScreen&) { return appView::detail; },
                        [](const KanbanScreen&) { return appView::kanban; },
                        [](const ContextPickerScreen&) { return appView::contextPicker; },
                        [](const WorkspaceListScreen&) { return appView::workspaceList; },
                        [](const WorkspacePickerScreen&) { return appView::workspacePicker; },
                    },
                    screen);
}

bool isBackKey(std::string_view key) { return key == "q" || key == "esc" || key == "backspace"; }

appView ScreenStack::top() const { return screens_.empty() ? appView::list : viewOf(screens_.back()); }

appView ScreenStack::returnView() const {
  // With one screen open this returns the list; with the detail opened over the board it returns
  // kanban.
  return screens_.size() < 2 ? appView::list : viewOf(screens_[screens_.size() - 2]);
}

std::vector<Screen>::iterator ScreenStack::position(appView view) {
  return std::find_if(screens_.begin(), screens_.end(), [&](const Screen& s) { return viewOf(s) == view; });
}

void ScreenStack::open(Screen screen) {
  auto open = position(viewOf(screen));
  if (open == screens_.end()) {
    screens_.push_back(std::move(screen));
    return;
  }
  *open = std::move(screen);
  // Reopening the detail on [detail, workspacePicker] puts the new detail in the old slot and
  // closes the picker above it.
  screens_.erase(open + 1, screens_.end());
}

void ScreenStack::back() {
  if (!screens_.empty()) screens_.pop_back();
}

// When `view` is not open, position returns end() and the erase removes nothing.
void ScreenStack::closeFrom(appView view) { screens_.erase(position(view), screens_.end()); }

void ScreenStack::home() { screens_.clear(); }

void ScreenStack::setSize(int width, int height) {
  // Screens below the top are sized too, because they are drawn again as soon as a back key
  // uncovers them.
  for (auto& screen : screens_)
    std::visit(overloaded{
                   [&](DetailScreen& s) { s.detail.SetSize(width, height); },
                   [&](KanbanScreen& s) { s.board->SetSize(width, height); },
                   [&](ContextPickerScreen& s) { s.picker->SetSize(width, height); },
                   [&](WorkspaceListScreen& s) { s.list->SetSize(width, height); },
                   [&](WorkspacePickerScreen& s) { s.picker->SetSize(width, height); },
               },
               screen);
}

}  // namespace tui
