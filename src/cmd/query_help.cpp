#include "cmd/commands.h"
#include "cmd/query.h"

namespace cmd {

std::unique_ptr<cli::Command> newQueryHelpCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "help";
  command->shortText = "Show detailed query syntax documentation";
  command->longText = "Display comprehensive documentation for the query language syntax";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
