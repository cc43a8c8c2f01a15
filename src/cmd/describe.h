// Subcommands of `describe`, one factory per kind; describe.cpp attaches them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeAccountCommand();
std::unique_ptr<cli::Command> newDescribeAgentCLICommand();
std::unique_ptr<cli::Command> newDescribeAgentCommand();
std::unique_ptr<cli::Command> newDescribeBoardCommand();
std::unique_ptr<cli::Command> newDescribeBudgetCommand();
std::unique_ptr<cli::Command> newDescribeCommentCommand();
std::unique_ptr<cli::Command> newDescribeDaemonCommand();
std::unique_ptr<cli::Command> newDescribeExpenseCommand();
std::unique_ptr<cli::Command> newDescribeIncomeCommand();
std::unique_ptr<cli::Command> newDescribeNoteCommand();
std::unique_ptr<cli::Command> newDescribeProjectCommand();
std::unique_ptr<cli::Command> newDescribePromptCommand();
std::unique_ptr<cli::Command> newDescribeResourceCommand();
std::unique_ptr<cli::Command> newDescribeScheduledJobCommand();
std::unique_ptr<cli::Command> newDescribeSkillCommand();
std::unique_ptr<cli::Command> newDescribeTaskCommand();
std::unique_ptr<cli::Command> newDescribeWorkspaceContextCommand();

}  // namespace cmd
