// Subcommands of `describe`, one factory per kind (describe.cpp attaches
// them), and the detail views they print. Each view writes one record to
// `out`; service text is made safe when `toTerminal` is set.
#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>

#include "api/agent.h"
#include "api/board.h"
#include "api/daemon.h"
#include "api/finance.h"
#include "api/project.h"
#include "api/resource.h"
#include "api/task.h"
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

void printAccountDetail(const api::Account& account, std::ostream& out, bool toTerminal);
void printBoardDetail(const api::Board& board, std::ostream& out, bool toTerminal);
void printBudgetDetail(const api::Budget& budget, std::ostream& out, bool toTerminal);
void printExpenseDetail(const api::Expense& expense, std::ostream& out, bool toTerminal);
void printIncomeDetail(const api::Income& income, std::ostream& out, bool toTerminal);
void printResourceDetail(const api::ResourceWithURLResponse& resource, std::ostream& out, bool toTerminal);
void printAgentDetail(const api::Agent& agent, std::ostream& out, bool toTerminal);
void printAgentCLIDetail(const api::AgentCLI& agentCLI, std::ostream& out, bool toTerminal);
void printPromptDetail(const api::Prompt& prompt, std::ostream& out, bool toTerminal);
void printProjectDetail(const api::Project& project, std::ostream& out, bool toTerminal);
void printScheduledJobDetail(const api::ScheduledJob& job, std::ostream& out, bool toTerminal);
void printDaemonDetail(const api::DaemonInfo& daemon, std::ostream& out, bool toTerminal);
void printNoteDetail(const api::Note& note, std::ostream& out, bool toTerminal);

// The payload lines of a job of this type, indented two spaces; none for a
// type this program does not know.
void printPayload(std::string_view jobType, const api::JobPayload& payload, std::ostream& out, bool toTerminal);

}  // namespace cmd
