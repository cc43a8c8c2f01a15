// Waiting for and ending the children the terminal UI starts (through
// sys::Spawn), and taking the terminal back from them. Internal to the
// terminal UI.
#pragma once

#include <chrono>
#include <optional>
#include <sys/types.h>

#include "util/result.h"

namespace tui {

// Waits for the child: nothing for exit status 0, else "exit status N" or
// "signal: NAME".
util::Status Wait(pid_t pid);

// Waits as Wait does, unless `wake` becomes readable first: then nothing, and
// the child is left unreaped.
std::optional<util::Status> WaitUnlessWoken(pid_t pid, int wake);

// How long a child asked to end (the UI is being closed) may take before it
// is killed: enough for an editor to save its recovery file.
inline constexpr std::chrono::milliseconds kStopGrace{2000};

// Ends a child that has not been reaped: `signal` to it (to its whole process
// group when it leads one), up to `grace` for it to end, then SIGKILL. Returns
// how it ended, as Wait does.
util::Status End(pid_t pid, int signal, std::chrono::milliseconds grace);

// Makes our process group the foreground of the terminal `fd` again after a
// child that took it has ended. Nothing when it already is, or `fd` is not
// our terminal.
void ReclaimTerminal(int fd);

}  // namespace tui
