// The screen chrome around every view, top to bottom: the header (with its
// key hints), the command bar, the content title, the view's content, and the
// status bar. Each renderer is a pure function of its arguments.
#pragma once

#include <string>
#include <string_view>

#include "tui/resource_defs.h"

namespace tui {

// Which view fills the content area.
enum class appView { list = 0, detail = 1, kanban = 2, contextPicker = 3, workspaceList = 4, workspacePicker = 5 };

// Who has the keyboard: the view, the colon-command line or the filter line.
enum class appMode { normal = 0, command = 1, filter = 2 };

// A leading "https://" removed, then a leading "http://": how the header and
// the context picker show a service URL.
std::string stripProtocol(std::string_view url);

// The key hints of a view, joined with two spaces.
std::string RenderHints(appView view);

// The header block, exactly `width` columns wide (it grows by a line when
// the hints wrap): product and version, the resource tabs with `resource`
// highlighted, the context, API and user lines with the liveness dot, and
// the hints.
std::string RenderHeader(ResourceType resource, std::string_view hints, std::string_view version,
                         std::string_view contextName, std::string_view apiURL, std::string_view userName, bool live,
                         int width);

// The command-bar box, three lines high and `width` columns wide border
// included. `commandView` and `filterView` are the two inputs as they draw
// themselves; `filterText` is the filter in force.
std::string RenderCommandBar(appMode mode, std::string_view commandView, std::string_view filterView,
                             std::string_view filterText, int width);

// " title(count) " centred between two rules filling `width`, or alone when
// fewer than two columns are left for the rules.
std::string RenderContentTitle(std::string_view title, int count, int width);

// The mode badge, the status message and the count, `width` columns wide
// when they fit; a long message wraps.
std::string RenderStatusBar(appMode mode, std::string_view statusMsg, std::string_view countText, int width);

}  // namespace tui
