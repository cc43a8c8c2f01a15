// The terminal as the runtime drives it: its size, the screen modes and the
// sequences that put them back. Internal to the terminal UI; raw input and
// every signal handler (the resize signal too) belong to term.
#pragma once

#include <optional>
#include <string_view>

#include "util/result.h"

namespace tui {

struct TerminalSize {
  int width = 0;
  int height = 0;
};
// The size of the terminal on `fd`; nothing when it is not one or reports 0.
std::optional<TerminalSize> GetTerminalSize(int fd);

// Screen modes the runtime sets, and unsets on the way out.
inline constexpr std::string_view kEnterAltScreen = "\x1b[?1049h\x1b[H\x1b[2J";
inline constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// Modes a program that had the terminal may have left on, switched off:
// bracketed paste, mouse and focus reporting, application cursor keys and
// keypad, the kitty and xterm extended keyboard modes, the scroll region and
// origin mode, colours and the colour palette.
inline constexpr std::string_view kResetChildModes =
    "\x1b[?2004l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1004l"
    "\x1b[?1l\x1b>"
    "\x1b[<99u\x1b[>4m"
    "\x1b[r\x1b[?6l"
    "\x1b[0m\x1b]104\x07\x1b]110\x07\x1b]111\x07\x1b]112\x07";

}  // namespace tui
