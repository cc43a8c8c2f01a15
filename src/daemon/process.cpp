#include "daemon/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "fileio/errors.h"

extern char** environ;

namespace qvdaemon {
namespace {

// The shell's path: SHELL as given when it names a path, else looked up on
// PATH like a shell would; /bin/sh when SHELL is unset or empty.
std::string shellPath() {
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) return "/bin/sh";
  std::string name = shell;
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

struct CStrings {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit CStrings(std::vector<std::string> strings) : storage(std::move(strings)) {
    for (auto& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void failChild(int reportFd, int stage) {
  int report[2] = {stage, errno};
  [[maybe_unused]] ssize_t n = ::write(reportFd, report, sizeof report);
  ::_exit(127);
}

void closeDescriptorsFrom(int first, int keep) {
  // close_range where the kernel has it; otherwise one by one.
  if (keep > first) {
    if (::syscall(SYS_close_range, first, keep - 1, 0) != 0) {
      for (int fd = first; fd < keep; ++fd) ::close(fd);
    }
  }
  if (::syscall(SYS_close_range, keep + 1, ~0U, 0) != 0) {
    long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = keep + 1; fd < max; ++fd) ::close(fd);
  }
}

// The session of process `pid` from /proc/<pid>/stat, or -1 when the
// process is gone or a zombie: "pid (comm) state ppid pgrp session ...",
// where comm may hold spaces and parentheses.
pid_t sessionOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');
  if (!close) return -1;
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  if (std::sscanf(close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return -1;
  if (state == 'Z' || state == 'X') return -1;
  return session;
}

}  // namespace

void signalSession(pid_t sid, int sig) {
  std::vector<pid_t> signalled;
  // Bounded: a session that forks faster than it is killed still ends.
  for (int round = 0; round < 16; ++round) {
    bool found = false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != 0 || pid <= 1) continue;
      if (sessionOf(static_cast<pid_t>(pid)) != sid) continue;
      if (std::find(signalled.begin(), signalled.end(), pid) != signalled.end()) continue;
      ::kill(static_cast<pid_t>(pid), sig);
      signalled.push_back(static_cast<pid_t>(pid));
      found = true;
    }
    ::closedir(proc);
    if (!found) return;
  }
}

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::unordered_map<std::string, std::size_t> index;
  auto add = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (auto it = index.find(name); it != index.end()) {
      out[it->second] = entry;
    } else {
      index.emplace(name, out.size());
      out.push_back(entry);
    }
  };
  for (const auto& entry : base) add(entry);
  for (const auto& entry : extra) add(entry);
  return out;
}

util::Result<SpawnedProcess> spawnProcess(const std::string& cwd, const std::vector<std::string>& extraEnv,
                                          const std::string& command) {
  std::string shell = shellPath();
  std::vector<std::string> args{shell, "-l"};
  if (!command.empty()) {
    args.push_back("-c");
    args.push_back(command);
  }
  std::vector<std::string> base;
  for (char** e = environ; e && *e; ++e) base.emplace_back(*e);
  CStrings argv(std::move(args));
  CStrings envp(mergeEnvironment(base, extraEnv));

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return util::fail(fmt::format("pipe: {}", fileio::ErrnoText(errno)));

  struct winsize size {};
  size.ws_row = kAgentRows;
  size.ws_col = kAgentColumns;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return util::fail(fmt::format("forkpty: {}", fileio::ErrnoText(err)));
  }
  if (pid == 0) {
    ::close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
      if (s == SIGKILL || s == SIGSTOP) continue;
      action.sa_handler = s == SIGUSR1 ? SIG_IGN : SIG_DFL;
      ::sigaction(s, &action, nullptr);
    }
    closeDescriptorsFrom(3, report[1]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) failChild(report[1], 1);
    ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
    failChild(report[1], 2);
  }

  ::close(report[1]);
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == sizeof failure) {
    ::close(master);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failure[0] == 1) return util::fail(fmt::format("chdir {}: {}", cwd, fileio::ErrnoText(failure[1])));
    return util::fail(fmt::format("fork/exec {}: {}", shell, fileio::ErrnoText(failure[1])));
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return SpawnedProcess{pid, master};
}

}  // namespace qvdaemon
