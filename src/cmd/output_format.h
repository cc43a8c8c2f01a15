// The -o/--output flag that get and describe share. Both groups define it as
// a persistent flag with the same name and meaning, so every list and detail
// command under them can switch to the apply document form.
#pragma once

#include <string>

#include "cli/command.h"

namespace cmd {

// Defines -o/--output on a group's persistent flags.
void addOutputFlag(cli::FlagSet& flags);

// The -o value in effect for `command`: the nearest get or describe group's
// flag, or empty for a command that has none above it.
std::string outputFormat(cli::Command& command);

// Document output is selected by the exact word "apply"; any other value,
// misspellings included, keeps the table or detail view without complaint.
bool isApplyOutput(cli::Command& command);

}  // namespace cmd
