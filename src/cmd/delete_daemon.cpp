/*
 * Unregisters a daemon from the server. It lists every daemon once, resolves the argument against
 * that list by alias, machine name or ID, and unregisters by the resolved ID. Name matches must be
 * unique, so a name shared by two daemons fails instead of picking one.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeleteDaemon(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "daemon alias or ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The whole list is fetched and resolved locally; a failed listing stops the command before any
  // unregistering.
  auto daemons = client->ListDaemons();
  if (!daemons) return util::wrap("failed to list daemons", daemons.error());
  // Unregistering cannot be undone, so a name two machines share is refused
  // rather than settled by list order.
  auto daemon = resolve::Daemon(*daemons, args[0], resolve::DaemonNameMatch::Unique);
  // The resolver's error is returned as is, including the error for a name that matches more than
  // one daemon.
  if (!daemon) return std::unexpected(daemon.error());
  if (auto deleted = client->UnregisterDaemon(daemon->id); !deleted) {
    return util::wrap("failed to unregister daemon", deleted.error());
  }
  // Falls back to the machine name when no alias is set, so a daemon with an empty alias on
  // machine "host1" prints "host1".
  const std::string& name = daemon->alias.empty() ? daemon->machine_name : daemon->alias;
  command.out() << "Daemon " << util::quote(name) << " unregistered.\n";
  return {};
}

}  // namespace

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
  c->run = runDeleteDaemon;
  return c;
}

}  // namespace cmd
