// The daemon's folders under the user's home (sys::HomeDir):
// "~/.quorvane/pending" and "~/.quorvane/sessions" for agents, "~/.config/qv"
// for the PID file.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace qvdaemon {

// Creates the folder and its missing parents (0700), and makes the folder
// itself 0700 even when it existed: it holds credentials. Errors read
// "mkdir <path>: <reason>".
util::Status makePrivateDir(const std::string& path);

}  // namespace qvdaemon
