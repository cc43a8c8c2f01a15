// Starting child processes with a clean slate: none of our descriptors open
// in them, an empty signal mask and default signal handling, whatever the
// program had set up for itself. Internal to the terminal UI.
#pragma once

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
};

// Starts the child. A program that cannot be run, or a folder that cannot be
// entered, is reported here ("exec NAME: reason", "chdir DIR: reason"), not
// as an exit status.
util::Result<pid_t> Spawn(const SpawnSpec& spec);

// Waits for the child: nothing for exit status 0, else "exit status N" or
// "signal: NAME".
util::Status Wait(pid_t pid);

}  // namespace tui
