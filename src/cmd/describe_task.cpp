/*
 * Describes a single task. The argument is first resolved to a full task ID, which accepts a
 * prefix, and then the task is fetched. With apply output the command prints the apply form.
 * Otherwise printTaskDetail writes the view and returns the parts it could not read, and
 * partialFailure turns those into the command's result.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "cmd/task_views.h"

namespace cmd {

namespace {

util::Status runDescribeTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto id = resolve::TaskID(*client, args[0]);
  // The resolve error is returned as it stands, while a failed GetTask below is wrapped with
  // "failed to get task".
  if (!id) return std::unexpected(id.error());
  auto task = client->GetTask(*id);
  if (!task) return util::wrap("failed to get task", task.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printTaskApply(*task, out);
    return {};
  }
  // An empty vector from printTaskDetail is passed on like any other, so the view is always
  // printed before the status is decided.
  return partialFailure(command, printTaskDetail(*client, *task, out));
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeTaskCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "task <id>";
  // The aliases come from tui::AliasesFor, so this command shares them with the task definitions
  // kept there.
  c->aliases = tui::AliasesFor("task");
  c->shortText = "Show details of a specific task";
  c->longText =
      "Show detailed information about a task, including title, status, tags,\n"
      "description, notes, attachments, and linked tasks.\n"
      "\n"
      "The <id> accepts a full UUID or a unique prefix (first 8 characters).\n"
      "\n"
      "Examples:\n"
      "  # Describe a task by full ID\n"
      "  qv describe task 4cae920d-6b9c-4d0e-8e14-05681ec4a2c3\n"
      "\n"
      "  # Describe a task by short prefix\n"
      "  qv describe task 4cae920d\n"
      "\n"
      "  # Pipe to less for long output\n"
      "  qv describe task abc123 | less";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeTask;
  return c;
}

}  // namespace cmd
