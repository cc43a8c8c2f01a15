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

// The size a new pseudo-terminal starts with; 0 by 0 leaves the system's.
struct TerminalSize {
  unsigned short rows = 0;
  unsigned short columns = 0;
};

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
  // A new pseudo-terminal for the child (started with Start): the child
  // leads a new session with the terminal as its controlling terminal and
  // as its 0, 1 and 2, whatever `in`, `out`, `err` and `newSession` say.
  std::optional<TerminalSize> terminal;
};

// A started child; `terminal` is the master side of its pseudo-terminal
// when it was given one (non-blocking and close-on-exec, the caller's to
// close), else -1.
struct Child {
  pid_t pid = -1;
  int terminal = -1;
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

// Starts the child (a spec with a terminal is refused: it needs Start, which
// hands its master side back). A program that cannot be run, or a folder that cannot be
// entered, is reported here, not as an exit status: the child tells us
// through a close-on-exec pipe before it exits, and is reaped.
std::expected<pid_t, SpawnFailure> Spawn(const SpawnSpec& spec);
// As Spawn, for a child that may ask for a terminal of its own. Neither end
// of the terminal is left open in any other child started meanwhile or later.
// A terminal that cannot be opened is "openpty: reason" (step Start).
std::expected<Child, SpawnFailure> Start(const SpawnSpec& spec);

}  // namespace sys
