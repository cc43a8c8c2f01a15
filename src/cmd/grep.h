// Subcommands of `grep`, attached by its group command, and their handlers.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newGrepTaskCommand();
util::Status runGrepTask(cli::Command& command, const cli::Args& args);

}  // namespace cmd
