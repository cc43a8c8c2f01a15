// The user's home folder and qv's configuration folder in it. The daemon
// and the configuration keep files side by side there (the PID file and the
// blacklist beside config.yaml), so both must find the same folder however
// the process was started.
#pragma once

#include <string>

#include "util/result.h"

namespace sys {

// $HOME, or the home folder the password database gives for our user when
// HOME is unset or empty (a service manager or `env -i` may start us without
// it). Fails with "$HOME is not defined" when neither names one.
util::Result<std::string> HomeDir();

// HomeDir() + "/.config/qv".
util::Result<std::string> ConfigDir();

}  // namespace sys
