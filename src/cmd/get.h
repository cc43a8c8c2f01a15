// Subcommands of `get`, one factory per kind; get.cpp attaches them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetAccountCommand();
std::unique_ptr<cli::Command> newGetAgentCLICommand();
std::unique_ptr<cli::Command> newGetAgentCommand();
std::unique_ptr<cli::Command> newGetBoardCommand();
std::unique_ptr<cli::Command> newGetBudgetCommand();
std::unique_ptr<cli::Command> newGetCommentCommand();
std::unique_ptr<cli::Command> newGetDaemonCommand();
std::unique_ptr<cli::Command> newGetEntityCommand();
std::unique_ptr<cli::Command> newGetExpenseCommand();
std::unique_ptr<cli::Command> newGetIncomeCommand();
std::unique_ptr<cli::Command> newGetNoteCommand();
std::unique_ptr<cli::Command> newGetProjectCommand();
std::unique_ptr<cli::Command> newGetPromptCommand();
std::unique_ptr<cli::Command> newGetResourceCommand();
std::unique_ptr<cli::Command> newGetScheduledJobCommand();
std::unique_ptr<cli::Command> newGetSkillCommand();
std::unique_ptr<cli::Command> newGetTaskCommand();

}  // namespace cmd
