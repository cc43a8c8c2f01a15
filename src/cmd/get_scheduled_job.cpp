#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-jobs [id]";
  c->aliases = {"scheduled-job", "sjob", "sjobs"};
  c->shortText = "List or get scheduled jobs";
  c->longText =
      "List all scheduled jobs, or get a specific one by ID.\n"
      "\n"
      "Scheduled jobs run on a cron schedule to create tasks, generate AI summaries,\n"
      "or perform system maintenance. Use @agent mentions in task_creation descriptions\n"
      "to trigger agents on schedule.\n"
      "\n"
      "Examples:\n"
      "  qv get scheduled-jobs                  # list all\n"
      "  qv get scheduled-job abc12345          # get by ID prefix\n"
      "  qv get sjobs                           # short alias";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
