/*
 * Prints agent CLI configurations as a fixed-width table and implements `get agent-clis`. One
 * argument is looked up only by name through GetAgentCLIByName and shown with printOne. With no
 * argument the full list is printed at once, choosing between the empty line, apply documents and
 * the table itself instead of calling printList, so no paging flags are applied and no page footer
 * is written.
 */
#include <array>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printAgentCLITable(std::span<const api::AgentCLI> clis, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Four widths for five columns leave COMMAND, the last, without a width. It is cut to 40 by
  // Truncate, and BUILTIN shows yes or no rather than yes or blank.
  static constexpr std::array<std::size_t, 4> widths{36, 15, 20, 8};
  out << fixedWidthLine(widths, std::array<std::string, 5>{"ID", "NAME", "LABEL", "BUILTIN", "COMMAND"});
  for (const api::AgentCLI& c : clis) {
    out << fixedWidthLine(widths, std::array{text(c.id), text(c.name), text(c.label),
                                             std::string(c.builtin ? "yes" : "no"), text(text::Truncate(c.command, 40))});
  }
}

namespace {

const ListView<api::AgentCLI> kAgentCLIs{"agent CLIs", "No agent CLIs found.", printAgentCLITable, apply::printAgentCLIApply};

// Agent CLIs are few, so the list is never paged.
util::Status runGetAgentCLIs(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (args.size() == 1) {
    // Always by name, even for an argument shaped like an ID.
    auto agentCLI = client->GetAgentCLIByName(args[0]);
    if (!agentCLI) return util::wrap("failed to get agent CLI " + util::quote(args[0]), agentCLI.error());
    printOne(command, *agentCLI, kAgentCLIs);
    return {};
  }
  auto clis = client->ListAgentCLIs();
  if (!clis) return util::wrap("failed to list agent CLIs", clis.error());
  const term::Output out = outputOf(command);
  // The empty line comes from kAgentCLIs and goes to the list-message stream, not to out.
  if (clis->empty()) {
    listMessageOutputOf(command).stream << kAgentCLIs.emptyLine << '\n';
  } else if (isApplyOutput(command)) {
    printDocuments<api::AgentCLI>(*clis, apply::printAgentCLIApply, out);
  } else {
    // The table takes both the stream and the terminal flag from the same Output, so DisplayText's
    // terminal handling applies only when that output is a terminal.
    printAgentCLITable(*clis, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-clis [name]";
  c->aliases = {"agent-cli"};
  c->shortText = "List or get agent CLIs";
  c->longText =
      "List all agent CLI configurations, or get a specific one by name.\n"
      "\n"
      "Agent CLIs define the launch command used for agent workspace sessions.\n"
      "Built-in CLIs (claude, codex, aider) are always available.\n"
      "\n"
      "Examples:\n"
      "  qv get agent-clis                  # list all agent CLIs\n"
      "  qv get agent-cli claude            # get a specific agent CLI by name";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetAgentCLIs;
  return c;
}

}  // namespace cmd
