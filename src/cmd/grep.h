// Subcommands of `grep`, attached by its group command.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newGrepTaskCommand();

}  // namespace cmd
