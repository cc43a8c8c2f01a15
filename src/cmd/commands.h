// Factories of the top-level commands. Each returns a fresh command with its
// flags and, for group commands, its subcommands attached; the root's file
// assigns help groups and attaches them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newAnnotateCommand();
std::unique_ptr<cli::Command> newApiResourcesCommand();
std::unique_ptr<cli::Command> newApplyCommand();
std::unique_ptr<cli::Command> newAttachCommand();
std::unique_ptr<cli::Command> newBindCommand();
std::unique_ptr<cli::Command> newConfigCommand();
std::unique_ptr<cli::Command> newDeleteCommand();
std::unique_ptr<cli::Command> newDescribeCommand();
std::unique_ptr<cli::Command> newExplainCommand();
std::unique_ptr<cli::Command> newGetCommand();
std::unique_ptr<cli::Command> newGraphCommand();
std::unique_ptr<cli::Command> newGrepCommand();
std::unique_ptr<cli::Command> newLinkCommand();
std::unique_ptr<cli::Command> newLocalSyncCommand();
std::unique_ptr<cli::Command> newLoginCommand();
std::unique_ptr<cli::Command> newMarketCommand();
std::unique_ptr<cli::Command> newMigrateCommand();
std::unique_ptr<cli::Command> newQueryCommand();
std::unique_ptr<cli::Command> newRunAsDaemonCommand();
// Hidden: the built-in skills' texts for the agent command line of a workspace.
std::unique_ptr<cli::Command> newSkillsCommand();
std::unique_ptr<cli::Command> newSyncCommand();
// The subcommands `sync resource` and `upload resource`.
std::unique_ptr<cli::Command> newSyncResourceCommand();
std::unique_ptr<cli::Command> newUploadResourceCommand();
std::unique_ptr<cli::Command> newTuiCommand();
std::unique_ptr<cli::Command> newUnbindCommand();
std::unique_ptr<cli::Command> newUnlinkCommand();
std::unique_ptr<cli::Command> newUpdateWorkspaceStatusCommand();
std::unique_ptr<cli::Command> newUploadCommand();
std::unique_ptr<cli::Command> newWhoamiCommand();

}  // namespace cmd
