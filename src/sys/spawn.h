// Starting a child process with a clean slate: none of our descriptors open
// in it, an empty signal mask and default signal handling, whatever the
// program had set up for itself. The terminal UI's editor and shells and the
// daemon's agents all start this way; what differs between them (a new
// session on a pseudo-terminal, the terminal's foreground, the environment)
// is asked for in the SpawnSpec.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace sys {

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
  // The child's environment ("NAME=value" each); nothing: ours.
  std::optional<std::vector<std::string>> env;
  // Signals the child starts out ignoring instead of with their default
  // action, for a protocol where the child installs its own handler later
  // and a signal sent before that must not end it.
  std::vector<int> ignored;
};

struct SpawnFailure {
  // Where it failed: before the child ran (no pipe, no fork), entering
  // `dir`, or running the program.
  enum class Step { Start, Chdir, Exec };
  Step step = Step::Start;
  int err = 0;  // the system's errno
  // "failed to start NAME: reason", "chdir DIR: reason" or "exec NAME: reason".
  util::Error error;
};

// Starts the child. A program that cannot be run, or a folder that cannot be
// entered, is reported here, not as an exit status: the child tells us
// through a close-on-exec pipe before it exits, and is reaped.
std::expected<pid_t, SpawnFailure> Spawn(const SpawnSpec& spec);

}  // namespace sys
