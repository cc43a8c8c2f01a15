// Where a command's printers write.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "term/tty.h"
#include "util/result.h"

namespace cmd {

// The command's standard output as printers take it. It counts as a terminal
// only when it is the process's standard output and that is a terminal; a
// stream a test hands the parser never is.
term::Output outputOf(const cli::Command& command);

// The same for the command's standard error, where errors are printed.
term::Output errorOutputOf(const cli::Command& command);

// The end of a command that did all its work but some of it failed: what it
// printed stands, one line "Error: <what>" goes to standard error, and the
// error returned is marked reported, so the status is 1 and no usage text
// follows.
// Service text inside `what` passes the terminal-safe filter when standard
// error is a terminal.
util::Status partialFailure(const cli::Command& command, const std::string& what);

// The end of a command whose output lacks the parts it could not read: each
// failure joined into the one line, or success when there is none.
util::Status partialFailure(const cli::Command& command, const std::vector<util::Error>& unread);

}  // namespace cmd
