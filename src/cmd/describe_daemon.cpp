#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeDaemonCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "daemon <alias-or-id>";
  c->aliases = {"daemons"};
  c->shortText = "Show details of a registered daemon";
  c->longText =
      "Show detailed information about a daemon by alias, machine name, or ID.\n"
      "\n"
      "Examples:\n"
      "  qv describe daemon qv-macmini\n"
      "  qv describe daemon abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
