#include "cmd/commands.h"

namespace cmd {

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
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
