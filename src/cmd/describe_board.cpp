#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeBoardCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "board <id|name>";
  c->aliases = registryAliases("board");
  c->shortText = "Show details of a specific board";
  c->longText =
      "Show detailed information about a kanban board, including its column\n"
      "definitions (name, query, actions).\n"
      "\n"
      "The <id|name> accepts a full UUID, a unique ID prefix, or the board name\n"
      "(case-insensitive exact match).\n"
      "\n"
      "Examples:\n"
      "  qv describe board stock\n"
      "  qv describe board \"Sprint Board\"\n"
      "  qv describe board 515d1f91";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
