#include "tui/workspace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "sys/spawn.h"
#include "term/mode.h"
#include "term/signals.h"
#include "tui/process.h"
#include "tui/terminal.h"

extern char** environ;

namespace tui {

namespace {

constexpr char kDetachByte = 0x1d;  // Ctrl+]

}  // namespace

// A descriptor made readable once, when something has happened for good.
// Named, not in the anonymous namespace: workspace::State, which has
// external linkage, holds three.
class workspaceEvent {
 public:
  workspaceEvent() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~workspaceEvent() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  workspaceEvent(const workspaceEvent&) = delete;
  workspaceEvent& operator=(const workspaceEvent&) = delete;

  void raise() {
    if (raised_.exchange(true)) return;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(fds_[1], &byte, 1);
  }
  bool raised() const { return raised_.load(); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> raised_{false};
};

namespace {

void setSize(int fd, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(fd, TIOCSWINSZ, &ws);
}

}  // namespace

// Shared by the workspace record and its background tasks. The master is
// used only under `mu` and closed exactly once: a second close could hit a
// descriptor some other part of the program has opened since.
struct workspace::State {
  std::string taskID;
  std::string taskTitle;
  pid_t pid = -1;
  gatedWriter outputGate;
  workspaceEvent done;      // the shell has ended
  workspaceEvent closing;   // the master was closed: the pump stops
  workspaceEvent attached;  // the first attach has begun: the pump starts

  std::mutex mu;
  int master = -1;
  bool reaped = false;  // the shell's process ID is no longer ours to signal

  explicit State(int output) : outputGate(output) {}

  // Calls fn(master) under the lock; false when the master is closed.
  template <typename F>
  bool withMaster(F&& fn) {
    std::lock_guard lock(mu);
    if (master < 0) return false;
    fn(master);
    return true;
  }

