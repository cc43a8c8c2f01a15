// Subcommands of `get`, one factory per kind (get.cpp attaches them), and
// the tables they print. Each table takes the records of one page and writes
// them to `out`; service text is made safe when `toTerminal` is set.
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/agent.h"
#include "api/board.h"
#include "api/daemon.h"
#include "api/finance.h"
#include "api/project.h"
#include "api/resource.h"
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

// A row of the board list: "owned" or "shared", and the board.
struct boardRow {
  std::string Type;
  api::BoardWithMeta Board;
};

// Tab-aligned tables with a dash line under the header.
void printAccountTable(std::span<const api::Account> accounts, std::ostream& out, bool toTerminal);
void printBudgetTable(std::span<const api::Budget> budgets, std::ostream& out, bool toTerminal);
void printExpenseTable(std::span<const api::Expense> expenses, std::ostream& out, bool toTerminal);
void printIncomeTable(std::span<const api::Income> incomes, std::ostream& out, bool toTerminal);
void printBoardTable(std::span<const boardRow> rows, std::ostream& out, bool toTerminal);
void printBoardColumnTable(std::span<const api::BoardColumn> columns, std::ostream& out, bool toTerminal);
void printResourceTable(std::span<const api::ResourceResponse> resources, std::ostream& out, bool toTerminal);

// Fixed-width tables: columns padded to their width, never cut by the
// padding (the cells themselves are cut where a column says so).
void printProjectTable(std::span<const api::Project> projects, std::ostream& out, bool toTerminal);
void printPromptTable(std::span<const api::Prompt> prompts, std::ostream& out, bool toTerminal);
void printSkillTable(std::span<const api::Skill> skills, std::ostream& out, bool toTerminal);
void printAgentTable(std::span<const api::Agent> agents, std::ostream& out, bool toTerminal);
void printAgentCLITable(std::span<const api::AgentCLI> clis, std::ostream& out, bool toTerminal);
void printScheduledJobTable(std::span<const api::ScheduledJob> jobs, std::ostream& out, bool toTerminal);
void printDaemonTable(std::span<const api::DaemonInfo> daemons, std::ostream& out, bool toTerminal);

// The prompts and skills with at least one tag equal to `tag` ignoring case,
// in order.
std::vector<api::Prompt> filterPromptsByTag(const std::vector<api::Prompt>& prompts, std::string_view tag);
std::vector<api::Skill> filterSkillsByTag(const std::vector<api::Skill>& skills, std::string_view tag);

}  // namespace cmd
