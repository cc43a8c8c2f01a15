#include "daemon/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "fileio/errors.h"
#include "sys/spawn.h"

extern char** environ;

namespace qvdaemon {
namespace {

// SHELL, looked up on PATH when it is a bare name; /bin/sh when SHELL is
// unset or empty.
std::string shellName() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/sh";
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
  std::string shell = shellName();
  std::vector<std::string> args{shell, "-l"};
  if (!command.empty()) {
    args.push_back("-c");
    args.push_back(command);
  }
  std::vector<std::string> base;
  for (char** e = environ; e && *e; ++e) base.emplace_back(*e);

  sys::SpawnSpec spec{.argv = std::move(args),
                      .dir = cwd,
                      .env = mergeEnvironment(base, extraEnv),
                      .ignored = {SIGUSR1},
                      .terminal = sys::TerminalSize{kAgentRows, kAgentColumns}};
  auto child = sys::Start(spec);
  if (!child) {
    const sys::SpawnFailure& failure = child.error();
    if (failure.step == sys::SpawnFailure::Step::Chdir) {
      return util::fail(fmt::format("chdir {}: {}", cwd, fileio::ErrnoText(failure.err)));
    }
    if (failure.step == sys::SpawnFailure::Step::Exec) {
      return util::fail(fmt::format("fork/exec {}: {}", shell, fileio::ErrnoText(failure.err)));
    }
    // No terminal ("openpty: ..."), or no pipe or process for the shell.
    return std::unexpected(failure.error);
  }
  return SpawnedProcess{child->pid, child->terminal};
}

}  // namespace qvdaemon
