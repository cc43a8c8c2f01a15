#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/workspace_status.h"
#include "util/quote.h"

namespace cmd {

// Agents and hooks call this from inside a session, often with a status they
// computed; a wrong one is refused before the configuration is even read.
util::Status runWorkspaceStatus(cli::Command& command, const cli::Args& args) {
  const std::string& sessionID = args[0];
  const std::string& status = args[1];
  if (!isWorkspaceStatus(status)) {
    return util::fail(fmt::format("invalid status {}: must be one of {}", util::quote(status),
                                  fmt::join(workspaceStatuses, ", ")));
  }

  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The session ID goes as typed: sessions are not listed for prefix lookup.
  if (auto updated = client->UpdateWorkspaceSessionStatus(sessionID, status, ""); !updated) {
    return util::wrap("failed to update session status", updated.error());
  }
  command.out() << fmt::format("Session {} status updated to {}\n", sessionID, util::quote(status));
  return {};
}

std::unique_ptr<cli::Command> newUpdateWorkspaceStatusCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "update-workspace-status <session_id> <status>";
  command->args = cli::ExactArgs(2);
  command->shortText = "Report workspace session status";
  command->longText = R"(Report a status change for a workspace session.

Used by agents and hooks to report status changes back to the
Quorvane backend.

The <session_id> is the workspace session UUID.
The <status> is the consolidated session status:

  pending, running, planning, awaiting_input, stopped, exited

Examples:
  qv update-workspace-status abc-123 running
  qv update-workspace-status abc-123 awaiting_input
  qv update-workspace-status abc-123 planning
  qv update-workspace-status abc-123 exited)";
  command->run = runWorkspaceStatus;
  return command;
}

}  // namespace cmd
