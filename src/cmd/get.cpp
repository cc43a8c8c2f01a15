/*
 * Builds the parent `get` command: its help text, the paging and output flags that list
 * subcommands read, and one subcommand per resource kind. Flags and subcommands are registered
 * through addFlagsLater and addCommandsLater callbacks that receive the command itself, so they
 * run when the cli library invokes them rather than inside newGetCommand. The subcommand callback
 * ends by passing the names of the kinds without a document form to refuseUnknownOutputFormats.
 */
#include "cmd/get.h"

#include "cmd/commands.h"
#include "cmd/output_format.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetCommand() {
  auto get = std::make_unique<cli::Command>();
  get->use = "get";
  get->shortText = "Display one or many resources";
  get->longText =
      "Display one or many resources.\n"
      "\n"
      "By default, list commands show up to 20 results. Use --limit and --page\n"
      "to control pagination, or --all to show everything.\n"
      "\n"
      "Output formats (-o flag):\n"
      "  (default)    Table format\n"
      "  apply        Output in the same format that \"qv apply\" accepts,\n"
      "               enabling bulk export and round-trip workflows.\n"
      "\n"
      "Examples:\n"
      "  # List tasks with default pagination (20 per page)\n"
      "  qv get task\n"
      "\n"
      "  # List with custom page size\n"
      "  qv get task --limit 50\n"
      "\n"
      "  # Navigate pages\n"
      "  qv get task --page 2\n"
      "\n"
      "  # Show all results (no pagination)\n"
      "  qv get expense --all\n"
      "\n"
      "  # Filter tasks by status\n"
      "  qv get task --status todo\n"
      "\n"
      "  # Export all tasks in apply-compatible format\n"
      "  qv get task --all -o apply\n"
      "\n"
      "  # Use a different server context\n"
      "  qv get task --context prod";

  // Paging is done on the client for most kinds, so every list subcommand
  // reads the same three flags from here.
  get->addFlagsLater([](cli::Command& get) {
    // These are declared once as persistent flags on the parent, so subcommands such as get board
    // read --limit, --page and --all through pageFlags without declaring them again. The defaults
    // give the first page of 20.
    auto& flags = get.persistentFlags();
    flags.Int("limit", "", 20, "Maximum number of results per page");
    flags.Int("page", "", 1, "Page number (1-indexed)");
    flags.Bool("all", "", false, "Show all results (no pagination)");
    // The -o flag is added to the same persistent set, so the subcommands share one output flag.
    addOutputFlag(flags);
  });

  get->addCommandsLater([](cli::Command& get) {
    get.addCommand(newGetAccountCommand());
    get.addCommand(newGetAgentCLICommand());
    get.addCommand(newGetAgentCommand());
    get.addCommand(newGetBoardCommand());
    get.addCommand(newGetBudgetCommand());
    get.addCommand(newGetCommentCommand());
    get.addCommand(newGetDaemonCommand());
    get.addCommand(newGetEntityCommand());
    get.addCommand(newGetExpenseCommand());
    get.addCommand(newGetIncomeCommand());
    get.addCommand(newGetNoteCommand());
    get.addCommand(newGetProjectCommand());
    get.addCommand(newGetPromptCommand());
    get.addCommand(newGetResourceCommand());
    get.addCommand(newGetScheduledJobCommand());
    get.addCommand(newGetSkillCommand());
    get.addCommand(newGetTaskCommand());
    // Daemons, file resources and entities have no document form.
    static constexpr std::string_view withoutDocuments[] = {"daemons", "entity", "resource"};
    // This runs after every addCommand, so the subcommands are already attached. The names match
    // subcommand use words such as daemons, and get daemons also builds its list view without an
    // apply printer.
    refuseUnknownOutputFormats(get, withoutDocuments);
  });
  return get;
}

}  // namespace cmd
