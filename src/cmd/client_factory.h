// The one way a command obtains its service client. Nothing loads the
// configuration or builds a client until a handler asks, so help, completion
// and the offline commands never touch the configuration file.
#pragma once

#include "api/client.h"
#include "util/result.h"

namespace cmd {

// Loads the configuration, checks the current context holds a credential and
// builds the client from its URL and credential (the API key over the
// token). The client then applies its own environment overrides.
util::Result<api::Client> getClient();

}  // namespace cmd
