#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project <id>";
  c->aliases = {"projects"};
  c->shortText = "Show details of a specific project";
  c->longText =
      "Show detailed information about a project.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe project abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
