#include "fileio/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/errors.h"

namespace fileio {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

util::Result<std::optional<FileLock>> FileLock::TryAcquire(const std::string& path) {
  // Never through a link: the lock file is ours, and opening it must not
  // create or touch a file someone pointed it at.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(SysError("open", path, errno));
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return std::unexpected(SysError("lock", path, errno));
  }
  return std::optional<FileLock>(std::move(lock));
}

}  // namespace fileio
