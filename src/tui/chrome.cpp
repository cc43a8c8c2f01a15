/*
 * Renders the fixed parts of the screen as styled strings: the header with its tabs and context
 * lines, the command bar, the content title and the status bar. Each function measures in terminal
 * columns through Width and styles text through shared style objects. Widths of zero or less are
 * never passed to a style; the block is left at its natural width instead.
 */
#include "tui/chrome.h"

#include <fmt/format.h>

#include "tui/style.h"
#include "tui/styles.h"

namespace tui {

namespace {

// Column width of the header's key labels, so the values after "Context:", "API:" and "User:" line
// up.
constexpr int kKeyWidth = 10;

// A count of zero or less yields an empty string.
std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(unit);
  return out;
}

// One key and value line of the header; an empty value shows as "-".
std::string headerKVLine(std::string_view key, std::string_view value, std::string_view suffix = {}) {
  std::string shown(value.empty() ? "-" : value);
  shown.append(suffix);
  return fmt::format(" {} {}", headerKeyStyle.Width(kKeyWidth).Render(key), headerValueStyle.Render(shown));
}

// Tabs follow ResourceDefs' iteration order and are separated by one space, each labelled
// "<hotkey>name". Only the current resource gets the active style.
std::string renderShortcutTabs(ResourceType current) {
  std::string line = " ";
  bool first = true;
  for (const auto& [type, def] : ResourceDefs()) {
    if (!first) line += ' ';
    first = false;
    auto label = fmt::format("<{}>{}", def.Hotkey, def.Name);
    line += (type == current ? tabActiveStyle : tabInactiveStyle).Render(label);
  }
  return line;
}

}  // namespace

std::string stripProtocol(std::string_view url) {
  if (url.starts_with("https://")) url.remove_prefix(8);
  if (url.starts_with("http://")) url.remove_prefix(7);
  return std::string(url);
}

std::string RenderHints(appView view) {
  switch (view) {
    case appView::detail:
      return "<Esc>back  <e>edit  <w>workspace  <j/k>scroll";
    case appView::kanban:
      return "<Esc>back  <Enter>toggle  <F>fold/unfold  <r>refresh  <w>workspace  <j/k>nav";
    case appView::contextPicker:
      return "<Esc>back  <Enter>switch  <j/k>nav";
    case appView::workspaceList:
      return "<Esc>back  <Enter>attach  <x>kill  <r>refresh";
    case appView::workspacePicker:
      return "<Esc>back  <Enter>select  <j/k>nav  <Ctrl+]>detach";
    case appView::list:
    // Any view not named above gets the list hints.
    default:
      return "<d>describe  <e>edit  <n>new  <w>workspace  <r>refresh  </>filter  <:>command  <q>quit";
  }
}

std::string RenderHeader(ResourceType resource, std::string_view hints, std::string_view version,
                         std::string_view contextName, std::string_view apiURL, std::string_view userName, bool live,
                         int width) {
  std::string dot = (live ? liveDotStyle : offlineDotStyle).Render("●");
  std::string info = headerKVLine("Context:", contextName) + "\n" +
                     headerKVLine("API:", stripProtocol(apiURL), " " + dot) + "\n" + headerKVLine("User:", userName);
  std::string title = logoStyle.Render("qv") + " " + versionStyle.Render(version);
  std::string left = title + "\n\n" + renderShortcutTabs(resource);

  // The info block takes 40 columns plus 2 of spacing. When that leaves the left block under 30,
  // left is pinned at 30 and right gets the rest. Width 100 gives 58 and 40; width 60 gives 30 and
  // 28; width 20 gives a negative right width, which is then left unset.
  int leftWidth = width - 42, rightWidth = 40;
  if (width - 42 < 30) {
    leftWidth = 30;
    rightWidth = width - 32;
  }
  Style leftStyle, rightStyle;
  if (leftWidth > 0) leftStyle = leftStyle.Width(leftWidth);
  if (rightWidth > 0) rightStyle = rightStyle.Width(rightWidth);
  std::string blocks = JoinHorizontal({leftStyle.Render(left), rightStyle.Render(info)});

  // The hints line sits under both blocks, indented by one space.
  std::string body = blocks + "\n" + hintStyle.Render(" " + std::string(hints));
  Style block = headerStyle;
  if (width > 0) block = block.Width(width);
  return block.Render(body);
}

std::string RenderCommandBar(appMode mode, std::string_view commandView, std::string_view filterView,
                             std::string_view filterText, int width) {
  std::string content;
  switch (mode) {
    case appMode::command:
      content = commandView;
      break;
    case appMode::filter:
      content = filterView;
      break;
    default:
      // With no filter in force the bar invites command mode; otherwise it shows "/" and the
      // filter that still applies.
      content = filterText.empty() ? promptStyle.Render(":") + placeholderStyle.Render(" command mode")
                                   : promptStyle.Render("/") + std::string(filterText);
  }
  Style box = commandBarStyle;
  // The box is given width - 2 so that, border included, it comes out `width` columns wide.
  if (width - 2 > 0) box = box.Width(width - 2);
  return box.Render(content);
}

std::string RenderContentTitle(std::string_view title, int count, int width) {
  std::string text = fmt::format(" {}({}) ", title, count);
  // Title "Tasks", count 7, width 30: " Tasks(7) " is 10 columns, remainder 20, rules of 10 and
  // 10. An odd remainder puts the extra column on the right.
  int remainder = width - Width(text);
  if (remainder < 2) return contentTitleStyle.Render(text);
  int left = remainder / 2;
  return contentRuleStyle.Render(repeat("─", left)) + contentTitleStyle.Render(text) +
         contentRuleStyle.Render(repeat("─", remainder - left));
}

std::string RenderStatusBar(appMode mode, std::string_view statusMsg, std::string_view countText, int width) {
  std::string badge = statusModeStyle.Render(mode == appMode::command ? " COMMAND " : " NORMAL ");
  std::string right = statusBarStyle.Render(fmt::format(" {} ", countText));
  // The message segment fills what the badge and count leave. At a gap of 0 it keeps its natural
  // width, so the bar can exceed `width`.
  int gap = std::max(0, width - Width(badge) - Width(right));
  Style middle = statusBarStyle;
  if (gap > 0) middle = middle.Width(gap);
  return JoinHorizontal({badge, middle.Render(fmt::format(" {}", statusMsg)), right});
}

}  // namespace tui
