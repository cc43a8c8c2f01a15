#pragma once

// What the tests see of other processes: whether one has ended, and the
// children of one (the program a tmux pane's shell started).

#include <string>
#include <vector>

namespace testing_support {

// A process has ended once it is gone or left only as a zombie.
bool processEnded(int pid);

// The process IDs of the running children of `pid`.
std::vector<int> childrenOf(int pid);

// A child holding a write lock on the first byte of the file at `path`
// (created or emptied), as the daemon holds its PID file, and having
// written `recorded` there (its own ID when 0). It then waits as a copy of
// this program or, given `program`, runs that program (with the single
// argument "300": `sleep` serves), which keeps the lock. Its ID once it
// holds the lock and runs what it should; -1 when it could not.
int holdFirstByte(const std::string& path, int recorded = 0, const char* program = nullptr);

// Kills `pid`, a child of this process, and reaps it.
void endChild(int pid);

}  // namespace testing_support
