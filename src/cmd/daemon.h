// The run-as-daemon commands: start a background daemon, stop it, report on
// it, and run it in the foreground.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "cli/command.h"

namespace cmd {

util::Status runDaemonStart(cli::Command& command, const cli::Args& args);
util::Status runDaemonStop(cli::Command& command, const cli::Args& args);
util::Status runDaemonStatus(cli::Command& command, const cli::Args& args);
util::Status runDaemonRun(cli::Command& command, const cli::Args& args);

// Whether a daemon answers GET /health with 200 within 2 seconds.
bool isHealthy();

// A text longer than 8 bytes cut to 8; any other value in its plain form.
std::string shortStr(const nlohmann::ordered_json& value);

}  // namespace cmd
