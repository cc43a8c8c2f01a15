#pragma once

#include <memory>
#include <string_view>

#include "cli/command.h"

namespace cmd {

inline constexpr std::string_view Version = "0.99.12";

// The command tree: the root, whose commands are defined on first need.
// Cheap: definitions only, nothing is read from disk or the network until a
// handler runs.
std::unique_ptr<cli::Command> newRootCommand();

// Runs the command line of the process; the exit status to return from main.
int Execute(int argc, char** argv);

}  // namespace cmd
