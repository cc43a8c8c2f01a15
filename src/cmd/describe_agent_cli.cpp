/*
 * Implements `describe agent-cli`: resolves a name or UUID to an agent CLI record and prints it as
 * the apply document or a labelled view. The resolver returns the record directly, so the run
 * makes no second request. Errors from the client or the resolver end the run, and resolver errors
 * get a context message.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "resolve/lookup.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "cmd/value_format.h"

namespace cmd {

// Every line is printed unconditionally. The two timestamps go to d.line as the record holds them,
// not through formatDateTime as the finance views do.
void printAgentCLIDetail(const api::AgentCLI& c, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("Name:      ", c.name);
  d.line("ID:        ", c.id);
  d.line("Label:     ", c.label);
  d.line("Command:   ", c.command);
  // The builtin flag goes straight to the stream through formatFlag, since it is a bool rather
  // than service text.
  out << "Builtin:   " << formatFlag(c.builtin) << '\n';
  d.line("Owner ID:  ", c.owner_id);
  d.line("Group ID:  ", c.group_id);
  d.line("Created:   ", c.created_at);
  d.line("Updated:   ", c.updated_at);
}

namespace {

util::Status runDescribeAgentCLI(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Lookup by slug or UUID happens inside the resolver, which yields the full record used by both
  // output forms.
  auto agentCLI = resolve::AgentCLI(*client, args[0]);
  if (!agentCLI) return util::wrap("failed to get agent CLI", agentCLI.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printAgentCLIApply(*agentCLI, out);
  } else {
    printAgentCLIDetail(*agentCLI, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-cli <name>";
  c->aliases = {"agent-clis"};
  c->shortText = "Show details of a specific agent CLI";
  c->longText =
      "Show detailed information about an agent CLI configuration.\n"
      "\n"
      "Accepts a name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe agent-cli claude\n"
      "  qv describe agent-cli abc12345-...";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeAgentCLI;
  return c;
}

}  // namespace cmd
