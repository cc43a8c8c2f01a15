/*
 * Changes the relations between tasks. The handler first resolves every ID the user typed. It then
 * sets the first task's parent, makes the other tasks children of the first, or adds peer links
 * from the first to all the others, and reports each change by title.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/link.h"
#include "tui/resource_defs.h"
#include "util/short_forms.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

// Only derivedFromId is set, and only on the child task, whether the mode is --parent or
// --subtask.
api::UpdateTaskRequest parentUpdate(const std::string& parentID) {
  api::UpdateTaskRequest update;
  update.derivedFromId = parentID;
  return update;
}

}  // namespace

util::Status runLinkTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  const bool parent = command.getBool("parent");
  const bool subtask = command.getBool("subtask");
  // The flag pair is checked before any ID lookup, so a conflicting pair fails without resolving
  // anything.
  if (parent && subtask) return util::fail("cannot use both --parent and --subtask flags");

  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());
  // Every ID is resolved before anything changes, so a typo leaves no half-made links.
  std::vector<std::string> others;
  // Errors for these IDs are wrapped with the ID as typed, while an error for the first ID is
  // returned as it is.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto resolved = resolve::TaskID(*client, args[i]);
    if (!resolved) return util::wrap(fmt::format("failed to resolve linked task ID '{}'", args[i]), resolved.error());
    others.push_back(std::move(*resolved));
  }

  const term::Output out = outputOf(command);
  if (parent) {
    // With --parent, `abc123 def456` updates abc123 to point at def456; a third ID is rejected
    // only here, after every ID has been resolved.
    if (others.size() != 1) return util::fail("--parent flag requires exactly one parent task ID");
    auto updated = client->UpdateTask(*taskID, parentUpdate(others[0]));
    if (!updated) return util::wrap("failed to set parent", updated.error());
    out.stream << fmt::format("Set parent of '{}' to '{}'\n", text::DisplayText(updated->title, out.terminal), util::shortID(others[0]));
    return {};
  }
  if (subtask) {
    // Children are updated one at a time; on the first failure the loop returns, and the children
    // already updated keep their new parent.
    for (const std::string& child : others) {
      auto updated = client->UpdateTask(child, parentUpdate(*taskID));
      if (!updated) return util::wrap(fmt::format("failed to set subtask {}", child), updated.error());
      out.stream << fmt::format("Set '{}' as subtask of '{}'\n", text::DisplayText(updated->title, out.terminal), util::shortID(*taskID));
    }
    return {};
  }

  // One call links the first task to all the others; the printed title is that of the record the
  // call returns.
  auto linked = client->AddLinkedItems(*taskID, others);
  if (!linked) return util::wrap("failed to link tasks", linked.error());
  // Two IDs print "Linked 1 task to: ..."; three IDs print "Linked 2 tasks to: ...".
  if (others.size() == 1) {
    out.stream << fmt::format("Linked 1 task to: {}\n", text::DisplayText(linked->title, out.terminal));
  } else {
    out.stream << fmt::format("Linked {} tasks to: {}\n", others.size(), text::DisplayText(linked->title, out.terminal));
  }
  return {};
}

std::unique_ptr<cli::Command> newLinkTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> <linked-id> [<linked-id>...]";
  command->aliases = tui::AliasesFor("task");
  // At least two arguments are required, so args[0] and at least one other ID exist whenever the
  // handler runs.
  command->args = cli::MinimumNArgs(2);
  command->shortText = "Link tasks together";
  command->longText = R"(Link tasks together.

By default the first task is linked to every other task given, and each link
is bidirectional: both tasks show it.

  --parent    <child-id> <parent-id>: set the second task as the parent of
              the first
  --subtask   <parent-id> <child-id>...: set the other tasks as subtasks of
              the first

Task IDs may be full IDs or unique prefixes.

Examples:
  # Link two tasks
  qv link task abc123 def456

  # Link one task to several others
  qv link task abc123 def456 ghi789

  # Make def456 the parent of abc123
  qv link task abc123 def456 --parent

  # Make def456 and ghi789 subtasks of abc123
  qv link task abc123 def456 ghi789 --subtask)";
  command->flags().Bool("parent", "", false, "Set the second task as the parent of the first task");
  command->flags().Bool("subtask", "", false, "Set the second task(s) as subtask(s) of the first task");
  command->run = runLinkTask;
  return command;
}

}  // namespace cmd
