#include "tui/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "fileio/errors.h"

namespace tui {

namespace {

util::Status describe(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return util::fail(fmt::format("exit status {}", WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    return util::fail(fmt::format("signal: {}", name ? name : std::to_string(WTERMSIG(status))));
  }
  return util::fail("exit status unknown");
}

// Whether the child has ended (it stays unreaped); waits at most `timeoutMs`
// (-1: without limit) or until `wake` is readable.
enum class Ended { Yes, No, Woken };
Ended waitEnded(pid_t pid, int wake, int timeoutMs) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // A kernel without process descriptors: look every few milliseconds.
    const int step = 20;
    for (int waited = 0;; waited += step) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return Ended::Yes;
      pollfd fd{wake, POLLIN, 0};
      if (wake >= 0 && poll(&fd, 1, 0) > 0) return Ended::Woken;
      if (timeoutMs >= 0 && waited >= timeoutMs) return Ended::No;
      poll(nullptr, 0, step);
    }
  }
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
  int ready;
  while ((ready = poll(fds, wake >= 0 ? 2 : 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  close(pidfd);
  if (ready > 0 && fds[0].revents) return Ended::Yes;
  if (ready > 0) return Ended::Woken;
  return Ended::No;
}

}  // namespace

util::Status Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return util::fail("wait: " + fileio::ErrnoText(errno));
  }
  return describe(status);
}

std::optional<util::Status> WaitUnlessWoken(pid_t pid, int wake) {
  if (waitEnded(pid, wake, -1) == Ended::Woken) return std::nullopt;
  return Wait(pid);
}

util::Status End(pid_t pid, int signal, std::chrono::milliseconds grace) {
  // A child leading its own group may have started others (the shell that
  // runs an editor); they all go. A child in our group goes alone.
  const bool group = getpgid(pid) == pid;
  auto send = [&](int sig) { group ? killpg(pid, sig) : kill(pid, sig); };
  const auto deadline = std::chrono::steady_clock::now() + grace;
  send(signal);
  if (waitEnded(pid, -1, static_cast<int>(grace.count())) != Ended::Yes) send(SIGKILL);
  util::Status status = Wait(pid);
  // What the child started has the rest of the time to follow it.
  if (group) {
    while (killpg(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 20);
    killpg(pid, SIGKILL);
  }
  return status;
}

void ReclaimTerminal(int fd) {
  pid_t ours = getpgrp();
  pid_t now = tcgetpgrp(fd);
  if (now < 0 || now == ours) return;
  // We are in the background until this call: SIGTTOU, blocked here, would
  // otherwise stop us.
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(fd, ours);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace tui
