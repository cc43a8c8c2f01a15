// Subcommands of `unbind`, attached by its group command, and their handlers.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newUnbindTaskCommand();
util::Status runUnbindTask(cli::Command& command, const cli::Args& args);

}  // namespace cmd
