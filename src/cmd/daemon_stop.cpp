#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "cmd/daemon.h"
#include "daemon/control.h"
#include "daemon/pidfile.h"

namespace cmd {

namespace {

// A daemon that answers at all answers at once; one that does not within
// this long is treated as gone.
constexpr auto kShutdownReplyTimeout = std::chrono::seconds(5);

}  // namespace

util::Status runDaemonStop(cli::Command& command, const cli::Args&) {
  if (qvdaemon::ControlRequest("POST", "/shutdown", kShutdownReplyTimeout)) {
    command.out() << "Daemon shutdown initiated.\n";
    return {};
  }
  // Only the process holding the PID file is the daemon; the ID a stale
  // file names may belong to anyone by now.
  auto daemon = qvdaemon::FindDaemon();
  if (!daemon) {
    auto pid = qvdaemon::ReadPIDFile();
    if (!pid) return util::fail("daemon is not running (health server unreachable, no PID file)");
    if (::kill(*pid, 0) != 0 && errno == ESRCH) {
      return util::fail(fmt::format("daemon is not running (cannot find process {})", *pid));
    }
    return util::fail(fmt::format("daemon is not running (the PID file is stale: pid={} is not the daemon)", *pid));
  }
  const int pid = daemon->pid;
  if (auto sent = qvdaemon::SignalDaemon(*daemon, SIGTERM); !sent) {
    return util::fail(fmt::format("failed to signal daemon (pid={}): {}", pid, sent.error().message));
  }
  // The daemon marks itself stopping as the signal arrives; once this
  // command has ended, a `start` must find it so, and wait for its end.
  qvdaemon::WaitForDaemonStopping(*daemon, std::chrono::steady_clock::now() + kShutdownReplyTimeout);
  command.out() << fmt::format("Sent SIGTERM to daemon (pid={})\n", pid);
  return {};
}

}  // namespace cmd
