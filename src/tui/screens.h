// The screens that open over the resource list, each holding what it alone
// owns, and the stack they form. A screen opened from another returns to it:
// the detail to the list or the board it came from, the workspace action
// picker to the list, the detail or the board. The list itself is not on the
// stack; it is what shows when no screen is open.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/chrome.h"
#include "tui/context_picker.h"
#include "tui/detail.h"
#include "tui/kanban.h"
#include "tui/workspace_list.h"

namespace tui {

// One record's detail. `taskID` is the full ID when the record is a task
// (edit and workspace keys act on it), empty for any other kind.
struct DetailScreen {
  DetailModel detail;
  std::string taskID;
};

// One board's columns.
struct KanbanScreen {
  std::shared_ptr<KanbanView> board;
};

struct ContextPickerScreen {
  std::shared_ptr<ContextPicker> picker;
};

struct WorkspaceListScreen {
  std::shared_ptr<WorkspaceList> list;
};

struct WorkspacePickerScreen {
  std::shared_ptr<WorkspacePicker> picker;
};

using Screen =
    std::variant<DetailScreen, KanbanScreen, ContextPickerScreen, WorkspaceListScreen, WorkspacePickerScreen>;

// The view a screen fills the content area with.
appView viewOf(const Screen& screen);

// "q", "esc" and "backspace": every screen's keys for leaving it.
bool isBackKey(std::string_view key);

// Copied with the model on every update: the detail is a value, the other
// screens' widgets are shared between copies as the model's maps are.
class ScreenStack {
 public:
  // The view on screen: the top screen's, the list when none is open.
  appView top() const;
  // The view the top screen returns to: the one under it, else the list.
  appView returnView() const;
  std::size_t depth() const { return screens_.size(); }

  // Opens `screen` over the current one. When a screen of its kind is
  // already open, that one takes the new state and the screens above it
  // close: each kind is open at most once, so a reload (an edited task's
  // detail, a board's refresh) keeps the way back the first opening had.
  void open(Screen screen);
  // Closes the top screen; the one under it is current again.
  void back();
  // Closes the screen showing `view`, when it is open, with every screen
  // above it.
  void closeFrom(appView view);
  // Closes every screen: the list is current.
  void home();
  // Sizes every open screen, so the one a back key returns to fits the
  // terminal as it is now.
  void setSize(int width, int height);

  // The open screen of kind S, wherever it is on the stack, or null.
  template <class S>
  S* find() {
    for (auto& screen : screens_)
      if (auto* s = std::get_if<S>(&screen)) return s;
    return nullptr;
  }
  template <class S>
  const S* find() const {
    for (const auto& screen : screens_)
      if (const auto* s = std::get_if<S>(&screen)) return s;
    return nullptr;
  }
  // The top screen when it is of kind S, else null.
  template <class S>
  S* current() {
    return screens_.empty() ? nullptr : std::get_if<S>(&screens_.back());
  }
  template <class S>
  const S* current() const {
    return screens_.empty() ? nullptr : std::get_if<S>(&screens_.back());
  }

  // The open screens' widgets, or null while the screen is closed.
  const DetailScreen* detail() const { return find<DetailScreen>(); }
  KanbanView* kanban() const { return widgetOf(&KanbanScreen::board); }
  ContextPicker* contextPicker() const { return widgetOf(&ContextPickerScreen::picker); }
  WorkspaceList* workspaceList() const { return widgetOf(&WorkspaceListScreen::list); }
  WorkspacePicker* workspacePicker() const { return widgetOf(&WorkspacePickerScreen::picker); }

 private:
  // Where the screen showing `view` is, or end().
  std::vector<Screen>::iterator position(appView view);

  template <class S, class W>
  W* widgetOf(std::shared_ptr<W> S::*widget) const {
    const S* screen = find<S>();
    return screen ? (screen->*widget).get() : nullptr;
  }

  std::vector<Screen> screens_;
};

}  // namespace tui
