// Subcommands of `delete`, one factory per kind; delete.cpp attaches them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

// Each factory returns a new command owned by the caller; delete.cpp's deferred hook passes each
// one to `addCommand`.
std::unique_ptr<cli::Command> newDeleteAgentCLICommand();
std::unique_ptr<cli::Command> newDeleteAgentCommand();
std::unique_ptr<cli::Command> newDeleteCommentCommand();
std::unique_ptr<cli::Command> newDeleteDaemonCommand();
std::unique_ptr<cli::Command> newDeleteNoteCommand();
std::unique_ptr<cli::Command> newDeleteProjectCommand();
std::unique_ptr<cli::Command> newDeletePromptCommand();
std::unique_ptr<cli::Command> newDeleteScheduledJobCommand();
std::unique_ptr<cli::Command> newDeleteSkillCommand();
std::unique_ptr<cli::Command> newDeleteTaskCommand();

}  // namespace cmd
