/*
 * Starts the program as a child that leads its own process group. Standard input is /dev/null, and
 * output and error go to pipes that a reader thread copies into out_ and err_ under mu_. The
 * reader notifies changed_ after each chunk and once both pipes have closed, which is what waitFor
 * blocks on. wait() notices the exit, kills the group, reaps the child, joins the reader and fills
 * result_; the destructor does this at once when no one has waited.
 */
#include "support/background_qv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#ifndef QV_BINARY
#error "QV_BINARY must name the built qv executable"
#endif

namespace testing_support {

BackgroundQv::BackgroundQv(const std::vector<std::string>& args, const RunOptions& options) {
  const TempHome* home = options.home;
  if (!home) {
    ownHome_ = std::make_unique<TempHome>();
    home = ownHome_.get();
  }
  std::string binary = options.binary.empty() ? std::string(QV_BINARY) : options.binary;
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = cleanEnvironment(home->path().string(), options.env);
  std::vector<char*> argv, envp;
  // The char* arrays point into argvStrings and envStrings, which must stay unchanged until
  // posix_spawn runs; each array ends with the null pointer exec expects.
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 actions give it
  // descriptors 1 and 2 without that flag. On any failure here pid_ stays -1, so started() is
  // false.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An empty mask and default handling of every signal keep the child from inheriting signals that
  // the test runner blocked or ignored.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 makes the child lead a new group whose ID is its pid, so kill(-pid_) also reaches the
  // processes it starts.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (::posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ <= 0) {
    ::close(out[0]);
    ::close(err[0]);
    return;
  }
  reader_ = std::thread([this, o = out[0], e = err[0]] { pump(o, e); });
}

BackgroundQv::~BackgroundQv() {
  // A zero timeout checks once for an exit and then kills the group straight away.
  if (pid_ > 0 && !reaped_) wait(std::chrono::milliseconds(0));
  if (reader_.joinable()) reader_.join();
}

void BackgroundQv::pump(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte read means end of file; a read error closes that pipe the same way and lowers
      // the count of open pipes.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      {
        std::lock_guard lock(mu_);
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    }
  }
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::string BackgroundQv::out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string BackgroundQv::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool BackgroundQv::waitFor(std::string BackgroundQv::*stream, std::string_view text,
                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Stopping on closed_ returns a waiter once output can no longer grow; the second find tells
  // found text apart from ended output.
  return changed_.wait_for(lock, timeout, [&] { return (this->*stream).find(text) != std::string::npos || closed_; }) &&
         (this->*stream).find(text) != std::string::npos;
}

bool BackgroundQv::waitForOut(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(&BackgroundQv::out_, text, timeout);
}

bool BackgroundQv::waitForErr(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(&BackgroundQv::err_, text, timeout);
}

bool BackgroundQv::ended() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void BackgroundQv::signal(int sig) const {
  // Only before reaping, because after that the ID may belong to another process.
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

RunResult BackgroundQv::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return result_;
  if (!reaped_) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Noticed without reaping, so the group can be killed while its ID is
    // still ours: whatever the run left in its group goes with it.
    for (;;) {
      // Zeroed so that si_pid stays 0 while WNOHANG finds no exit, which keeps the loop polling
      // every 5 ms until the deadline.
      siginfo_t info{};
      int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || info.si_pid == pid_) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        result_.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }
  // A second call skips reaping and returns the stored status together with the output collected
  // by the joined reader.
  if (reader_.joinable()) reader_.join();
  result_.out = out();
  result_.err = err();
  return result_;
}

}  // namespace testing_support
