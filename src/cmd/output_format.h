// The -o/--output flag that get and describe share. Both groups define it as
// a persistent flag with the same name and meaning, so every list and detail
// command under them can switch to the apply document form.
//
// What -o apply prints is read back by `qv apply -f -`, so its standard
// output holds documents and nothing else: a value -o does not know is
// refused before the command runs (a guessed "-o yaml" would print the table,
// which apply would take for a task), and the lines a list prints instead of
// records go to standard error.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "term/tty.h"

namespace cmd {

// Defines -o/--output on a group's persistent flags.
void addOutputFlag(cli::FlagSet& flags);

// The -o value in effect for `command`: the nearest get or describe group's
// flag, or empty for a command that has none above it.
std::string outputFormat(cli::Command& command);

// Document output is selected by the exact word "apply".
bool isApplyOutput(cli::Command& command);

// Wraps the handler of every child of a get or describe group so that an -o
// value the child does not know fails before it runs, with nothing printed:
// "apply" is known except to the children named in `withoutDocuments`,
// which print their table or view only; no -o (or an empty one) to all.
void refuseUnknownOutputFormats(cli::Command& group, std::span<const std::string_view> withoutDocuments);

// Where a list writes the lines that stand in for records ("No tasks
// found.", a page past the end): standard error with -o apply, standard
// output otherwise.
term::Output listMessageOutputOf(cli::Command& command);

}  // namespace cmd