  // Under `mu`.
  void closeMasterLocked() {
    if (master < 0) return;
    close(master);
    master = -1;
    closing.raise();
  }
};

util::Status gatedWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (!enabled_) return {};
  if (auto written = fileio::WriteAll(target_, bytes); !written) return util::wrap("write", written.error());
  return {};
}

void gatedWriter::setEnabled(bool enabled) {
  std::lock_guard lock(mu_);
  enabled_ = enabled;
}

const std::string& workspace::taskID() const { return state_->taskID; }
const std::string& workspace::taskTitle() const { return state_->taskTitle; }
bool workspace::isRunning() const { return !state_->done.raised(); }

void workspace::kill() {
  std::lock_guard lock(state_->mu);
  if (state_->pid > 0 && !state_->reaped) ::kill(state_->pid, SIGTERM);
  state_->closeMasterLocked();
}

namespace {

// Copies the shell's output to the gate until the master fails or closes.
// It starts with the first attach, which follows the start at once: what the
// shell prints before it (its first prompt) waits in the terminal's buffer
// instead of being dropped by a gate that is not open yet.
void pump(std::shared_ptr<workspace::State> state) {
  pollfd start[2] = {{state->attached.fd(), POLLIN, 0}, {state->closing.fd(), POLLIN, 0}};
  while (poll(start, 2, -1) < 0 && errno == EINTR) {
  }
  if (!state->attached.raised()) return;
  char buf[4096];
  while (true) {
    int fd = -1;
    if (!state->withMaster([&](int m) { fd = m; })) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {state->closing.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    ssize_t n = -1;
    int err = 0;
    // The read happens under the lock, so it can never reach a descriptor
    // that was closed (and perhaps reused) after the poll.
    if (!state->withMaster([&](int m) {
          n = read(m, buf, sizeof buf);
          err = errno;
        }))
      return;
    if (n > 0) {
      // A failed write to the screen loses that output, not the workspace.
      (void)state->outputGate.Write(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0 || (err != EINTR && err != EAGAIN)) return;
  }
}

void watchExit(std::shared_ptr<workspace::State> state) {
  // Wait without reaping first: until `reaped` is set under the lock, kill
  // may still signal the process ID, which must not be reused by then.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(state->mu);
    int status;
    while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->reaped = true;
    state->closeMasterLocked();
  }
  state->done.raise();
}

void type(std::shared_ptr<workspace::State> state, std::string line, const PauseFn& pause) {
  pause(kTypistDelay);
  line += '\n';
  state->withMaster([&](int m) {
    // One write, as a paste; a failure is not reported.
    [[maybe_unused]] ssize_t n = write(m, line.data(), line.size());
  });
}

// The attach loop, run by the UI runtime in its own place.
class ptyAttacher : public ExecObject {
 public:
  explicit ptyAttacher(std::shared_ptr<workspace> ws) : ws_(std::move(ws)) {}
  void SetStdin(int fd) override { in_ = fd; }
  void SetStdout(int fd) override { out_ = fd; }
  void SetStderr(int) override {}
  void SetInterrupt(int fd) override { interrupt_ = fd; }
  util::Status Run() override;
  void Stop(int signal) override;

 private:
  void syncPtySize();
  void forcePtyRedraw();

  std::shared_ptr<workspace> ws_;
  int in_ = 0, out_ = 1;
  int interrupt_ = -1;
};

void ptyAttacher::syncPtySize() {
  auto size = GetTerminalSize(out_);
  if (!size) return;
  ws_->state()->withMaster([&](int m) { setSize(m, size->height, size->width); });
}

// Two size changes make the program on the pseudo-terminal repaint its
// screen, which shows nothing of what it drew while detached.
void ptyAttacher::forcePtyRedraw() {
  auto size = GetTerminalSize(out_);
  if (!size || size->height < 2) return;
  ws_->state()->withMaster([&](int m) {
    setSize(m, size->height - 1, size->width);
    setSize(m, size->height, size->width);
  });
}

util::Status ptyAttacher::Run() {
  auto& state = *ws_->state();
  if (!state.withMaster([](int) {})) return {};
  auto raw = term::ModeGuard::Raw(in_);
  if (!raw) {
    // Not attached after all, but the shell must not block on its output.
    state.attached.raise();
    return std::unexpected(raw.error());
  }
  std::optional<term::ResizeSignal> resize(std::in_place);
  state.outputGate.setEnabled(true);
  state.attached.raise();
  forcePtyRedraw();

  char buf[1024];
  while (!state.done.raised()) {
    pollfd fds[4] = {{in_, POLLIN, 0}, {state.done.fd(), POLLIN, 0}, {resize->fd(), POLLIN, 0},
                     {interrupt_, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || fds[3].revents) break;
    if ((fds[2].revents & POLLIN) && resize->Take()) syncPtySize();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(in_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view bytes(buf, static_cast<std::size_t>(n));
    // Ctrl+] ends the attach; the rest of that read (a paste, say) is
    // dropped with it.
    if (bytes.find(kDetachByte) != std::string_view::npos) break;
    bool ok = false;
    state.withMaster([&](int m) { ok = fileio::WriteAll(m, bytes).has_value(); });
    if (!ok) break;
  }
  state.outputGate.setEnabled(false);
  resize.reset();
  return {};
}

// The UI is being ended while attached: the shell that has the terminal
// gets the same signal, and is killed (its terminal hung up) when it does not
// end soon; an interactive shell ignores SIGTERM and SIGINT.
void ptyAttacher::Stop(int signal) {
  auto& state = *ws_->state();
  auto ended = [&] {
    pollfd fd{state.done.fd(), POLLIN, 0};
    while (poll(&fd, 1, static_cast<int>(kStopGrace.count())) < 0 && errno == EINTR) {
    }
    return state.done.raised();
  };
  {
    std::lock_guard lock(state.mu);
    if (state.pid > 0 && !state.reaped) ::kill(state.pid, signal);
  }
  if (ended()) return;
  {
    std::lock_guard lock(state.mu);
    if (state.pid > 0 && !state.reaped) ::kill(state.pid, SIGKILL);
    state.closeMasterLocked();
  }
  ended();
}

}  // namespace

util::Result<std::shared_ptr<workspace>> startWorkspaceProcess(const workspaceParams& params, int sizeFrom,
                                                               int output, PauseFn pause) {
  auto size = GetTerminalSize(sizeFrom);
  sys::TerminalSize terminal;
  if (size) {
    terminal.rows = static_cast<unsigned short>(size->height);
    terminal.columns = static_cast<unsigned short>(size->width);
  }
  // The master is non-blocking, so the pump never blocks while it holds the
  // lock, and neither end leaks into programs started later (other
  // workspaces' shells, the editor).
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  auto child = sys::Start({.argv = {getShell()},
                           .dir = params.cwd,
                           .env = workspaceEnvironment(params.context, environment),
                           .terminal = terminal});
  if (!child) return std::unexpected(child.error().error);

  auto state = std::make_shared<workspace::State>(output);
  state->taskID = params.taskID;
  state->taskTitle = params.taskTitle;
  state->pid = child->pid;
  state->master = child->terminal;

  std::thread(pump, state).detach();
  std::thread(watchExit, state).detach();
  if (auto line = buildWorkspaceCommand(params); !line.empty()) {
    std::thread(type, state, std::move(line), std::move(pause)).detach();
  }
  return std::make_shared<workspace>(state);
}

Cmd attachWorkspace(std::shared_ptr<workspace> ws) {
  auto attacher = std::make_shared<ptyAttacher>(ws);
  return Exec(std::move(attacher), [ws](const util::Status&) {
    return Msg(workspaceFinishedMsg{ws->taskID(), ws->isRunning()});
  });
}

}  // namespace tui
