// Reading a user name and a password from the user's terminal, the password
// without showing it.
#pragma once

#include <string>

#include "util/result.h"

namespace term {

// One line from `fd`, read a byte at a time so that whatever follows it (a
// password typed ahead) stays for the next read; the line feed is not part of
// it. Input that ends before a line feed fails with "EOF", unless
// `acceptUnterminated` is set and something was read: that is the line then.
// Read errors fail with the system's reason.
util::Result<std::string> ReadLine(int fd, bool acceptUnterminated = false);

// Reads one line from the terminal `fd` with echo turned off. The line ends
// at a line feed, which is not part of it, or at end of input once something
// was typed; nothing is trimmed. The terminal's settings come back on every
// way out, including SIGINT, SIGTERM, SIGHUP and SIGQUIT, which then end the
// process as they would have. Fails when `fd` is not a terminal, and with
// "EOF" when input ends before anything was typed.
util::Result<std::string> ReadPassword(int fd);

}  // namespace term
