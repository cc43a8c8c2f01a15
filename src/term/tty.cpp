#include "term/tty.h"

#include <unistd.h>

namespace term {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool StdoutIsTerminal() {
  static const bool terminal = IsTerminal(STDOUT_FILENO);
  return terminal;
}

bool StderrIsTerminal() {
  static const bool terminal = IsTerminal(STDERR_FILENO);
  return terminal;
}

}  // namespace term
