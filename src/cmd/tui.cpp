#include "cmd/tui.h"

#include "cmd/commands.h"

namespace cmd {

util::Status RunTUI(cli::Command& command, const cli::Args& args) {
  return notImplemented(command, args);
}

std::unique_ptr<cli::Command> newTuiCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "tui";
  command->shortText = "Launch the interactive TUI";
  command->run = RunTUI;
  return command;
}

}  // namespace cmd
