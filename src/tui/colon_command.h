// The commands typed after ":" and what each asks the model to do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tui/resource_defs.h"

namespace tui {

// ":q", ":quit", ":exit": leave the program.
struct quitCommand {};
// ":r", ":refresh": reload the current list.
struct refreshMsg {};
// A resource word (":tasks", ":B", ":3"): make that resource current.
struct switchResourceMsg {
  ResourceType Resource = ResourceType::Tasks;
};
// ":ctx [name]": switch to the named context, or open the picker when empty.
struct switchContextMsg {
  std::string Name;
};
// ":ws", ":workspace": open the workspace list.
struct showWorkspaceListMsg {};

using ColonCommand = std::variant<quitCommand, refreshMsg, switchResourceMsg, switchContextMsg, showWorkspaceListMsg>;

// The command a trimmed command line names, or none. The first word (before
// the first space) is matched exactly, except resource words, which ignore
// ASCII case; the rest, trimmed, is the argument (only ":ctx" reads it).
std::optional<ColonCommand> resolveCommand(std::string_view text);

}  // namespace tui
