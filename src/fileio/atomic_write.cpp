/*
 * Writes bytes in full to a descriptor, and replaces a file by writing a hidden temporary file
 * beside it, syncing that file and renaming it over the target. WriteFileAtomic sends its content
 * through WriteAll. Once the temporary file exists, every failure removes it, so the target is
 * either untouched or wholly replaced.
 */
#include "fileio/atomic_write.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "fileio/errors.h"

namespace fileio {

util::Status WriteAll(int fd, std::string_view data) {
  // On a socket, send: a peer that has gone away is then an error (EPIPE)
  // and not a SIGPIPE that ends the program. Anything else is written.
  bool socket = true;
  while (!data.empty()) {
    ssize_t n = socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) : ::write(fd, data.data(), data.size());
    // The first send on a descriptor that is not a socket fails with ENOTSOCK; from then on the
    // loop uses write and retries the same bytes.
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(ErrnoText(errno));
    // A partial write drops only the bytes it took, and the rest go round again.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

util::Status WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file sits in the same folder so that the rename stays within one file system;
  // "a/b.json" gives "a/.b.json.tmp-XXXXXX", and mkostemp replaces the Xs.
  std::string temp = dir + "." + base + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return std::unexpected(SysError("open", temp, errno));
  auto fail = [&](util::Error error) -> util::Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(SysError("chmod", temp, errno));
  if (auto written = WriteAll(fd, content); !written) return fail(util::wrap("write " + temp, written.error()).error());
  if (::fsync(fd) != 0) return fail(SysError("sync", temp, errno));
  // Close is handled here and not through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(SysError("close", temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(util::Error{fmt::format("rename {} {}: {}", temp, path, ErrnoText(err))});
  }
  return {};
}

}  // namespace fileio
