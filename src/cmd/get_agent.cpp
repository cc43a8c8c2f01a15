/*
 * Prints agents as a fixed-width table and implements `get agents`. One argument is resolved to a
 * single agent through resolve::Agent and shown with printOne; with no argument, agents are listed
 * with ListAgents(true) and shown with printList. Both paths use the kAgents view, so the output
 * flag picks between the table and apply documents.
 */
#include <array>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "resolve/lookup.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printAgentTable(std::span<const api::Agent> agents, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // There are five widths for six columns: BUILTIN, the last, is the only column without a width.
  // Display name and triggers are cut to 18 and 24, their column widths, while ID and name are not
  // cut.
  static constexpr std::array<std::size_t, 5> widths{36, 18, 18, 24, 12};
  out << fixedWidthLine(widths,
                        std::array<std::string, 6>{"ID", "NAME", "DISPLAY NAME", "TRIGGERS", "DAEMON MODE", "BUILTIN"});
  for (const api::Agent& a : agents) {
    out << fixedWidthLine(widths, std::array{text(a.id), text(a.name), text(text::Truncate(a.display_name, 18)),
                                             text(text::Truncate(text::Join(a.triggers, ", "), 24)), text(a.daemon_mode),
                                             std::string(a.is_builtin ? "yes" : "")});
  }
}

namespace {

const ListView<api::Agent> kAgents{"agents", "No agents found.", printAgentTable, apply::printAgentApply};

util::Status runGetAgents(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (args.size() == 1) {
    auto agent = resolve::Agent(*client, args[0]);
    // A resolver failure is wrapped with the quoted argument, while a failure from getClient is
    // returned as it is.
    if (!agent) return util::wrap("failed to get agent " + util::quote(args[0]), agent.error());
    printOne(command, *agent, kAgents);
    return {};
  }
  auto agents = client->ListAgents(true);
  if (!agents) return util::wrap("failed to list agents", agents.error());
  printList(command, *agents, kAgents);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agents [name]";
  c->aliases = {"agent"};
  c->shortText = "List or get AI agents";
  c->longText =
      "List all AI agents (builtin + owned), or get a specific agent by name.\n"
      "\n"
      "AI agents are autonomous workers that run workspace sessions with\n"
      "delegated access. They have prompts, skills, and trigger conditions.\n"
      "\n"
      "Examples:\n"
      "  qv get agents                  # list all agents\n"
      "  qv get agent pr-reviewer       # get a specific agent by name";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetAgents;
  return c;
}

}  // namespace cmd
