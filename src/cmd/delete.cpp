/*
 * Builds the `delete` parent command and its help text, and attaches one subcommand per resource
 * kind from delete.h. The subcommands are added through a deferred hook rather than at
 * construction.
 */
#include "cmd/delete.h"

#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteCommand() {
  auto del = std::make_unique<cli::Command>();
  del->use = "delete";
  del->shortText = "Delete resources";
  del->longText =
      "Delete resources by ID or name. Deletion is immediate and permanent:\n"
      "there is no confirmation prompt.\n"
      "\n"
      "Supported resources: task, note, comment, project, prompt, skill, agent,\n"
      "agent-cli, scheduled-job, daemon\n"
      "\n"
      "IDs accept a full UUID or a unique prefix (first 8 characters).\n"
      "\n"
      "Examples:\n"
      "  # Delete a task\n"
      "  qv delete task abc12345\n"
      "\n"
      "  # Delete a note\n"
      "  qv delete note def45678\n"
      "\n"
      "  # Delete a skill by name\n"
      "  qv delete skill my-skill\n"
      "\n"
      "  # Delete a task on another server context\n"
      "  qv delete task abc12345 --context prod";

  // The lambda is handed over now and run later by `cli::Command`, with its parameter being this
  // command. Adding a kind takes a factory in delete.h and a line here.
  del->addCommandsLater([](cli::Command& del) {
    del.addCommand(newDeleteTaskCommand());
    del.addCommand(newDeleteAgentCommand());
    del.addCommand(newDeleteAgentCLICommand());
    del.addCommand(newDeleteCommentCommand());
    del.addCommand(newDeleteDaemonCommand());
    del.addCommand(newDeleteNoteCommand());
    del.addCommand(newDeleteProjectCommand());
    del.addCommand(newDeletePromptCommand());
    del.addCommand(newDeleteScheduledJobCommand());
    del.addCommand(newDeleteSkillCommand());
  });
  return del;
}

}  // namespace cmd
