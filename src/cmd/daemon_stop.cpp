#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "cmd/daemon.h"
#include "daemon/control.h"
#include "fileio/errors.h"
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
  auto pid = qvdaemon::ReadPIDFile();
  if (!pid) return util::fail("daemon is not running (health server unreachable, no PID file)");
  // A recorded ID that now names another program's process is not ours to
  // signal.
  if (!qvdaemon::IsThisProgram(*pid)) return util::fail(fmt::format("daemon is not running (cannot find process {})", *pid));
  if (::kill(*pid, SIGTERM) != 0) {
    return util::fail(fmt::format("failed to signal daemon (pid={}): {}", *pid, fileio::ErrnoText(errno)));
  }
  command.out() << fmt::format("Sent SIGTERM to daemon (pid={})\n", *pid);
  return {};
}

}  // namespace cmd
