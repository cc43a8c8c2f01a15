/*
 * Implements `delete agent`: it checks the argument, gets a client, resolves the name or ID to an
 * agent, refuses built-in agents, and deletes by the resolved ID.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeleteAgent(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "agent name"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto agent = resolve::Agent(*client, args[0]);
  if (!agent) return util::wrap("failed to find agent " + util::quote(args[0]), agent.error());
  // The built-in check comes before any delete request, so nothing is sent for a built-in agent.
  if (agent->is_builtin) return util::fail("cannot delete built-in agent " + util::quote(agent->name));
  // Deletes by the resolved `id`, not by the typed argument, so a name removes exactly the agent
  // it resolved to.
  if (auto deleted = client->DeleteAgent(agent->id); !deleted) {
    return util::wrap("failed to delete agent", deleted.error());
  }
  // Reports the stored name, so an argument given as an ID still prints the agent's name.
  command.out() << "Agent " << util::quote(agent->name) << " deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent <name>";
  c->aliases = {"agents"};
  c->shortText = "Delete an AI agent";
  c->longText =
      "Delete an AI agent by name or ID.\n"
      "\n"
      "Built-in agents (like @qv) cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete agent pr-reviewer";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteAgent;
  return c;
}

}  // namespace cmd
