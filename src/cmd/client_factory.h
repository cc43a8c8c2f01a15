// The one way a command obtains its service client. Nothing loads the
// configuration or builds a client until a handler asks, so help, completion
// and the offline commands never touch the configuration file.
#pragma once

#include "api/client.h"
#include "config/connection.h"
#include "util/result.h"

namespace cmd {

// Loads the configuration with the selection's context, checks that context
// holds a credential and builds the client from its URL and credential (the
// API key over the token), with the session variables applied unless the
// context was chosen explicitly. The terminal UI's context switch passes a
// selection naming the chosen context.
util::Result<api::Client> clientFor(const config::Selection& selection);

// The client for this run: --context as the root stored it and the
// process's environment.
util::Result<api::Client> getClient();

}  // namespace cmd
