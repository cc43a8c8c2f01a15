#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteDaemonCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "daemon <alias-or-id>";
  c->aliases = {"daemons"};
  c->shortText = "Unregister a daemon";
  c->longText =
      "Unregister (delete) a daemon by alias, machine name, or ID.\n"
      "\n"
      "This removes the daemon registration from the server. If the daemon\n"
      "process is still running, it will need to re-register on next startup.\n"
      "\n"
      "Examples:\n"
      "  qv delete daemon qv-macmini\n"
      "  qv delete daemon abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
