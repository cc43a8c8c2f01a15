/*
 * Defines the palette and named styles that styles.h declares, all as constexpr values, so they
 * are constant-initialized and ready before any dynamic initializer in another file runs.
 * Including styles.h matters: its extern declarations give these const definitions external
 * linkage, which they would otherwise lack. statusToStyle maps a task status to one of these
 * objects by reference.
 */
#include "tui/styles.h"

namespace tui {

// Built by the compiler: a run that never opens the terminal UI pays
// nothing for its palette.
constexpr Color accentColor("#874BFD", "#7D56F4");
constexpr Color subtleColor("#D9DCCF", "#383838");
constexpr Color todoColor("#FFCC00");
constexpr Color inProgressColor("#00AAFF");
constexpr Color doneColor("#00FF00");

namespace {
// Colours used only in this file; the anonymous namespace keeps them out of other translation
// units.
constexpr Color kWhite("#FAFAFA");
constexpr Color kMuted("#626262", "#888888");
constexpr Color kValue("#343433", "#CCCCCC");
constexpr Color kRule("#D9DCCF", "#444444");
constexpr Color kPanel("#343433", "#C1C6B2");
}  // namespace

constexpr Style headerStyle = Style().Background(Color("#E0E0E0", "#1C1C1C")).Padding(0, 1);
constexpr Style logoStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
constexpr Style versionStyle = Style().Foreground(kMuted);
constexpr Style headerKeyStyle = Style().Foreground(accentColor).Bold(true);
constexpr Style headerValueStyle = Style().Foreground(kValue);
constexpr Style liveDotStyle = Style().Foreground(Color("#00FF00"));
constexpr Style offlineDotStyle = Style().Foreground(Color("#FF0000"));
constexpr Style tabActiveStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
constexpr Style tabInactiveStyle = Style().Foreground(Color("#626262", "#999999")).Padding(0, 1);
constexpr Style hintStyle = Style().Foreground(Color("#626262", "#777777"));
constexpr Style commandBarStyle = Style().Border(RoundedBorder()).BorderForeground(kRule).PaddingLeft(1);
constexpr Style promptStyle = Style().Foreground(accentColor).Bold(true);
constexpr Style placeholderStyle = Style().Foreground(Color("#AAAAAA", "#555555"));
constexpr Style contentTitleStyle = Style().Foreground(accentColor).Bold(true);
constexpr Style contentRuleStyle = Style().Foreground(kRule);
constexpr Style statusBarStyle = Style().Foreground(Color("#343433", "#C1C6B2")).Background(subtleColor);
// Inherit fills only settings this style lacks, so it takes statusBarStyle's foreground and
// background, which the two setters after it then replace; padding is not inherited, hence
// Padding(0, 1) here.
constexpr Style statusModeStyle =
    Style().Inherit(statusBarStyle).Foreground(Color("#FFFDF5")).Background(accentColor).Padding(0, 1);
constexpr Style errorStyle = Style().Foreground(Color("#FF0000")).Bold(true);
constexpr Style dimStyle = Style().Foreground(Color("#626262"));
constexpr Style itemStyle = Style().PaddingLeft(2);
constexpr Style statusTodoStyle = Style().Foreground(todoColor).Bold(true);
constexpr Style statusInProgressStyle = Style().Foreground(inProgressColor).Bold(true);
constexpr Style statusDoneStyle = Style().Foreground(doneColor).Bold(true);
constexpr Style detailTitleStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true).Padding(0, 1);
// A fixed width of 14 pads shorter labels so the values after them start in one column; a longer
// label wraps.
constexpr Style detailLabelStyle = Style().Foreground(Color("#626262", "#999999")).Width(14);
constexpr Style detailValueStyle = Style().Foreground(Color("#343433", "#FAFAFA"));
constexpr Style kanbanHeaderStyle = Style().Foreground(kPanel).Bold(true);
constexpr Style kanbanHeaderSelectedStyle = Style().Foreground(kWhite).Background(accentColor).Bold(true);
constexpr Style kanbanTaskSelectedStyle = Style().Foreground(kWhite).Background(accentColor);

// Returns a reference to a static object, valid for the whole run; comparison is exact, so "Done"
// or "in_progress" gets itemStyle.
const Style& statusToStyle(std::string_view status) {
  if (status == "todo") return statusTodoStyle;
  if (status == "in-progress") return statusInProgressStyle;
  if (status == "done") return statusDoneStyle;
  return itemStyle;
}

}  // namespace tui
