/*
 * Asks the kernel for a descriptor's window size, giving nothing on failure or zero.
 */
#include "tui/terminal.h"

#include <sys/ioctl.h>

namespace tui {

std::optional<TerminalSize> GetTerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

}  // namespace tui
