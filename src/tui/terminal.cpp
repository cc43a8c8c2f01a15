#include "tui/terminal.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tui {

namespace {

constexpr int kResizeSlots = 4;
std::atomic<int> gResizeFds[kResizeSlots] = {-1, -1, -1, -1};
std::mutex gResizeMutex;
int gResizeUsers = 0;
struct sigaction gPreviousWinch {};

extern "C" void onResize(int) {
  int saved = errno;
  for (auto& slot : gResizeFds) {
    int fd = slot.load();
    if (fd < 0) continue;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

std::optional<TerminalSize> GetTerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

ResizeSignal::ResizeSignal() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    fds_[0] = fds_[1] = -1;
    return;
  }
  std::lock_guard lock(gResizeMutex);
  for (int i = 0; i < kResizeSlots; ++i) {
    if (gResizeFds[i].load() >= 0) continue;
    gResizeFds[i].store(fds_[1]);
    slot_ = i;
    break;
  }
  if (gResizeUsers++ == 0) {
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &gPreviousWinch);
  }
}

ResizeSignal::~ResizeSignal() {
  if (fds_[0] < 0) return;
  {
    std::lock_guard lock(gResizeMutex);
    if (slot_ >= 0) gResizeFds[slot_].store(-1);
    if (--gResizeUsers == 0) sigaction(SIGWINCH, &gPreviousWinch, nullptr);
  }
  close(fds_[0]);
  close(fds_[1]);
}

bool ResizeSignal::Take() {
  bool any = false;
  char buf[64];
  while (read(fds_[0], buf, sizeof buf) > 0) any = true;
  return any;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tui
