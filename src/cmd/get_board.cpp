#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetBoardCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "board [id|name]";
  c->aliases = registryAliases("board");
  c->shortText = "Display boards";
  c->longText =
      "List all kanban boards (owned and shared).\n"
      "\n"
      "If an argument is provided, filters boards by name (case-insensitive substring match).\n"
      "\n"
      "Use --columns to show the column definitions of a specific board (resolves\n"
      "argument as board ID prefix or exact name).\n"
      "\n"
      "Examples:\n"
      "  qv get board                         List all boards\n"
      "  qv get board sprint                  Find boards containing \"sprint\"\n"
      "  qv get board stock --columns         Show columns of the \"stock\" board\n"
      "  qv get board abc123 --columns        Show columns by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  c->flags().Bool("columns", "", false, "Show column definitions for the specified board");
  return c;
}

}  // namespace cmd
