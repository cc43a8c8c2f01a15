/*
 * Checks the screen-chrome renderers: the key hints for each view, the header with its left and
 * right blocks and its resource tabs, the command-bar box, the centred content title and the
 * status bar. Most checks strip styling with plain() and split rows with lines(). They then
 * compare exact column layouts built with pad(). A few checks search the raw output for escape
 * sequences to check colours. The fixture sets a true-colour profile and a dark background before
 * each test, so those raw sequences are fixed.
 */
#include "tui/chrome.h"

#include <gtest/gtest.h>

#include "tui/style.h"
#include "plain_text.h"

namespace tui {
namespace chrome_test {

// Right-pads s with spaces up to width display columns as measured by Width, so a multi-byte glyph
// such as "●" counts once; a string already at or past width comes back unchanged, never cut.
std::string pad(std::string s, int width) {
  int w = Width(s);
  if (w < width) s.append(static_cast<std::size_t>(width - w), ' ');
  return s;
}

class ChromeTest : public ::testing::Test {
 protected:
  // The raw escape-sequence checks below match exact 24-bit colour sequences, so the profile and
  // background must be set before every test.
  void SetUp() override {
    SetColorProfile(ColorProfile::TrueColor);
    SetDarkBackground(true);
  }
};

// The list view's hint line. It is reused as the fallback for unknown views and as the reference
// for the wrap point: with one leading space it spans 87 columns.
const std::string kListHints =
    "<d>describe  <e>edit  <n>new  <w>workspace  <r>refresh  </>filter  <:>command  <q>quit";

TEST_F(ChromeTest, HintsPerView) {
  EXPECT_EQ(RenderHints(appView::list), kListHints);
  EXPECT_EQ(RenderHints(appView::detail), "<Esc>back  <e>edit  <w>workspace  <j/k>scroll");
  EXPECT_EQ(RenderHints(appView::kanban),
            "<Esc>back  <Enter>toggle  <F>fold/unfold  <r>refresh  <w>workspace  <j/k>nav");
  EXPECT_EQ(RenderHints(appView::contextPicker), "<Esc>back  <Enter>switch  <j/k>nav");
  EXPECT_EQ(RenderHints(appView::workspaceList), "<Esc>back  <Enter>attach  <x>kill  <r>refresh");
  EXPECT_EQ(RenderHints(appView::workspacePicker), "<Esc>back  <Enter>select  <j/k>nav  <Ctrl+]>detach");
  // A view value outside the enum falls back to the list hints rather than to an empty line.
  EXPECT_EQ(RenderHints(static_cast<appView>(42)), kListHints);
  // The leading space matches how the header's hint row begins, so 87 is the inner width the
  // header needs to keep the hints on one row.
  EXPECT_EQ(Width(" " + kListHints), 87);
}

TEST_F(ChromeTest, HeaderLaysOutTwoBlocksAndTheHints) {
  auto header = RenderHeader(ResourceType::Budgets, kListHints, "0.99.12", "prod",
                             "https://api.example.com/api/v1", "ann", true, 120);
  const std::string tabs = "  <1>Tasks   <2>Budgets   <3>Expenses   <4>Accounts   <5>Incomes   <6>Boards ";
  // The comparison is on plain text, so the active tab's highlight is invisible here; it is
  // checked in the dot-and-tab test.
  EXPECT_EQ(lines(plain(header)),
            (std::vector<std::string>{
                " " + pad(" qv  0.99.12", 78) + pad(" Context:   prod", 40) + " ",
                " " + pad("", 78) + pad(" API:       api.example.com/api/v1 ●", 40) + " ",
                " " + pad(tabs, 78) + pad(" User:      ann", 40) + " ",
                " " + pad(" " + kListHints, 118) + " ",
            }));
}

TEST_F(ChromeTest, HeaderIsExactlyTheScreenWideAndGrowsWhenHintsWrap) {
  // Every row must be exactly the screen width, from wide down to 40 columns; 89 and 88 straddle
  // the point where the hint row stops fitting.
  for (int width : {140, 120, 100, 89, 88, 72, 60, 40}) {
    auto header = RenderHeader(ResourceType::Tasks, kListHints, "0.99.12", "ctx", "http://h", "u", false, width);
    for (const auto& line : lines(header)) EXPECT_EQ(Width(line), width) << "width " << width;
  }
  // At 89 columns the inner width is 89-2 = 87, which holds the 87-column hint row. At 88 it is
  // 86, so the hints wrap onto one more row.
  auto at = [](int width) {
    return lines(RenderHeader(ResourceType::Tasks, kListHints, "v", "c", "a", "u", true, width)).size();
  };
  // 120 columns: three block rows plus a single hint row.
  EXPECT_EQ(at(120), 4u);
  EXPECT_EQ(at(89) + 1, at(88));  // the 87-column hint line no longer fits
}

TEST_F(ChromeTest, HeaderShowsEmptyValuesAsDashAndStripsTheProtocol) {
  // Empty context, API and user values each render as "-", and the API dot is still drawn after an
  // empty URL.
  auto text = plain(RenderHeader(ResourceType::Tasks, "", "v", "", "", "", false, 120));
  EXPECT_NE(text.find(" Context:   -"), std::string::npos);
  EXPECT_NE(text.find(" API:       - ●"), std::string::npos);
  EXPECT_NE(text.find(" User:      -"), std::string::npos);
  text = plain(RenderHeader(ResourceType::Tasks, "", "v", "", "http://https://x/y", "", false, 120));
  EXPECT_NE(text.find(" API:       https://x/y ●"), std::string::npos);
}

TEST_F(ChromeTest, HeaderDotAndTabFollowLivenessAndResource) {
  // The two headers differ only in liveness; the offline one must carry its own dot colour and
  // must not contain the live colour sequence.
  auto offline = RenderHeader(ResourceType::Tasks, "", "v", "c", "a", "u", false, 120);
  auto live = RenderHeader(ResourceType::Tasks, "", "v", "c", "a", "u", true, 120);
  EXPECT_NE(offline.find("\x1b[38;2;255;0;0m●"), std::string::npos);
  EXPECT_EQ(offline.find("\x1b[38;2;0;255;0m●"), std::string::npos);
  EXPECT_NE(live.find("\x1b[38;2;0;255;0m●"), std::string::npos);
  // The active tab: white, bold, on the accent colour.
  const std::string active = "\x1b[1;38;2;250;250;250;48;2;125;86;244m";
  // With Boards active, the highlight style sits directly before "<6>Boards" and not before the
  // Tasks tab.
  auto boards = RenderHeader(ResourceType::Boards, "", "v", "c", "a", "u", true, 120);
  EXPECT_NE(boards.find(active + "<6>Boards"), std::string::npos);
  EXPECT_EQ(boards.find(active + "<1>Tasks"), std::string::npos);
}

TEST_F(ChromeTest, CommandBarBoxPerMode) {
  // At width 20 the box is two corners around 18 dashes. In normal mode with no filter, the middle
  // row shows the idle placeholder and ignores the command and filter inputs.
  EXPECT_EQ(lines(plain(RenderCommandBar(appMode::normal, ":x", "/y", "", 20))),
            (std::vector<std::string>{"╭──────────────────╮", "│ : command mode   │", "╰──────────────────╯"}));
  EXPECT_EQ(lines(plain(RenderCommandBar(appMode::normal, ":x", "/y", "todo", 20)))[1], "│ /todo            │");
  // Command mode shows the command input and filter mode the filter input; the stored filter text
  // is ignored in both.
  EXPECT_EQ(lines(plain(RenderCommandBar(appMode::command, ":x", "/y", "todo", 20)))[1], "│ :x               │");
  EXPECT_EQ(lines(plain(RenderCommandBar(appMode::filter, ":x", "/y", "todo", 20)))[1], "│ /y               │");
  // The box always keeps three rows and exactly the given width, from narrow 12 up to 200 columns.
  for (int width : {12, 40, 200}) {
    auto box = RenderCommandBar(appMode::command, ":", "/", "", width);
    EXPECT_EQ(lines(box).size(), 3u);
    EXPECT_EQ(Width(box), width);
  }
  // The prompt mark is in the prompt style, the idle text in the placeholder's.
  EXPECT_NE(RenderCommandBar(appMode::normal, "", "", "", 30).find("\x1b[1;38;2;125;86;244m:\x1b[0m\x1b[38;2;85;85;85m command mode"),
            std::string::npos);
}

TEST_F(ChromeTest, ContentTitleCentresBetweenRules) {
  // Width 31: " Tasks(12) " takes 11 columns, leaving 20, split 10 and 10. At width 14, 3 are left
  // and split 1 and 2, so the odd column goes to the right rule.
  EXPECT_EQ(plain(RenderContentTitle("Tasks", 12, 31)), "────────── Tasks(12) ──────────");
  EXPECT_EQ(plain(RenderContentTitle("Tasks", 12, 14)), "─ Tasks(12) ──");
  EXPECT_EQ(plain(RenderContentTitle("Tasks", 12, 12)), " Tasks(12) ");  // one column left: no rules
  EXPECT_EQ(plain(RenderContentTitle("Workspace Actions", 5, 10)), " Workspace Actions(5) ");  // never cut
  // A count of zero still renders, and the line is padded to the full width.
  EXPECT_EQ(Width(RenderContentTitle("Tasks", 0, 80)), 80);
}

TEST_F(ChromeTest, StatusBarFillsTheWidth) {
  // Width 40: the mode badge "  NORMAL  " takes 10 columns and the count part " 12 " takes 4,
  // leaving 26 for the message.
  EXPECT_EQ(plain(RenderStatusBar(appMode::normal, "Refreshing...", "12", 40)),
            "  NORMAL  " + pad(" Refreshing...", 26) + " 12 ");
  // Filter mode still shows the NORMAL badge. An empty count shrinks the right part to two spaces:
  // 10 + 18 + 2 = 30.
  EXPECT_EQ(plain(RenderStatusBar(appMode::filter, "", "", 30)), "  NORMAL  " + pad(" ", 18) + "  ");
  auto command = RenderStatusBar(appMode::command, "x", "3", 50);
  // The COMMAND badge is 11 columns wide, one more than NORMAL, so the middle part shrinks to keep
  // the bar at 50.
  EXPECT_EQ(plain(command).substr(0, 11), "  COMMAND  ");
  EXPECT_EQ(Width(command), 50);
  // A message longer than the gap wraps inside the middle part.
  auto wrapped = RenderStatusBar(appMode::normal, "one two three four five six", "9", 30);
  // The wrapped bar has two rows, yet its width stays exactly 30.
  EXPECT_EQ(lines(wrapped).size(), 2u);
  EXPECT_EQ(Width(wrapped), 30);
}

}  // namespace
}  // namespace tui
