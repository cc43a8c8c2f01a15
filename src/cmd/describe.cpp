/*
 * Builds the parent `describe` command, which holds the -o output flag that every `describe
 * <kind>` subcommand reads. Each kind gets its subcommand from its own factory. Those factories
 * are attached only when the deferred callback runs. That callback then passes
 * refuseUnknownOutputFormats the subcommands that have no document form. The subcommands branch on
 * isApplyOutput to print either a human view or the document that `apply` accepts.
 */
#include "cmd/describe.h"

#include "cmd/commands.h"
#include "cmd/output_format.h"

namespace cmd {

// Returns the command by unique_ptr. The deferred callback below captures nothing, so moving the
// pointer out at return leaves no dangling reference behind.
std::unique_ptr<cli::Command> newDescribeCommand() {
  auto describe = std::make_unique<cli::Command>();
  describe->use = "describe";
  describe->shortText = "Show details of a specific resource";
  describe->longText =
      "Show detailed information about a single resource.\n"
      "\n"
      "Supported resources: task, board, budget, account, expense, income, skill, comment\n"
      "\n"
      "Resources are identified by their full ID or a unique prefix (first 8 characters).\n"
      "\n"
      "Output formats (-o flag):\n"
      "  (default)    Human-readable key-value format\n"
      "  apply        Output in the same format that \"qv apply\" accepts, for a\n"
      "               describe, edit, apply round trip: markdown for tasks, and the\n"
      "               YAML envelope for boards, budgets, accounts, expenses, projects,\n"
      "               agents, skills and prompts.\n"
      "\n"
      "Examples:\n"
      "  # Describe a task\n"
      "  qv describe task abc12345\n"
      "\n"
      "  # Print a task in apply-compatible format\n"
      "  qv describe task abc12345 -o apply\n"
      "\n"
      "  # Round trip: export an agent, edit the file, apply it back\n"
      "  qv describe agent pr-reviewer -o apply > agent.yaml\n"
      "  qv apply -f agent.yaml\n"
      "\n"
      "  # Describe a board by name\n"
      "  qv describe board \"Sprint Board\"\n"
      "\n"
      "  # Describe a budget\n"
      "  qv describe budget abc12345\n"
      "\n"
      "  # Describe an account\n"
      "  qv describe account abc12345\n"
      "\n"
      "  # Use a different server context\n"
      "  qv describe task abc12345 --context prod";

  // The flag is on the persistent set, not the local one, because each subcommand calls
  // isApplyOutput on its own command and must see -o defined here.
  addOutputFlag(describe->persistentFlags());

  // The lambda receives the describe command as a parameter, which shadows the outer pointer,
  // instead of capturing it. This keeps the callback valid after ownership moves to the caller.
  describe->addCommandsLater([](cli::Command& describe) {
    // There are seventeen factories: task first, then the other kinds in alphabetical order.
    describe.addCommand(newDescribeTaskCommand());
    describe.addCommand(newDescribeAccountCommand());
    describe.addCommand(newDescribeAgentCommand());
    describe.addCommand(newDescribeAgentCLICommand());
    describe.addCommand(newDescribeBoardCommand());
    describe.addCommand(newDescribeBudgetCommand());
    describe.addCommand(newDescribeCommentCommand());
    describe.addCommand(newDescribeDaemonCommand());
    describe.addCommand(newDescribeExpenseCommand());
    describe.addCommand(newDescribeIncomeCommand());
    describe.addCommand(newDescribeNoteCommand());
    describe.addCommand(newDescribeProjectCommand());
    describe.addCommand(newDescribePromptCommand());
    describe.addCommand(newDescribeResourceCommand());
    describe.addCommand(newDescribeScheduledJobCommand());
    describe.addCommand(newDescribeSkillCommand());
    describe.addCommand(newDescribeWorkspaceContextCommand());
    // Daemons, file resources and the workspace context have no document
    // form.
    static constexpr std::string_view withoutDocuments[] = {"daemon", "resource", "workspace-context"};
    // This call comes after all addCommand calls, so the subcommands it names are already
    // attached. The names are the subcommands' use words, kept in a static array so the
    // string_views outlive this call.
    refuseUnknownOutputFormats(describe, withoutDocuments);
  });
  return describe;
}

}  // namespace cmd
