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

// `start` hands the daemon it launches one end of a socket pair, numbered in
// this variable: the daemon writes "R" there once it serves, or "E" and its
// error before it ends, so `start` can tell which without polling.
inline constexpr const char* kStartChannelVariable = "QV_DAEMON_START_FD";

// Whether a daemon answers GET /health with 200 within 2 seconds.
bool isHealthy();

// A text longer than 8 bytes cut to 8; any other value in its plain form.
std::string shortStr(const nlohmann::ordered_json& value);

}  // namespace cmd
