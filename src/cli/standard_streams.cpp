#include "cli/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ostream>

#include <ext/stdio_sync_filebuf.h>

#include "fileio/atomic_write.h"

namespace cli {

namespace {

// The stream and the buffer it writes through, as libstdc++ builds
// std::cout: no buffer of its own, every write goes to the FILE.
struct StandardStream {
  explicit StandardStream(std::FILE* file) : buffer(file), stream(&buffer) {}
  __gnu_cxx::stdio_sync_filebuf<char> buffer;
  std::ostream stream;
};

// Set once built, by whichever thread asks first. Never destroyed: whatever
// runs at exit may still write.
std::atomic<StandardStream*> gOut{nullptr};
std::atomic<StandardStream*> gErr{nullptr};

// Set when text written straight to the descriptor was lost.
std::atomic<bool> gDirectWriteLost{false};

}  // namespace

void HoldStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int direction = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    // The lowest free number, which is `fd` itself: the ones below it are
    // open by now.
    int held = ::open("/dev/null", direction | O_CLOEXEC | O_NOCTTY);
    if (held >= 0 && held != fd) {
      ::dup3(held, fd, O_CLOEXEC);
      ::close(held);
    }
  }
}

std::ostream& StandardOutput() {
  static StandardStream* const built = [] {
    auto* out = new StandardStream(stdout);
    gOut.store(out);
    return out;
  }();
  return built->stream;
}

std::ostream& StandardError() {
  static StandardStream* const built = [] {
    auto* err = new StandardStream(stderr);
    err->stream.setf(std::ios_base::unitbuf);
    err->stream.tie(&StandardOutput());
    gErr.store(err);
    return err;
  }();
  return built->stream;
}

bool IsStandardOutput(const std::ostream& stream) {
  StandardStream* out = gOut.load();
  return out != nullptr && &stream == &out->stream;
}

bool IsStandardError(const std::ostream& stream) {
  StandardStream* err = gErr.load();
  return err != nullptr && &stream == &err->stream;
}

void WriteStandardOutput(std::string_view text) {
  if (StandardStream* out = gOut.load()) {
    out->stream << text;
    return;
  }
  // With nothing waiting in the C library's buffer, the text goes out at
  // once: a run that prints only its help or version then never sets up
  // that buffer, a page of its own.
  if (__fpending(stdout) == 0) {
    if (!fileio::WriteAll(STDOUT_FILENO, text)) gDirectWriteLost.store(true);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void WriteStandardError(std::string_view text) {
  if (StandardStream* err = gErr.load()) {
    err->stream << text;
    return;
  }
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool FlushStandardOutput() {
  StandardStream* out = gOut.load();
  bool streamFine = out == nullptr || static_cast<bool>(out->stream.flush());
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && streamFine && !gDirectWriteLost.load();
}

bool StandardOutputReaderGone() {
  // A pipe's write end reports an error once no reader is left, a socket
  // once its peer is gone; files and devices are always ready.
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace cli
