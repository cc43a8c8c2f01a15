// The one way a command obtains its service client. Nothing loads the
// configuration or builds a client until a handler asks, so help, completion
// and the offline commands never touch the configuration file.
#pragma once

#include "api/client.h"
#include "cli/command.h"
#include "config/connection.h"
#include "util/result.h"

namespace config {
struct Config;
}

namespace cmd {

// The connection selection of the run `command` belongs to: the environment
// the entry point read and the root's --context, stored by the root's hook
// once the command line has been parsed. A tree run without a selection
// given to it (a test's) gets an empty one: no context, no variables.
const config::Selection& selectionOf(const cli::Command& command);
// Gives the run `command` belongs to its selection.
void setSelection(cli::Command& command, config::Selection selection);

// Loads the configuration with the selection's context, checks that context
// holds a credential and builds the client from its URL and credential (the
// API key over the token), with the session variables applied unless the
// context was chosen explicitly. The terminal UI's context switch passes a
// selection naming the chosen context.
util::Result<api::Client> clientFor(const config::Selection& selection);

// When the run names a context (--context, else QV_CONTEXT) that `config`
// does not hold: "no context named "x" exists (contexts: ...)", the names
// quoted. Empty otherwise.
std::string missingContextHint(const config::Config& config, const config::Selection& selection);

// The client for the run `command` belongs to.
util::Result<api::Client> getClient(const cli::Command& command);

}  // namespace cmd
