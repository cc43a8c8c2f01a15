#include "tui/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "fileio/errors.h"

extern char** environ;

namespace tui {

namespace {

// The places to try for argv[0], in PATH order.
std::vector<std::string> candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon - start);
    out.push_back((dir.empty() ? "." : dir) + "/" + name);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

enum : int { kStageChdir = 1, kStageExec = 2 };

struct ChildError {
  int stage = 0;
  int error = 0;
};

// Closes every descriptor from `from` up, but `keep`.
void closeFrom(int from, int keep, long maxFd) {
  if (keep >= from) {
    if (keep > from && close_range(static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0) != 0) {
      for (int fd = from; fd < keep; ++fd) close(fd);
    }
    from = keep + 1;
  }
  if (close_range(static_cast<unsigned>(from), ~0U, 0) != 0) {
    for (long fd = from; fd < maxFd; ++fd) close(static_cast<int>(fd));
  }
}

}  // namespace

util::Result<pid_t> Spawn(const SpawnSpec& spec) {
  if (spec.argv.empty()) return util::fail("nothing to run");
  // Everything the child needs is prepared before fork: after it, the child
  // makes only async-signal-safe calls.
  std::vector<std::string> paths = candidates(spec.argv[0]);
  std::vector<char*> argv;
  for (const auto& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0) maxFd = 1024;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return util::fail(fmt::format("failed to start {}: {}", spec.argv[0], fileio::ErrnoText(errno)));

  // Signals stay blocked across fork so that none of our handlers runs in
  // the child before it has set every disposition back to the default.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    // Taking the terminal happens while every signal is still blocked: a
    // process outside the foreground that changes it would otherwise be
    // stopped by SIGTTOU. A terminal that will not change hands keeps the
    // child in our group, where it can still read it.
    if (spec.foreground) {
      pid_t ours = getpgrp();
      if (tcgetpgrp(spec.in) == ours && setpgid(0, 0) == 0 && tcsetpgrp(spec.in, getpid()) != 0) setpgid(0, ours);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    ChildError failure{};
    if (spec.newSession) {
      setsid();
      ioctl(spec.in, TIOCSCTTY, 0);
    }
    // dup2 of a descriptor onto itself keeps its close-on-exec flag, so a
    // descriptor already in place is duplicated through a spare one.
    int fds[3] = {spec.in, spec.out, spec.err};
    for (int i = 0; i < 3; ++i) {
      if (fds[i] == i) {
        int flags = fcntl(i, F_GETFD);
        if (flags >= 0) fcntl(i, F_SETFD, flags & ~FD_CLOEXEC);
        continue;
      }
      int spare = fcntl(fds[i], F_DUPFD, 10);
      if (spare >= 0) fds[i] = spare;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i] != i) dup2(fds[i], i);
    }
    closeFrom(3, report[1], maxFd);
    if (!spec.dir.empty() && chdir(spec.dir.c_str()) != 0) {
      failure = {kStageChdir, errno};
    } else {
      failure = {kStageExec, ENOENT};
      for (const auto& path : paths) {
        execve(path.c_str(), argv.data(), environ);
        // A later directory may still hold a program of that name; a
        // permission problem is kept to be reported if none does.
        if (errno != ENOENT && errno != ENOTDIR) failure.error = errno;
      }
    }
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return util::fail(fmt::format("failed to start {}: {}", spec.argv[0], fileio::ErrnoText(forkError)));
  }

  ChildError failure{};
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.stage == kStageChdir) return std::unexpected(fileio::SysError("chdir", spec.dir, failure.error));
    return std::unexpected(fileio::SysError("exec", spec.argv[0], failure.error));
  }
  return pid;
}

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
