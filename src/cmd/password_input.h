// The password reader lives in term/password.h; these names stay for the
// command code that uses them.
#pragma once

#include "term/password.h"

namespace cmd {

inline util::Result<std::string> readLine(int fd, bool acceptUnterminated = false) {
  return term::ReadLine(fd, acceptUnterminated);
}
inline util::Result<std::string> readPassword(int fd) { return term::ReadPassword(fd); }

}  // namespace cmd
