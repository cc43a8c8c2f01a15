// Replacing a file so that a crash or a full disk never leaves it half
// written: configuration, token files, the PID file, sync metadata and task
// files all go through here.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace fileio {

// Writes all of `data` to the open descriptor (a file, a pipe, a terminal),
// resuming after interrupted and partial writes; a socket whose peer has
// gone away fails ("broken pipe") without a SIGPIPE. Fails with the system's
// reason alone ("no space left on device"); the caller says what it was
// writing to.
util::Status WriteAll(int fd, std::string_view data);

// Writes `content` to a new file beside `path` (created 0600, then given
// `mode`), flushes it to disk and renames it over `path`. `path` itself is
// replaced: a symbolic link there is replaced by the file, so callers that
// keep links resolve them first. On failure the temporary file is removed
// and `path` is as it was. Errors read "open|write|sync|close <temp>: ..."
// or "rename <temp> <path>: ...".
util::Status WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode = 0600);

}  // namespace fileio
