#include "tui/styles.h"

namespace tui {

const Color accentColor("#874BFD", "#7D56F4");
const Color subtleColor("#D9DCCF", "#383838");
const Color todoColor("#FFCC00");
const Color inProgressColor("#00AAFF");
const Color doneColor("#00FF00");

namespace {
const Color kWhite("#FAFAFA");
const Color kMuted("#626262", "#888888");
const Color kValue("#343433", "#CCCCCC");
const Color kRule("#D9DCCF", "#444444");
const Color kPanel("#343433", "#C1C6B2");
}  // namespace

const Style headerStyle = Style().Background(Color("#E0E0E0", "#1C1C1C")).Padding(0, 1);
const Style logoStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
const Style versionStyle = Style().Foreground(kMuted);
const Style headerKeyStyle = Style().Foreground(accentColor).Bold(true);
const Style headerValueStyle = Style().Foreground(kValue);
const Style liveDotStyle = Style().Foreground(Color("#00FF00"));
const Style offlineDotStyle = Style().Foreground(Color("#FF0000"));
const Style tabActiveStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
const Style tabInactiveStyle = Style().Foreground(Color("#626262", "#999999")).Padding(0, 1);
const Style hintStyle = Style().Foreground(Color("#626262", "#777777"));
const Style commandBarStyle = Style().Border(RoundedBorder()).BorderForeground(kRule).PaddingLeft(1);
const Style promptStyle = Style().Foreground(accentColor).Bold(true);
const Style placeholderStyle = Style().Foreground(Color("#AAAAAA", "#555555"));
const Style contentTitleStyle = Style().Foreground(accentColor).Bold(true);
const Style contentRuleStyle = Style().Foreground(kRule);
const Style statusBarStyle = Style().Foreground(Color("#343433", "#C1C6B2")).Background(subtleColor);
const Style statusModeStyle =
    Style().Inherit(statusBarStyle).Foreground(Color("#FFFDF5")).Background(accentColor).Padding(0, 1);
const Style errorStyle = Style().Foreground(Color("#FF0000")).Bold(true);
const Style dimStyle = Style().Foreground(Color("#626262"));
const Style itemStyle = Style().PaddingLeft(2);
const Style statusTodoStyle = Style().Foreground(todoColor).Bold(true);
const Style statusInProgressStyle = Style().Foreground(inProgressColor).Bold(true);
const Style statusDoneStyle = Style().Foreground(doneColor).Bold(true);
const Style detailTitleStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
const Style detailLabelStyle = Style().Foreground(Color("#626262", "#999999")).Width(14);
const Style detailValueStyle = Style().Foreground(Color("#343433", "#FAFAFA"));
const Style kanbanHeaderStyle = Style().Foreground(kPanel).Bold(true);
const Style kanbanHeaderSelectedStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true);
const Style kanbanTaskSelectedStyle = Style().Foreground(kWhite).Background(accentColor);

const Style& statusToStyle(std::string_view status) {
  if (status == "todo") return statusTodoStyle;
  if (status == "in-progress") return statusInProgressStyle;
  if (status == "done") return statusDoneStyle;
  return itemStyle;
}

}  // namespace tui
