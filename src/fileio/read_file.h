// Reading a whole file the program was pointed at (a token file, the
// configuration) without letting it hang or exhaust memory: only regular
// files (after following symbolic links) are read, a FIFO is opened so that
// it cannot block, and the size is bounded.
#pragma once

#include <cstddef>
#include <string>

#include "util/result.h"

namespace fileio {

struct ReadError {
  int err = 0;          // the errno of a failed open, 0 for the other failures
  std::string reason;   // "no such file or directory", "is a directory", ...
};

// The file's bytes. Fails with the system's reason in lower case, "is a
// directory", "not a regular file", or "larger than <N> bytes".
std::expected<std::string, ReadError> ReadRegularFile(const std::string& path, std::size_t maxBytes);

// The same for a file the caller opened itself (to choose how links are
// followed, or to learn its version with fstat from the same descriptor);
// the descriptor stays open. Fails as ReadRegularFile does after opening.
std::expected<std::string, ReadError> ReadRegularFile(int fd, std::size_t maxBytes);

}  // namespace fileio
