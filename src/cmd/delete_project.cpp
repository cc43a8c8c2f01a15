/*
 * Deletes a project: the checked argument goes straight to `DeleteProject`, with no local lookup.
 * How a full UUID or prefix matches is therefore up to the client and server.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/resolve.h"

namespace cmd {

namespace {

util::Status runDeleteProject(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "project ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Any failure, including an argument that matches no project, comes back wrapped as "failed to
  // delete project".
  if (auto deleted = client->DeleteProject(args[0]); !deleted) {
    return util::wrap("failed to delete project", deleted.error());
  }
  command.out() << "Project deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project <id>";
  c->aliases = {"projects"};
  c->shortText = "Delete a project";
  c->longText =
      "Delete a project by ID.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv delete project abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteProject;
  return c;
}

}  // namespace cmd
