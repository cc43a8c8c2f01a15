// Subcommands of `config`, attached by its group command, and the loading
// and saving that they, `login` and `whoami` share.
#pragma once

#include <memory>

#include "cli/command.h"
#include "config/config.h"
#include "util/result.h"

namespace cmd {

// config::Load (with the selection of the run `command` belongs to) and
// config::Save, with the errors a command reports.
util::Result<config::Config> loadConfig(const cli::Command& command);
util::Status saveConfig(const config::Config& config);

std::unique_ptr<cli::Command> newConfigCurrentContextCommand();
std::unique_ptr<cli::Command> newConfigDeleteContextCommand();
std::unique_ptr<cli::Command> newConfigGetContextsCommand();
std::unique_ptr<cli::Command> newConfigRenameContextCommand();
std::unique_ptr<cli::Command> newConfigSetContextCommand();
std::unique_ptr<cli::Command> newConfigUseContextCommand();
std::unique_ptr<cli::Command> newConfigViewCommand();

util::Status runConfigCurrentContext(cli::Command& command, const cli::Args& args);
util::Status runConfigDeleteContext(cli::Command& command, const cli::Args& args);
util::Status runConfigGetContexts(cli::Command& command, const cli::Args& args);
util::Status runConfigRenameContext(cli::Command& command, const cli::Args& args);
util::Status runConfigSetContext(cli::Command& command, const cli::Args& args);
util::Status runConfigUseContext(cli::Command& command, const cli::Args& args);
util::Status runConfigView(cli::Command& command, const cli::Args& args);

}  // namespace cmd
