/*
 * Implements `describe project`: fetches one project with the argument as given and prints it as
 * the apply document or a labelled view. Every value in the view goes through DetailLines.
 * Optional fields use lineIfSet, while ID, name, owner and both timestamps use line. Client errors
 * pass through as they are, and fetch errors get a context message.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"

namespace cmd {

// The timestamps are passed to d.line as the record holds them, not through formatDateTime.
void printProjectDetail(const api::Project& p, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", p.id);
  d.line("Name:        ", p.name);
  d.lineIfSet("Description: ", p.description);
  d.lineIfSet("Cwd:         ", p.cwd);
  d.lineIfSet("Git Remote:  ", p.git_remote_url);
  d.line("Owner ID:    ", p.owner_id);
  d.lineIfSet("Group ID:    ", p.group_id);
  d.line("Created:     ", p.created_at);
  d.line("Updated:     ", p.updated_at);
}

namespace {

util::Status runDescribeProject(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The argument goes to the service unchanged, with no local name resolution.
  auto project = client->GetProject(args[0]);
  if (!project) return util::wrap("failed to get project", project.error());
  const term::Output out = outputOf(command);
  // The choice between the two forms depends only on the -o flag inherited from the parent.
  if (isApplyOutput(command)) {
    apply::printProjectApply(*project, out);
  } else {
    printProjectDetail(*project, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project <id>";
  c->aliases = {"projects"};
  c->shortText = "Show details of a specific project";
  c->longText =
      "Show detailed information about a project.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe project abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeProject;
  return c;
}

}  // namespace cmd
