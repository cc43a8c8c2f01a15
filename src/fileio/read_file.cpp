#include "fileio/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

  // Read straight into the text, sized for the file as stated; one byte
  // more makes room to see its end in the same call.
  std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      // The file grew while it is read.
      if (size > maxBytes) return tooLarge();
      content.resize(std::min(2 * size, maxBytes + 1));
    }
    ssize_t got = ::read(fd, content.data() + size, content.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ReadError{0, ErrnoText(errno)});
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > maxBytes) return tooLarge();
  content.resize(size);
  return content;
}

}  // namespace fileio
