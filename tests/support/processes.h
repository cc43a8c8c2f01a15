#pragma once

// What the tests see of other processes: whether one has ended, and the
// children of one (the program a tmux pane's shell started).

#include <vector>

namespace testing_support {

// A process has ended once it is gone or left only as a zombie.
bool processEnded(int pid);

// The process IDs of the running children of `pid`.
std::vector<int> childrenOf(int pid);

}  // namespace testing_support
