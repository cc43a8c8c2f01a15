#include "fileio/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "fileio/errors.h"

namespace fileio {

std::expected<std::string, ReadError> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    return std::unexpected(ReadError{err, ErrnoText(err)});
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  return ReadRegularFile(fd, maxBytes);
}

std::expected<std::string, ReadError> ReadRegularFile(int fd, std::size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadError{0, ErrnoText(errno)});
  if (S_ISDIR(st.st_mode)) return std::unexpected(ReadError{0, ErrnoText(EISDIR)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{0, "not a regular file"});
  auto tooLarge = [&] { return std::unexpected(ReadError{0, fmt::format("larger than {} bytes", maxBytes)}); };
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return tooLarge();

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ReadError{0, ErrnoText(errno)});
    if (got == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) return tooLarge();
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace fileio
