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

const ListView<api::Task> kTasks{"tasks", "No tasks found.", taskTable, apply::printTaskApply};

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
  auto tasks = client->ListTasks();
  if (!tasks) return util::wrap("failed to list tasks", tasks.error());
  // Paging and the footer's total work on what passed the filter.
  if (const std::string& status = command.getString("status"); !status.empty()) {
    *tasks = filterTasksByStatus(*tasks, status);
  }
  printList(command, *tasks, kTasks);
  return {};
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
