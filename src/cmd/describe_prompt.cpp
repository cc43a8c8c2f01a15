#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribePromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompt <id>";
  c->aliases = {"prompts"};
  c->shortText = "Show details of a workspace prompt";
  c->longText =
      "Show detailed information about a workspace prompt including its template.\n"
      "\n"
      "Accepts a prompt UUID or prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe prompt abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
