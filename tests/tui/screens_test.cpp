// The screen stack's contract: a screen returns to the one it was opened
// over, a screen opened again keeps its way back, and closing one closes
// what was opened over it.
#include "tui/screens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace screens_test {

using tui::appView;
using tui::ScreenStack;

// The title, "Task " plus the ID, lets a test tell which detail the stack holds after one replaces
// another.
tui::Screen detail(const std::string& taskID) {
  return tui::DetailScreen{tui::NewDetailModel("Task " + taskID, {}, ""), taskID};
}
tui::Screen kanban() {
  api::Board board;
  board.id = "board-1";
  board.name = "Ops";
  return tui::KanbanScreen{std::make_shared<tui::KanbanView>(board, std::vector<tui::kanbanColumn>{})};
}
tui::Screen actionPicker() {
  return tui::WorkspacePickerScreen{std::make_shared<tui::WorkspacePicker>("T1", "Write report", 80, 10)};
}
tui::Screen workspaceList() {
  return tui::WorkspaceListScreen{
      std::make_shared<tui::WorkspaceList>(std::make_shared<tui::workspaceMap>(), 80, 10)};
}

// Each case presses back once more than it opened screens. The list view lies under every stack:
// top() reports it once the stack is empty, and a back there leaves it in place.
TEST(ScreenStack, EachBackKeyReturnsToTheScreenItWasOpenedOver) {
  struct Case {
    std::vector<tui::Screen> opened;
    std::vector<appView> backs;  // the view on screen after each back, the last on an empty stack
  };
  for (const auto& c : std::vector<Case>{
           {{}, {appView::list}},
           {{detail("T1")}, {appView::list, appView::list}},
           {{kanban(), detail("T1"), actionPicker()},
            {appView::detail, appView::kanban, appView::list, appView::list}},
           {{detail("T1"), actionPicker()}, {appView::detail, appView::list}},
           {{kanban(), actionPicker()}, {appView::kanban, appView::list}},
       }) {
    ScreenStack stack;
    for (const auto& screen : c.opened) stack.open(screen);
    ASSERT_EQ(stack.depth(), c.opened.size());
    if (!c.opened.empty()) {
      EXPECT_EQ(stack.top(), tui::viewOf(c.opened.back()));
    }
    for (appView expected : c.backs) {
      stack.back();
      EXPECT_EQ(stack.top(), expected) << c.opened.size() << " screens opened";
    }
  }
}

// Opening a kind already on the stack cuts the stack back to where that kind sat and puts the new
// value there. So [kanban, detail T1, picker] plus detail T2 becomes [kanban, detail T2].
TEST(ScreenStack, AScreenOpenedAgainTakesTheNewStateAndKeepsItsWayBack) {
  ScreenStack stack;
  stack.open(kanban());
  stack.open(detail("T1"));
  stack.open(actionPicker());

  // The edited task's detail arrives while the picker is over the first one.
  stack.open(detail("T2"));
  EXPECT_EQ(stack.top(), appView::detail);
  EXPECT_EQ(stack.depth(), 2u);
  EXPECT_EQ(stack.current<tui::DetailScreen>()->taskID, "T2");
  EXPECT_EQ(stack.detail()->detail.title(), "Task T2");
  EXPECT_EQ(stack.workspacePicker(), nullptr);
  // returnView is the view under the top, the one a back would show.
  EXPECT_EQ(stack.returnView(), appView::kanban);

  // Reopening the bottom kind drops everything above it, leaving depth 1 with the list to return
  // to.
  stack.open(kanban());
  EXPECT_EQ(stack.depth(), 1u);
  EXPECT_EQ(stack.detail(), nullptr);
  EXPECT_EQ(stack.returnView(), appView::list);
}

TEST(ScreenStack, ClosingAScreenClosesWhatWasOpenedOverIt) {
  ScreenStack stack;
  stack.open(kanban());
  stack.open(detail("T1"));
  stack.open(workspaceList());

  stack.closeFrom(appView::workspacePicker);  // not open: nothing closes
  EXPECT_EQ(stack.depth(), 3u);

  // Removes the detail and the workspace list opened over it, leaving the kanban on top.
  stack.closeFrom(appView::detail);
  EXPECT_EQ(stack.top(), appView::kanban);
  EXPECT_EQ(stack.workspaceList(), nullptr);
  EXPECT_NE(stack.kanban(), nullptr);

  stack.open(detail("T1"));
  // home empties the stack from any depth, leaving the list view.
  stack.home();
  EXPECT_EQ(stack.top(), appView::list);
  EXPECT_EQ(stack.depth(), 0u);
  EXPECT_EQ(stack.kanban(), nullptr);
}

// current<T> looks at the top screen alone and gives null unless it holds a T. find<T> searches
// every open screen, so the kanban under a detail stays reachable.
TEST(ScreenStack, OnlyTheTopScreenIsCurrentButEveryOpenOneIsFound) {
  ScreenStack stack;
  stack.open(kanban());
  stack.open(detail("T1"));
  EXPECT_EQ(stack.current<tui::KanbanScreen>(), nullptr);
  ASSERT_NE(stack.current<tui::DetailScreen>(), nullptr);
  EXPECT_NE(stack.find<tui::KanbanScreen>(), nullptr);
  EXPECT_EQ(stack.kanban()->BoardName(), "Ops");
}

TEST(ScreenStack, TheBackKeysAreQEscAndBackspace) {
  for (const char* k : {"q", "esc", "backspace"}) EXPECT_TRUE(tui::isBackKey(k)) << k;
  // Matching is exact: uppercase "Q" is not a back key.
  for (const char* k : {"Q", "enter", "h", "ctrl+c", ""}) EXPECT_FALSE(tui::isBackKey(k)) << k;
}

}  // namespace
