/*
 * Implements `describe prompt`: fetches one workspace prompt with the argument as given and prints
 * it as the apply document or a labelled view. The view shows the prompt's label, IDs and
 * timestamps, with the template text last. Each step's failure ends the run, and a fetch failure
 * gets a context message.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "text/strings.h"

namespace cmd {

// Label comes first. Tags appear only when the list is non-empty, and the owner and group lines
// always print.
void printPromptDetail(const api::Prompt& p, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("Label:       ", p.label);
  d.line("ID:          ", p.id);
  if (!p.tags.empty()) d.line("Tags:        ", text::Join(p.tags, ", "));
  d.line("Owner ID:    ", p.owner_id);
  d.line("Group ID:    ", p.group_id);
  d.line("Created:     ", p.created_at);
  d.line("Updated:     ", p.updated_at);
  // The template always prints as a block after a blank line, even when it is empty. The member is
  // named template_ because template is a C++ keyword.
  out << "\nTemplate:\n" << d.text(p.template_) << '\n';
}

namespace {

util::Status runDescribePrompt(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The ID or prefix goes to the service as typed.
  auto prompt = client->GetPrompt(args[0]);
  if (!prompt) return util::wrap("failed to get prompt", prompt.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printPromptApply(*prompt, out);
  } else {
    printPromptDetail(*prompt, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribePromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompt <id>";
  c->aliases = {"prompts"};
  c->shortText = "Show details of a workspace prompt";
  c->longText =
      "Show detailed information about a workspace prompt including its template.\n"
      "\n"
      "Accepts a prompt UUID or prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe prompt abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDescribePrompt;
  return c;
}

}  // namespace cmd
