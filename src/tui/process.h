// Starting child processes with a clean slate: none of our descriptors open
// in them, an empty signal mask and default signal handling, whatever the
// program had set up for itself. Internal to the terminal UI.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "util/result.h"

namespace tui {

struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH unless it holds a "/"
  std::string dir;                // working folder; empty: ours
  int in = 0, out = 1, err = 2;   // become the child's 0, 1 and 2
  // The child leads a new session whose controlling terminal is `in`.
  bool newSession = false;
  // The child leads a new process group that becomes the foreground of the
  // terminal `in` (when we are its foreground): keys like Ctrl+C then reach
  // the child alone, and the child with everything it starts can be
  // signalled as one. Without a terminal to take, it stays in our group.
  bool foreground = false;
};

// Starts the child. A program that cannot be run, or a folder that cannot be
// entered, is reported here ("exec NAME: reason", "chdir DIR: reason"), not
// as an exit status.
util::Result<pid_t> Spawn(const SpawnSpec& spec);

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
