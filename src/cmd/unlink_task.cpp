/*
 * Implements unlink task, which picks one of three modes from its flags: clearing the first task's
 * parent, clearing the parent of each later task, or removing the peer link between the first two
 * tasks. Every task ID is resolved by prefix before it is used. Both parent modes send a task
 * update built by clearParent, whose only assigned field is an empty parent ID.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "text/terminal_safe.h"
#include "cmd/unlink.h"

namespace cmd {

namespace {

// The service reads an empty parent ID as "no parent".
api::UpdateTaskRequest clearParent() {
  api::UpdateTaskRequest update;
  update.derivedFromId = std::string();
  return update;
}

}  // namespace

util::Status runUnlinkTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  const bool parent = command.getBool("parent");
  const bool subtask = command.getBool("subtask");
  // The two flags exclude each other; the check runs before any ID is resolved, so a wrong
  // combination costs no lookup.
  if (parent && subtask) return util::fail("cannot use both --parent and --subtask flags");

  // The first argument is always resolved, whichever mode runs; MinimumNArgs(1) ensures it exists.
  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());

  const term::Output out = outputOf(command);
  // In parent mode any further arguments are ignored; the printed title is the one the service
  // returns after the update.
  if (parent) {
    auto updated = client->UpdateTask(*taskID, clearParent());
    if (!updated) return util::wrap("failed to clear parent", updated.error());
    out.stream << fmt::format("Cleared parent from '{}'\n", text::DisplayText(updated->title, out.terminal));
    return {};
  }
  if (subtask) {
    // For example `unlink task abc123 def456 --subtask` clears def456's parent; abc123 is
    // resolved, but its own parent is not touched.
    if (args.size() < 2) return util::fail("--subtask flag requires at least one child task ID");
    // One child at a time: the first failure stops the command with the
    // children before it already detached.
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto child = resolve::TaskID(*client, args[i]);
      if (!child) return util::wrap(fmt::format("failed to resolve child task ID '{}'", args[i]), child.error());
      auto updated = client->UpdateTask(*child, clearParent());
      if (!updated) return util::wrap(fmt::format("failed to clear parent from subtask {}", *child), updated.error());
      out.stream << fmt::format("Cleared parent from '{}'\n", text::DisplayText(updated->title, out.terminal));
    }
    return {};
  }

  // Peer mode uses only the first two IDs; a third or later argument is ignored.
  if (args.size() < 2) return util::fail("peer unlink requires two task IDs");
  auto other = resolve::TaskID(*client, args[1]);
  if (!other) return std::unexpected(other.error());
  // The first task is passed as the owner and the second as the linked item; the success message
  // names neither.
  if (auto removed = client->RemoveLinkedItem(*taskID, *other); !removed) {
    return util::wrap("failed to unlink task", removed.error());
  }
  out.stream << "Link removed.\n";
  return {};
}

std::unique_ptr<cli::Command> newUnlinkTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> [<linked-id>...]";
  command->aliases = tui::AliasesFor("task");
  command->args = cli::MinimumNArgs(1);
  command->shortText = "Remove link between tasks";
  command->longText = R"(Remove a link between tasks.

Without flags, removes the peer link between the first and the second task.

  --parent    clear the parent (derivedFrom) of the task; no other task is
              needed
  --subtask   clear the parent of each listed child task

Task IDs may be full IDs or unique prefixes.

Examples:
  # Remove the link between two tasks
  qv unlink task abc123 def456

  # Clear the parent of a task
  qv unlink task abc123 --parent

  # Detach two subtasks from their parent
  qv unlink task abc123 def456 ghi789 --subtask)";
  command->flags().Bool("parent", "", false, "Clear the parent (derivedFrom) relationship on the task");
  command->flags().Bool("subtask", "", false, "Clear the parent relationship on the specified child task(s)");
  command->run = runUnlinkTask;
  return command;
}

}  // namespace cmd
