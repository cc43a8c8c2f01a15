/*
 * Reads a line one byte at a time from a descriptor. ReadPassword holds a no-echo guard around
 * that read, so the terminal's settings come back as soon as it returns.
 */
#include "term/password.h"

#include <unistd.h>

#include <cerrno>

#include "fileio/errors.h"
#include "term/mode.h"

namespace term {

util::Result<std::string> ReadLine(int fd, bool acceptUnterminated) {
  std::string line;
  for (;;) {
    char byte = 0;
    ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) {
      if (byte == '\n') return line;
      line += byte;
      continue;
    }
    if (got == 0) {
      if (!acceptUnterminated || line.empty()) return util::fail("EOF");
      return line;
    }
    // A read cut short by a signal is tried again.
    if (errno == EINTR) continue;
    return util::fail(fileio::ErrnoText(errno));
  }
}

util::Result<std::string> ReadPassword(int fd) {
  auto echoOff = ModeGuard::NoEcho(fd);
  if (!echoOff) return std::unexpected(echoOff.error());
  return ReadLine(fd, true);
}

}  // namespace term
