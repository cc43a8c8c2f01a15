/*
 * Implements `describe agent`: resolves the argument to an agent record and prints it as the apply
 * document or a labelled view. The resolver returns the full record, so no separate fetch follows.
 * The view lists the agent's settings and defaults, with the prompt text last. A failure at any
 * step ends the run with that step's error.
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
#include "text/strings.h"

namespace cmd {

// Name comes before ID here, unlike the finance views. Most labels are padded to fifteen columns.
// Optional defaults use lineIfSet, while session close and daemon mode always use line.
void printAgentDetail(const api::Agent& a, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("Name:          ", a.name);
  d.line("Display Name:  ", a.display_name);
  d.line("ID:            ", a.id);
  d.line("User ID:       ", a.user_id);
  d.line("Owner ID:      ", a.owner_id);
  // The bool goes through formatFlag and straight to the stream, because it carries no service
  // text that needs DetailLines.
  out << "Built-in:      " << formatFlag(a.is_builtin) << '\n';
  // Triggers, skills and default tags are joined with ", " and skipped entirely when their list is
  // empty.
  if (!a.triggers.empty()) d.line("Triggers:      ", text::Join(a.triggers, ", "));
  if (!a.skills.empty()) d.line("Skills:        ", text::Join(a.skills, ", "));
  d.line("Session Close: ", a.session_close);
  d.line("Daemon Mode:   ", a.daemon_mode);
  d.lineIfSet("Default Daemon: ", a.default_daemon_id);
  if (!a.default_tags.empty()) d.line("Default Tags:  ", text::Join(a.default_tags, ", "));
  d.lineIfSet("Default Board: ", a.default_board_id);
  d.lineIfSet("Default Project: ", a.default_project_id);
  d.lineIfSet("Agent CLI:     ", a.agent_cli_id);
  // The prompt can span many lines, so it is written as its own block after a blank line, not as a
  // labelled value.
  if (!a.prompt.empty()) out << "\nPrompt:\n" << d.text(a.prompt) << '\n';
}

namespace {

util::Status runDescribeAgent(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Per the help text, the argument is a slug or a full UUID. The resolver hands back the agent
  // itself.
  auto agent = resolve::Agent(*client, args[0]);
  if (!agent) return util::wrap("failed to get agent", agent.error());
  const term::Output out = outputOf(command);
  // Here the apply form gets the whole term::Output, while the detail view gets only its stream
  // and terminal flag.
  if (isApplyOutput(command)) {
    apply::printAgentApply(*agent, out);
  } else {
    printAgentDetail(*agent, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent <name>";
  c->aliases = {"agents"};
  c->shortText = "Show details of a specific AI agent";
  c->longText =
      "Show detailed information about an AI agent including its prompt and config.\n"
      "\n"
      "Accepts an agent name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe agent pr-reviewer\n"
      "  qv describe agent qv";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeAgent;
  return c;
}

}  // namespace cmd
