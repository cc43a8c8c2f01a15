#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "cmd/client_factory.h"
#include "cmd/daemon.h"
#include "text/terminal_safe.h"
#include "config/config.h"
#include "fileio/atomic_write.h"
#include "daemon/blacklist.h"
#include "daemon/control.h"
#include "daemon/daemon.h"
#include "daemon/log.h"
#include "daemon/pidfile.h"
#include "daemon/tasks.h"
#include "term/signals.h"

namespace cmd {
namespace {

// The daemon's end of the channel `start` waits on; absent when the daemon
// was not launched by `start`.
class StartChannel {
 public:
  StartChannel() {
    const char* named = std::getenv(kStartChannelVariable);
    if (named == nullptr) return;
    std::string number = named;
    // Nothing the daemon starts is to see it.
    ::unsetenv(kStartChannelVariable);
    char* end = nullptr;
    long fd = std::strtol(number.c_str(), &end, 10);
    struct stat st {};
    if (end == number.c_str() || *end != 0 || fd < 3 || fd > INT_MAX || ::fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISSOCK(st.st_mode)) {
      return;
    }
    fd_ = static_cast<int>(fd);
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  }
  ~StartChannel() { close(); }
  StartChannel(const StartChannel&) = delete;
  StartChannel& operator=(const StartChannel&) = delete;

  void serving() { say("R"); }
  void failed(const std::string& message) { say("E" + message); }

 private:
  void say(std::string_view text) {
    if (fd_ < 0) return;
    // `start` may have stopped waiting; that is no failure of the daemon's.
    (void)fileio::WriteAll(fd_, text);
    close();
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// A stop asked for while the service has not yet answered the registration
// waits for that answer no longer than the stop's budget: the daemon then
// unregisters, or gives the registration up, and ends within the time a
// `start` that follows waits for it.
class RegistrationWatch {
 public:
  RegistrationWatch(const term::StopOnSignal& signals, std::shared_ptr<api::RequestDeadline> deadline) {
    if (::pipe2(done_, O_CLOEXEC) != 0) {
      done_[0] = done_[1] = -1;
      return;
    }
    // Without a thread of its own the registration takes as long as the
    // service makes it.
    if (auto started = qvdaemon::StartThread([this, &signals, deadline] { watch(signals, *deadline); })) {
      thread_ = std::move(*started);
    }
  }
  ~RegistrationWatch() {
    if (done_[1] >= 0) {
      char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(done_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : done_) {
      if (fd >= 0) ::close(fd);
    }
  }
  RegistrationWatch(const RegistrationWatch&) = delete;
  RegistrationWatch& operator=(const RegistrationWatch&) = delete;

 private:
  // Whether the registration ended within `ms` (-1: however long it takes).
  bool ended(int ms, int signalFd) {
    pollfd fds[2] = {{done_[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
    int ready;
    while ((ready = ::poll(fds, signalFd >= 0 ? 2 : 1, ms)) < 0 && errno == EINTR) {
    }
    return ready > 0 && fds[0].revents != 0;
  }
  void watch(const term::StopOnSignal& signals, api::RequestDeadline& deadline) {
    // Without the signals' pipe, their flag is looked at now and then.
    while (signals.signal() == 0) {
      if (ended(signals.fd() >= 0 ? -1 : 200, signals.fd())) return;
    }
    const auto giveUpAt = std::chrono::steady_clock::now() + qvdaemon::kStopBudget;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (ended(static_cast<int>(left.count()), -1)) return;
    }
    deadline.Close();
  }

  int done_[2] = {-1, -1};
  std::thread thread_;
};

util::Status runDaemon(cli::Command& command, const std::function<void()>& serving) {
  const config::Selection& selection = selectionOf(command);
  auto client = clientFor(selection);
  if (!client) return std::unexpected(client.error());
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config", cfg.error());

  char host[HOST_NAME_MAX + 1] = {0};
  std::string hostname = ::gethostname(host, sizeof host - 1) == 0 ? host : "";

  std::ostream& out = command.out();
  out << "qv daemon starting\n";
  out << fmt::format("  server:   {}\n", cfg->GetAPIURL(selection));
  out << fmt::format("  context:  {}\n", cfg->current_context);
  out << fmt::format("  auth:     {}\n", cfg->IsUsingAPIKey(selection) ? "api-key" : "token");
  out << fmt::format("  machine:  {}\n\n", hostname);
  out.flush();

  // First of all the PID file, which only one daemon holds: of daemons
  // started together one goes on and the others end here, before they bind
  // the port or register; one started while another stops waits for it to
  // end. Held until the run ends, however it ends.
  std::unique_ptr<qvdaemon::PIDFile> pidFile;
  if (auto held = qvdaemon::PIDFile::Acquire(); held) {
    pidFile = std::move(*held);
  } else if (held.error().heldBy) {
    return std::unexpected(held.error().error);
  } else {
    command.err() << fmt::format("Warning: failed to write PID file: {}\n", held.error().error.message);
  }

  // Before registering: a daemon that cannot listen leaves no registration
  // behind.
  auto control = qvdaemon::HealthServer::Bind();
  if (!control) return std::unexpected(control.error());

  // The daemon holds the port from here. However long the service takes to
  // register it, `status` and `stop` find it through the PID file. A stop
  // marks it stopping the moment the signal comes, so that a `start` that
  // follows waits for it to end, and is carried out once the registration
  // is through or given up.
  term::StopOnSignal signals;
  if (pidFile) signals.MarkOnStop(qvdaemon::PIDFile::MarkStoppingFromSignal, nullptr);
  if (signals.signal() != 0) {
    qvdaemon::LogStopSignal(signals.signal());
    return {};
  }

  auto registerBy = std::make_shared<api::RequestDeadline>();
  util::Result<api::DaemonInfo> registered;
  {
    RegistrationWatch watch(signals, registerBy);
    registered = client->WithDeadline(registerBy).RegisterDaemon(hostname, std::vector<std::string>{"exec", "workspace"});
  }
  if (!registered && signals.signal() != 0) {
    qvdaemon::LogStopSignal(signals.signal());
    qvdaemon::LogErr(fmt::format(
        "[daemon] Registration given up: {}; the service may list this machine's daemon until it drops it",
        registered.error().message));
    return {};
  }
  if (!registered) return util::wrap("failed to register daemon", registered.error());
  out << text::DisplayText(fmt::format("Registered as daemon {}\n\n", registered->id), outputOf(command).terminal);

  workspace::Blacklist blacklist = workspace::LoadBlacklist();
  out << fmt::format("  blacklist: {} blocked tools, {} allowed tools\n\n", blacklist.BlockedTools.size(),
                     blacklist.AllowedTools.size());
  out.flush();

  std::string baseURL = client->BaseURL();
  auto daemon = qvdaemon::Daemon::New(*client, registered->id, hostname, std::move(blacklist), std::move(*control),
                                     std::move(pidFile));
  if (!daemon) return util::wrap("failed to create daemon", daemon.error());
  // The event stream authenticates with the context's own credential, not
  // with a session token the client may have taken from the environment.
  return (*daemon)->Run(baseURL, cfg->GetAuthToken(selection), signals, serving);
}

}  // namespace

util::Status runDaemonRun(cli::Command& command, const cli::Args&) {
  StartChannel channel;
  bool served = false;
  auto status = runDaemon(command, [&] {
    served = true;
    channel.serving();
  });
  if (!status) {
    channel.failed(status.error().message);
  } else if (!served) {
    channel.failed("the daemon was stopped before it served");
  }
  return status;
}

}  // namespace cmd
