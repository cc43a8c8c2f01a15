// Starting an agent's command in a login shell on a new pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/result.h"

namespace qvdaemon {

inline constexpr unsigned short kAgentRows = 50;
inline constexpr unsigned short kAgentColumns = 120;

struct SpawnedProcess {
  pid_t pid = -1;
  // The terminal's master side, non-blocking and close-on-exec: input is
  // written to it and output read from it.
  int master = -1;
};

// Runs `$SHELL -l -c <command>` (or an interactive `$SHELL -l` for an empty
// command; /bin/sh without SHELL) as the leader of a new session whose
// controlling terminal is a new 50x120 pseudo-terminal, in `cwd` (the
// daemon's own folder when empty), with the daemon's environment and then
// `extraEnv` ("NAME=value"; a later value of a name wins). The process starts
// with no signal blocked, default dispositions except SIGUSR1, which it
// ignores until it installs a handler of its own, and no descriptor beyond
// the terminal. Fails when the shell cannot be started in that folder.
util::Result<SpawnedProcess> spawnProcess(const std::string& cwd, const std::vector<std::string>& extraEnv,
                                          const std::string& command);

// Sends `sig` to every live process of the session `sid` (the processes a
// terminal's session leader started, whatever their group), again and again
// until a round finds none it has not signalled, so that a process forked
// meanwhile is not missed.
void signalSession(pid_t sid, int sig);

// The environment a child gets: `base`, then `extra`, each name once, in
// first-seen order, holding the last value given for it.
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& base, const std::vector<std::string>& extra);

}  // namespace qvdaemon
