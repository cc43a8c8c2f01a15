#include "term/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace term {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr int kSlotCount = 8;

struct Slot {
  std::atomic<RestoreFn> restore{nullptr};
  void* arg = nullptr;
};

// Read by the handler; written only under gMutex, each slot's arg before its
// function is published.
Slot gSlots[kSlotCount];
std::atomic<bool> gStopMode{false};
std::atomic<bool> gLeaveTyped{false};
std::atomic<int> gStopSignal{0};
std::atomic<bool> gEndAtOnce{false};
// Stop requests since the StopOnSignal was made: counted before anything
// else the handler does, so two signals taken by two threads at once are
// still two.
std::atomic<int> gStopRequests{0};
// Written only under gMutex, the argument before the function is published.
std::atomic<RestoreFn> gStopMark{nullptr};
void* gStopMarkArg = nullptr;
int gWakeFds[2] = {-1, -1};

std::mutex gMutex;
int gUsers = 0;
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

extern "C" void onEndingSignal(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  // The terminal's own interrupt keys come from the kernel; kill(2) and
  // friends say which process sent them.
  bool typed = (signal == SIGINT || signal == SIGQUIT) && info != nullptr && info->si_code == SI_KERNEL;
  if (typed && gStopMode.load() && gLeaveTyped.load()) return;
  const bool urgent = gStopMode.load() && gEndAtOnce.load() && (signal == SIGQUIT || gStopRequests.fetch_add(1) > 0);
  if (gStopMode.load() && !urgent) {
    if (RestoreFn mark = gStopMark.load()) mark(gStopMarkArg);
    gStopSignal.store(signal);
    if (gWakeFds[1] >= 0) {
      char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(gWakeFds[1], &byte, 1);
    }
    errno = savedErrno;
    return;
  }
  for (int i = kSlotCount - 1; i >= 0; --i) {
    if (RestoreFn restore = gSlots[i].restore.load()) restore(gSlots[i].arg);
  }
  // The default action, delivered once this handler returns (the signal is
  // blocked while it runs): the process ends the way the user asked for.
  EndWithSignal(signal);
  errno = savedErrno;
}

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

// Under gMutex.
void acquire() {
  if (gUsers++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = onEndingSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &gPrevious[i]);
    // A signal the process was started to ignore (nohup) stays ignored.
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kEndingSignals[i], &action, nullptr);
    gInstalled[i] = true;
  }
}

// Under gMutex.
void release() {
  if (--gUsers > 0) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

}  // namespace

RestoreOnSignal::RestoreOnSignal(RestoreFn restore, void* arg) {
  std::lock_guard lock(gMutex);
  for (int i = 0; i < kSlotCount; ++i) {
    if (gSlots[i].restore.load() != nullptr) continue;
    gSlots[i].arg = arg;
    gSlots[i].restore.store(restore);
    slot_ = i;
    acquire();
    return;
  }
}

RestoreOnSignal::~RestoreOnSignal() {
  if (slot_ < 0) return;
  std::lock_guard lock(gMutex);
  release();
  gSlots[slot_].restore.store(nullptr);
  gSlots[slot_].arg = nullptr;
}

StopOnSignal::StopOnSignal(Typed typed, Urgent urgent) {
  std::lock_guard lock(gMutex);
  gStopSignal.store(0);
  gStopRequests.store(0);
  gLeaveTyped.store(typed == Typed::LeaveToChild);
  gEndAtOnce.store(urgent == Urgent::EndAtOnce);
  if (::pipe2(gWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) gWakeFds[0] = gWakeFds[1] = -1;
  gStopMode.store(true);
  acquire();
}

StopOnSignal::~StopOnSignal() {
  std::lock_guard lock(gMutex);
  release();
  gStopMode.store(false);
  gEndAtOnce.store(false);
  gStopMark.store(nullptr);
  gStopMarkArg = nullptr;
  for (int& fd : gWakeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void StopOnSignal::MarkOnStop(RestoreFn mark, void* arg) {
  std::lock_guard lock(gMutex);
  gStopMark.store(nullptr);
  gStopMarkArg = arg;
  gStopMark.store(mark);
  // A stop that came before the mark was set is marked now.
  if (mark != nullptr && gStopSignal.load() != 0) mark(arg);
}

int StopOnSignal::signal() const { return gStopSignal.load(); }

int StopOnSignal::fd() const { return gWakeFds[0]; }

// Async-signal-safe: the ending-signal handler calls it too.
void EndWithSignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void FailWritesToClosedPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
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

}  // namespace term
