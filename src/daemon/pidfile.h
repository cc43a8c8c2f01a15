// ~/.config/qv/daemon.pid: the running daemon's process ID, for the stop and
// status commands when its control endpoint does not answer.
#pragma once

#include <string>

#include "util/result.h"

namespace qvdaemon {

std::string pidFilePath();

// Writes this process's ID (decimal, no newline), mode 0600, in a 0700 folder.
util::Status WritePIDFile();

// The recorded ID. Only a number above 1 is taken: 0, 1 and negative numbers
// would make a signal reach a process group or every process.
util::Result<int> ReadPIDFile();

// Removes the file, but only while it still holds this process's ID: a file a
// newer daemon wrote stays.
void removePIDFile();

// Whether process `pid` runs this same program (so a recorded ID that now
// belongs to someone else's process is never signalled).
bool IsThisProgram(int pid);

}  // namespace qvdaemon
