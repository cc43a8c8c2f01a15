#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "cmd/task_views.h"

namespace cmd {

namespace {

void taskTable(std::span<const api::Task> tasks, std::ostream& out, bool toTerminal) {
  printTaskTable(tasks, out, toTerminal);
}

void summaryTable(std::span<const api::TaskSummary> tasks, std::ostream& out, bool toTerminal) {
  printTaskTable(tasks, out, toTerminal);
}

const ListView<api::Task> kTasks{"tasks", "No tasks found.", taskTable, apply::printTaskApply};
// The list as a table: what it shows of each task is all that is kept, so a
// long list holds little more than its reply.
const ListView<api::TaskSummary> kTaskSummaries{"tasks", "No tasks found.", summaryTable};

// The list under the view, filtered by --status when given; errors read
// "failed to list tasks: ...".
template <typename T>
util::Status printTasks(cli::Command& command, util::Result<std::vector<T>> tasks, const ListView<T>& view) {
  if (!tasks) return util::wrap("failed to list tasks", tasks.error());
  // Paging and the footer's total work on what passed the filter.
  if (const std::string& status = command.getString("status"); !status.empty()) {
    *tasks = filterTasksByStatus(*tasks, status);
  }
  printList(command, *tasks, view);
  return {};
}

util::Status runGetTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (args.size() == 1) {
    auto id = resolve::TaskID(*client, args[0]);
    if (!id) return std::unexpected(id.error());
    auto task = client->GetTask(*id);
    if (!task) return util::wrap("failed to get task", task.error());
    printOne(command, *task, kTasks);
    return {};
  }
  if (isApplyOutput(command)) return printTasks(command, client->ListTasks(), kTasks);
  return printTasks(command, client->ListTaskSummaries(), kTaskSummaries);
}

}  // namespace

std::unique_ptr<cli::Command> newGetTaskCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "task [id]";
  c->aliases = tui::AliasesFor("task");
  c->shortText = "Display one or many tasks";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetTask;
  c->flags().String("status", "", "", "Filter by status (todo, in-progress, done)");
  return c;
}

}  // namespace cmd
