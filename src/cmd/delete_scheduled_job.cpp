#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-job <id>";
  c->aliases = {"scheduled-jobs", "sjob"};
  c->shortText = "Delete a scheduled job";
  c->longText =
      "Delete a scheduled job by ID or ID prefix.\n"
      "\n"
      "This also deletes all associated run history.\n"
      "\n"
      "Examples:\n"
      "  qv delete scheduled-job abc12345\n"
      "  qv delete sjob abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
