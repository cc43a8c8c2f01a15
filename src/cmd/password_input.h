// Reading a password from the user's terminal without showing it.
#pragma once

#include <string>

#include "util/result.h"

namespace cmd {

// Reads one line from the terminal `fd` with echo turned off. The line ends
// at a line feed, which is not part of it, or at end of input once something
// was typed; nothing is trimmed. The terminal's settings come back on every
// way out, including SIGINT, SIGTERM, SIGHUP and SIGQUIT, which then end the
// process as they would have. Fails when `fd` is not a terminal, and with
// "EOF" when input ends before anything was typed.
util::Result<std::string> readPassword(int fd);

}  // namespace cmd
