#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetDaemonCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "daemons [name-or-id]";
  c->aliases = {"daemon"};
  c->shortText = "List or get registered daemons";
  c->longText =
      "List all registered daemons, or get a specific daemon by alias or ID.\n"
      "\n"
      "Daemons are background processes that connect to the Quorvane API\n"
      "via SSE and execute workspace sessions by spawning agent processes.\n"
      "\n"
      "Examples:\n"
      "  qv get daemons                  # list all daemons\n"
      "  qv get daemon qv-macmini        # get a specific daemon by alias\n"
      "  qv get daemon abc12345          # get a specific daemon by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
