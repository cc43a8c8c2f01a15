/*
 * Implements `delete agent-cli`: it checks the argument, resolves the name or ID to an agent CLI
 * through the client, refuses built-in ones, then deletes by the resolved ID.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeleteAgentCLI(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "agent CLI name"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto agentCLI = resolve::AgentCLI(*client, args[0]);
  if (!agentCLI) return util::wrap("failed to find agent CLI " + util::quote(args[0]), agentCLI.error());
  // Checked before the delete request, so no request is sent for a built-in agent CLI.
  if (agentCLI->builtin) {
    return util::fail("cannot delete built-in agent CLI " + util::quote(agentCLI->name));
  }
  // Uses the resolved `id`, not the argument, so a slug deletes the record it matched.
  if (auto deleted = client->DeleteAgentCLI(agentCLI->id); !deleted) {
    return util::wrap("failed to delete agent CLI", deleted.error());
  }
  // The message names the stored name rather than the argument the user typed.
  command.out() << "Agent CLI " << util::quote(agentCLI->name) << " deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-cli <name>";
  c->aliases = {"agent-clis"};
  c->shortText = "Delete an agent CLI";
  c->longText =
      "Delete an agent CLI by name or ID.\n"
      "\n"
      "Accepts a name (slug) or a full UUID.\n"
      "Built-in agent CLIs cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete agent-cli my-custom-cli";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteAgentCLI;
  return c;
}

}  // namespace cmd
