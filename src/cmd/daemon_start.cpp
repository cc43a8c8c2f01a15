#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "fileio/errors.h"

#include "cmd/daemon.h"
#include "config/context_override.h"
#include "daemon/control.h"

extern char** environ;

namespace cmd {

namespace {

constexpr auto kHealthTimeout = std::chrono::seconds(2);

util::Result<std::string> executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return util::fail(fmt::format("readlink /proc/self/exe: {}", fileio::ErrnoText(errno)));
  return std::string(buf, static_cast<std::size_t>(n));
}

// Starts the daemon detached: a session of its own, no terminal, standard
// streams on the null device, this process's environment and folder.
util::Result<pid_t> startDetached(const std::string& executable, const std::vector<std::string>& args) {
  std::vector<std::string> argvStrings{executable};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::fail(fmt::format("fork/exec {}: {}", executable, fileio::ErrnoText(rc)));
  return pid;
}

}  // namespace

bool isHealthy() {
  auto reply = qvdaemon::ControlRequest("GET", "/health", kHealthTimeout);
  return reply && reply->status == 200;
}

util::Status runDaemonStart(cli::Command& command, const cli::Args&) {
  if (isHealthy()) {
    command.out() << "Daemon is already running.\n";
    return {};
  }
  auto executable = executablePath();
  if (!executable) return util::wrap("cannot find executable", executable.error());
  // The context this command was told to use is the daemon's too.
  std::vector<std::string> args{"run-as-daemon", "run"};
  if (config::IsExplicitContext()) {
    args.push_back("--context");
    args.push_back(config::ContextOverride());
  }
  auto pid = startDetached(*executable, args);
  if (!pid) return util::wrap("failed to start daemon", pid.error());
  command.out() << fmt::format("Daemon started (pid={})\n", *pid);
  return {};
}

}  // namespace cmd
