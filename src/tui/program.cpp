#include "tui/program.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "sys/spawn.h"
#include "term/mode.h"
#include "term/signals.h"
#include "term/tty.h"
#include "tui/keys.h"
#include "tui/process.h"
#include "tui/renderer.h"
#include "tui/style.h"
#include "tui/terminal.h"

namespace tui {

namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as
// the Esc key. Terminals send a sequence in one write; over a slow link its
// bytes may come a little apart.
constexpr int kEscapeWaitMs = 50;

// Where background commands leave their messages. Shared with the threads
// that run them, so it outlives the loop for as long as one still runs.
class Mailbox {
 public:
  Mailbox() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Mailbox() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }

  void post(Msg msg) {
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(msg));
    char byte = 1;
    ssize_t ignored = write(fds_[1], &byte, 1);  // a full pipe already wakes the loop
    (void)ignored;
  }

  std::vector<Msg> take() {
    char buf[256];
    while (read(fds_[0], buf, sizeof buf) > 0) {
    }
    std::lock_guard lock(mu_);
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mu_;
  std::vector<Msg> messages_;
  int fds_[2] = {-1, -1};
};

class Loop {
 public:
  Loop(App app, const ProgramOptions& options) : app_(std::move(app)), options_(options) {}
  ~Loop() {
    if (held_) releaseTerminal();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  util::Status run();
  int endingSignal() const { return endingSignal_; }

 private:
  util::Status takeTerminal();
  void releaseTerminal();
  void handle(const Cmd& cmd);
  void spawnBackground(const Cmd& cmd);
  void runExec(const Cmd& cmd);
  bool draw();
  void checkSize();

  App app_;
  ProgramOptions options_;
  std::unique_ptr<term::ModeGuard> raw_;
  // Ending signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) ask the loop to stop,
  // so that it gives the terminal back before the process ends.
  std::optional<term::StopOnSignal> stop_;
  term::ResizeSignal resize_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  KeyDecoder decoder_;
  Renderer renderer_;
  std::deque<Msg> queue_;
  TerminalSize size_;
  bool held_ = false;  // the terminal is in our modes
  bool quit_ = false;
  bool outputFailed_ = false;
  int endingSignal_ = 0;
};

util::Status Loop::takeTerminal() {
  auto raw = term::ModeGuard::Raw(options_.input);
  if (!raw) return util::wrap("failed to set up the terminal", raw.error());
  raw_ = std::move(*raw);
  held_ = true;
  std::string setup;
  if (options_.altScreen) setup += kEnterAltScreen;
  setup += kHideCursor;
  setup += kAutoWrapOff;
  setup += kClearScreen;
  if (auto written = fileio::WriteAll(options_.output, setup); !written)
    return util::wrap("failed to write to the terminal", written.error());
  renderer_.Repaint();
  return {};
}

void Loop::releaseTerminal() {
  std::string restore = "\x1b[0m";
  restore += kAutoWrapOn;
  restore += kShowCursor;
  if (options_.altScreen) restore += kLeaveAltScreen;
  else restore += "\r\n";
  // On the way out: a terminal that is gone has nothing left to restore.
  (void)fileio::WriteAll(options_.output, restore);
  raw_.reset();
  held_ = false;
}

void Loop::checkSize() {
  auto size = GetTerminalSize(options_.output);
  if (!size) size = GetTerminalSize(options_.input);
  if (!size) return;
  if (size->width == size_.width && size->height == size_.height) return;
  size_ = *size;
  queue_.push_back(WindowSizeMsg{size_.width, size_.height});
}

void Loop::spawnBackground(const Cmd& cmd) {
  auto job = [cmd, mailbox = mailbox_] {
    try {
      if (cmd.kind() == Cmd::Kind::Tick) std::this_thread::sleep_for(cmd.delay());
      Msg msg = cmd.run();
      if (!msg.empty()) mailbox->post(std::move(msg));
    } catch (...) {
      // A command that throws has nothing to say; the loop goes on.
    }
  };
  try {
    std::thread(job).detach();
  } catch (const std::system_error&) {
    // No thread to be had: run it here rather than lose its message.
    job();
  }
}

void Loop::runExec(const Cmd& cmd) {
  releaseTerminal();
  // The modes the user's terminal had, to put back whatever the child
  // leaves behind.
  termios before{};
  const bool haveBefore = tcgetattr(options_.input, &before) == 0;
  // The child has the terminal: Ctrl+C and Ctrl+\ are its keys, not a
  // request to stop the UI. An ending signal sent to us (a hang-up, kill)
  // still is: it is passed on to the child, which must not outlive us
  // holding the terminal.
  stop_.reset();
  stop_.emplace(term::StopOnSignal::Typed::LeaveToChild);
  util::Status status;
  int signal = 0;
  if (cmd.kind() == Cmd::Kind::ExecProcess) {
    auto pid = sys::Spawn({cmd.argv(), "", options_.input, options_.output, 2, false, true});
    if (!pid) {
      status = std::unexpected(pid.error().error);
    } else if (auto ended = WaitUnlessWoken(*pid, stop_->fd())) {
      status = *ended;
    } else {
      signal = stop_->signal();
      status = End(*pid, signal, kStopGrace);
    }
    ReclaimTerminal(options_.input);
  } else if (const auto& object = cmd.object()) {
    object->SetStdin(options_.input);
    object->SetStdout(options_.output);
    object->SetStderr(2);
    object->SetInterrupt(stop_->fd());
    try {
      status = object->Run();
      if ((signal = stop_->signal()) != 0) object->Stop(signal);
    } catch (const std::exception& e) {
      status = util::fail(e.what());
    }
  }
  if (signal == 0) signal = stop_->signal();
  // A child that ended well just as the signal came still ends the flow as
  // a failed one: nothing it would start next may run.
  if (signal != 0 && status) status = util::fail("interrupted");
  stop_.reset();
  stop_.emplace();
  // Best effort: the next frame is drawn whatever the child left behind.
  (void)fileio::WriteAll(options_.output, kResetChildModes);
  if (haveBefore) tcsetattr(options_.input, TCSANOW, &before);
  Msg done = cmd.finish(status);
  if (signal != 0) {
    // The flow tidies up after itself (an edit's temporary file goes), but
    // nothing new starts: the process ends the way the signal asked.
    if (!done.empty()) (void)app_.update(done);
    endingSignal_ = signal;
    quit_ = true;
    return;
  }
  if (auto taken = takeTerminal(); !taken) outputFailed_ = true;
  checkSize();
  if (!done.empty()) queue_.push_back(std::move(done));
}

void Loop::handle(const Cmd& cmd) {
  switch (cmd.kind()) {
    case Cmd::Kind::None:
      return;
    case Cmd::Kind::Quit:
      quit_ = true;
      return;
    case Cmd::Kind::Batch:
      for (const auto& child : cmd.children()) {
        if (quit_) return;
        handle(child);
      }
      return;
    case Cmd::Kind::Func:
    case Cmd::Kind::Tick:
      spawnBackground(cmd);
      return;
    case Cmd::Kind::ExecProcess:
    case Cmd::Kind::ExecObject:
      runExec(cmd);
      return;
  }
}

bool Loop::draw() {
  std::string frame = renderer_.Frame(app_.view(), size_.width, size_.height);
  if (frame.empty()) return true;
  // Synchronized output: terminals that know it show the frame at once.
  frame = "\x1b[?2026h" + frame + "\x1b[?2026l";
  return fileio::WriteAll(options_.output, frame).has_value();
}

util::Status Loop::run() {
  if (!term::IsTerminal(options_.input)) return util::fail("the terminal UI needs a terminal: its input is not one");
  if (!term::IsTerminal(options_.output)) return util::fail("the terminal UI needs a terminal: its output is not one");
  if (!mailbox_->ok() || !resize_.ok()) return util::fail("failed to start the terminal UI: " + fileio::ErrnoText(errno));
  stop_.emplace();
  DetectTerminalColors();
  if (auto status = takeTerminal(); !status) return status;
  checkSize();
  if (size_.width == 0) {
    size_ = {80, 24};
    queue_.push_back(WindowSizeMsg{size_.width, size_.height});
  }
  handle(app_.init());

  util::Status result;
  char buf[4096];
  while (!quit_) {
    while (!queue_.empty() && !quit_) {
      Msg msg = std::move(queue_.front());
      queue_.pop_front();
      if (msg.is<QuitMsg>()) {
        quit_ = true;
        break;
      }
      handle(app_.update(msg));
    }
    if (quit_) break;
    if (outputFailed_ || !draw()) {
      result = util::fail("failed to write to the terminal: " + fileio::ErrnoText(errno));
      break;
    }

    pollfd fds[4] = {{stop_->fd(), POLLIN, 0}, {resize_.fd(), POLLIN, 0}, {mailbox_->fd(), POLLIN, 0},
                     {options_.input, POLLIN, 0}};
    int ready = poll(fds, 4, decoder_.Pending() ? kEscapeWaitMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      result = util::fail("failed to wait for input: " + fileio::ErrnoText(errno));
      break;
    }
    if (ready == 0) {
      for (auto& key : decoder_.Flush()) queue_.push_back(std::move(key));
      continue;
    }
    if (stop_->signal() != 0) {
      endingSignal_ = stop_->signal();
      break;
    }
    if ((fds[1].revents & POLLIN) && resize_.Take()) checkSize();
    if (fds[2].revents & POLLIN) {
      for (auto& msg : mailbox_->take()) queue_.push_back(std::move(msg));
    }
    if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(options_.input, buf, sizeof buf);
      if (n > 0) {
        for (auto& key : decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) queue_.push_back(std::move(key));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        result = util::fail(n == 0 ? std::string("the terminal closed its input")
                                   : "failed to read the terminal: " + fileio::ErrnoText(errno));
        break;
      }
    }
  }
  releaseTerminal();
  return result;
}

}  // namespace

util::Status RunProgram(App app, const ProgramOptions& options) {
  int ending = 0;
  util::Status result;
  try {
    Loop loop(std::move(app), options);
    result = loop.run();
    ending = loop.endingSignal();
  } catch (const std::exception& e) {
    result = util::fail(std::string("terminal UI failed: ") + e.what());
  }
  if (ending) {
    // The terminal is ours again: end the way the signal asked.
    term::EndWithSignal(ending);
  }
  return result;
}

}  // namespace tui
