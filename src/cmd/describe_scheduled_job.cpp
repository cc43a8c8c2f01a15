#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-job <id>";
  c->aliases = {"scheduled-jobs", "sjob"};
  c->shortText = "Show details of a specific scheduled job";
  c->longText =
      "Show detailed information about a scheduled job including its payload,\n"
      "schedule, and recent run history.\n"
      "\n"
      "Accepts a full UUID or a unique ID prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe scheduled-job abc12345\n"
      "  qv describe sjob abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
