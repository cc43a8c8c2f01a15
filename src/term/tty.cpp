/*
 * Tells whether descriptors are terminals, and filters error text when standard error is one.
 */
#include "term/tty.h"

#include <unistd.h>

#include "text/terminal_safe.h"

namespace term {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool StdoutIsTerminal() {
  // Asked once; the first answer is kept.
  static const bool terminal = IsTerminal(STDOUT_FILENO);
  return terminal;
}

bool StderrIsTerminal() {
  static const bool terminal = IsTerminal(STDERR_FILENO);
  return terminal;
}

std::string ErrorText(std::string_view text) { return text::DisplayText(text, StderrIsTerminal()); }

}  // namespace term
