#include "sys/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fmt/format.h>

#include "fileio/errors.h"

extern char** environ;

namespace sys {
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

// What the child writes to the report pipe when it cannot run the program.
struct ChildError {
  SpawnFailure::Step step = SpawnFailure::Step::Start;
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

SpawnFailure startFailure(const SpawnSpec& spec, int err) {
  return {SpawnFailure::Step::Start, err,
          util::Error{fmt::format("failed to start {}: {}", spec.argv[0], fileio::ErrnoText(err))}};
}

std::expected<pid_t, SpawnFailure> spawnChild(const SpawnSpec& spec) {
  if (spec.argv.empty()) return std::unexpected(SpawnFailure{SpawnFailure::Step::Start, 0, util::Error{"nothing to run"}});
  // Everything the child needs is prepared before fork: after it, the child
  // makes only async-signal-safe calls.
  std::vector<std::string> paths = candidates(spec.argv[0]);
  std::vector<char*> argv;
  for (const auto& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  if (spec.env) {
    for (const auto& entry : *spec.env) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
  }
  char** envp = spec.env ? env.data() : environ;
  sigset_t ignored;
  sigemptyset(&ignored);
  for (int sig : spec.ignored) sigaddset(&ignored, sig);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0) maxFd = 1024;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(startFailure(spec, errno));

  // Signals stay blocked across fork so that none of our handlers runs in
  // the child before it has set every disposition back to the default.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      action.sa_handler = sigismember(&ignored, sig) == 1 ? SIG_IGN : SIG_DFL;
      sigaction(sig, &action, nullptr);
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
      failure = {SpawnFailure::Step::Chdir, errno};
    } else {
      failure = {SpawnFailure::Step::Exec, ENOENT};
      for (const auto& path : paths) {
        execve(path.c_str(), argv.data(), envp);
        // A later directory may still hold a program of that name; a
        // permission problem is kept to be reported if none does.
        if (errno != ENOENT && errno != ENOTDIR) failure.error = errno;
      }
    }
    // Nothing to do if this fails: the parent then sees the pipe close
    // without a report and the exit status 127 tells the rest.
    [[maybe_unused]] ssize_t n = write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return std::unexpected(startFailure(spec, forkError));
  }

  ChildError failure{};
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failure.step == SpawnFailure::Step::Chdir) {
      return std::unexpected(SpawnFailure{failure.step, failure.error, fileio::SysError("chdir", spec.dir, failure.error)});
    }
    return std::unexpected(SpawnFailure{failure.step, failure.error, fileio::SysError("exec", spec.argv[0], failure.error)});
  }
  return pid;
}

}  // namespace

std::expected<pid_t, SpawnFailure> Spawn(const SpawnSpec& spec) {
  if (spec.terminal) {
    return std::unexpected(SpawnFailure{SpawnFailure::Step::Start, EINVAL, util::Error{"a terminal needs sys::Start"}});
  }
  return spawnChild(spec);
}

std::expected<Child, SpawnFailure> Start(const SpawnSpec& spec) {
  if (!spec.terminal) {
    auto pid = spawnChild(spec);
    if (!pid) return std::unexpected(pid.error());
    return Child{*pid, -1};
  }
  winsize size{};
  size.ws_row = spec.terminal->rows;
  size.ws_col = spec.terminal->columns;
  bool sized = size.ws_row != 0 || size.ws_col != 0;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, sized ? &size : nullptr) != 0) {
    int err = errno;
    return std::unexpected(
        SpawnFailure{SpawnFailure::Step::Start, err, util::Error{fmt::format("openpty: {}", fileio::ErrnoText(err))}});
  }
  // Other children may be started meanwhile from other threads: neither end
  // may leak into them. A non-blocking master lets a reader never block
  // while it holds a lock.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  SpawnSpec onTerminal = spec;
  onTerminal.in = onTerminal.out = onTerminal.err = slave;
  onTerminal.newSession = true;
  onTerminal.terminal.reset();
  auto pid = spawnChild(onTerminal);
  close(slave);
  if (!pid) {
    close(master);
    return std::unexpected(pid.error());
  }
  return Child{*pid, master};
}

}  // namespace sys
