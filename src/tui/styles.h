// The terminal UI's palette and its named styles, constants the compiler
// builds. Renderers that need a variant (a width for this frame) copy the
// style.
#pragma once

#include <string_view>

#include "tui/style.h"

namespace tui {

extern const Color accentColor;
extern const Color subtleColor;
extern const Color todoColor;
extern const Color inProgressColor;
extern const Color doneColor;

extern const Style headerStyle;        // the header block (width per call)
extern const Style logoStyle;          // the product word
extern const Style versionStyle;
extern const Style headerKeyStyle;     // "Context:", "API:", "User:" (width per call)
extern const Style headerValueStyle;
extern const Style liveDotStyle;       // the service answers
extern const Style offlineDotStyle;
extern const Style tabActiveStyle;     // the current resource's tab
extern const Style tabInactiveStyle;
extern const Style hintStyle;          // the key hints
extern const Style commandBarStyle;    // the command-bar box (width per call)
extern const Style promptStyle;        // ":" and "/"
extern const Style placeholderStyle;
extern const Style contentTitleStyle;
extern const Style contentRuleStyle;
extern const Style statusBarStyle;     // (width per call)
extern const Style statusModeStyle;    // the mode badge
extern const Style errorStyle;         // every error in the status line
extern const Style dimStyle;
extern const Style itemStyle;          // a status without a colour of its own
extern const Style statusTodoStyle;
extern const Style statusInProgressStyle;
extern const Style statusDoneStyle;
extern const Style detailTitleStyle;
extern const Style detailLabelStyle;
extern const Style detailValueStyle;
extern const Style kanbanHeaderStyle;
extern const Style kanbanHeaderSelectedStyle;
extern const Style kanbanTaskSelectedStyle;

// The style of a task status: "todo", "in-progress" and "done" (exactly, case
// included) have their own; anything else is itemStyle.
const Style& statusToStyle(std::string_view status);

}  // namespace tui
