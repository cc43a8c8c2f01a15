#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fileio/errors.h"

#include "cmd/client_factory.h"
#include "cmd/daemon.h"
#include "daemon/control.h"
#include "daemon/pidfile.h"

extern char** environ;

namespace cmd {

namespace {

constexpr auto kHealthTimeout = std::chrono::seconds(2);
// How long `start` waits for the daemon to serve or fail: its registration
// is one request to the service.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr int kChildChannelFd = 3;
// Looks at the PID file's holder and launches, at most this many times: a
// daemon that stops, or a launch lost to another start's, takes a round.
constexpr int kStartRounds = 3;
// An error longer than this is cut: it is one line for the user.
constexpr std::size_t kMaxChannelText = 16384;

util::Result<std::string> executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return util::fail(fmt::format("readlink /proc/self/exe: {}", fileio::ErrnoText(errno)));
  return std::string(buf, static_cast<std::size_t>(n));
}

// Starts the daemon detached: a session of its own, no terminal, standard
// streams on the null device, this process's environment and folder, and
// `channel` as its descriptor 3, named in its environment.
util::Result<pid_t> startDetached(const std::string& executable, const std::vector<std::string>& args, int channel) {
  std::vector<std::string> argvStrings{executable};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string prefix = std::string(kStartChannelVariable) + "=";
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) {
    if (!std::string_view(*e).starts_with(prefix)) envStrings.emplace_back(*e);
  }
  envStrings.push_back(prefix + std::to_string(kChildChannelFd));
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Moved off the child's number first: a descriptor duplicated onto itself
  // would keep its close-on-exec flag.
  int moved = -1;
  if (channel == kChildChannelFd) {
    moved = ::fcntl(channel, F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    if (moved < 0) return util::fail(fmt::format("fcntl: {}", fileio::ErrnoText(errno)));
    channel = moved;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closeMoved{moved};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, channel, kChildChannelFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::fail(fmt::format("fork/exec {}: {}", executable, fileio::ErrnoText(rc)));
  return pid;
}

// How a child that ended without a word ended.
std::string endText(int status) {
  if (WIFEXITED(status)) return fmt::format("daemon exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("daemon ended by signal {}", WTERMSIG(status));
  return "daemon ended";
}

// What the daemon says on its channel: "R" once it serves, "E" and its error
// when it gives up, nothing when it dies. True: it serves; false: it lives
// but is still registering after the wait; otherwise the error of a daemon
// that ended.
util::Result<bool> awaitDaemon(int channel, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  std::string said;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{channel, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(channel, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      said.append(buf, static_cast<std::size_t>(n));
      if (said.starts_with("R")) return true;
      if (said.size() > kMaxChannelText) break;
      continue;
    }
    break;  // the daemon has closed its end: it is ending
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (said.starts_with("E") && said.size() > 1) return util::fail(said.substr(1, kMaxChannelText));
  return util::fail(endText(status));
}

struct Launched {
  pid_t pid = -1;
  // False when it lives but is still registering after the wait.
  bool serving = false;
};

// Launches a daemon and waits for it to serve.
util::Result<Launched> launch(cli::Command& command) {
  auto executable = executablePath();
  if (!executable) return util::wrap("cannot find executable", executable.error());
  // The context this command was told to use is the daemon's too.
  std::vector<std::string> args{"run-as-daemon", "run"};
  if (const config::Selection& selection = selectionOf(command); selection.explicitContext()) {
    args.push_back("--context");
    args.push_back(selection.context);
  }
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    return util::fail(fmt::format("failed to start daemon: socketpair: {}", fileio::ErrnoText(errno)));
  }
  auto pid = startDetached(*executable, args, channel[1]);
  ::close(channel[1]);
  if (!pid) {
    ::close(channel[0]);
    return util::wrap("failed to start daemon", pid.error());
  }
  auto serving = awaitDaemon(channel[0], *pid);
  ::close(channel[0]);
  if (!serving) return std::unexpected(serving.error());
  return Launched{*pid, *serving};
}

}  // namespace

bool isHealthy() {
  auto reply = qvdaemon::ControlRequest("GET", "/health", kHealthTimeout);
  return reply && reply->status == 200;
}

util::Status runDaemonStart(cli::Command& command, const cli::Args&) {
  // The daemon holding the PID file decides: one that stops is waited for,
  // one that starts or runs is left to it. A launch that lost to a daemon
  // another start launched meanwhile comes back here to report that one.
  for (int round = 1;; ++round) {
    const bool lastRound = round == kStartRounds;
    if (auto daemon = qvdaemon::FindDaemon()) {
      if (daemon->stopping) {
        if (lastRound ||
            !qvdaemon::WaitForDaemonEnd(*daemon, std::chrono::steady_clock::now() + qvdaemon::kStopLimit)) {
          return util::fail(fmt::format("failed to start daemon: daemon (pid={}) is still stopping", daemon->pid));
        }
        continue;
      }
      if (isHealthy()) {
        command.out() << "Daemon is already running.\n";
      } else {
        command.out() << fmt::format("Daemon is starting (pid={}).\n", daemon->pid);
      }
      return {};
    }
    if (isHealthy()) {
      command.out() << "Daemon is already running.\n";
      return {};
    }
    auto launched = launch(command);
    if (!launched) {
      if (!lastRound && qvdaemon::FindDaemon()) continue;
      return std::unexpected(launched.error());
    }
    if (launched->serving) {
      command.out() << fmt::format("Daemon started (pid={})\n", launched->pid);
    } else {
      // It lives and holds the PID file; `status` and `stop` find it
      // through that until it serves.
      command.out() << fmt::format("Daemon is still registering (pid={}).\n", launched->pid);
    }
    return {};
  }
}

}  // namespace cmd
