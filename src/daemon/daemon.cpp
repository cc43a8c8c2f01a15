#include "daemon/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "daemon/log.h"
#include "daemon/pidfile.h"
#include "term/signals.h"

namespace qvdaemon {
namespace {

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGHUP:
      return "hangup";
    case SIGQUIT:
      return "quit";
  }
  return "signal";
}

}  // namespace

Daemon::Daemon(api::Client client, std::string daemonID, std::string hostname, PendingManager pending,
               TokenFileManager tokens)
    : client_(std::move(client)),
      daemonID_(std::move(daemonID)),
      hostname_(std::move(hostname)),
      pending_(std::move(pending)),
      tokens_(std::move(tokens)),
      ctx_(Context::Background()),
      startedAt_(std::chrono::steady_clock::now()) {}

util::Result<std::unique_ptr<Daemon>> Daemon::New(api::Client client, std::string daemonID, std::string hostname,
                                                  workspace::Blacklist blacklist,
                                                  std::unique_ptr<HealthServer> control, AgentTiming timing) {
  auto pending = PendingManager::New();
  if (!pending) return util::wrap("pending manager", pending.error());
  auto tokens = TokenFileManager::New();
  if (!tokens) return util::wrap("token file manager", tokens.error());
  std::unique_ptr<Daemon> daemon(new Daemon(std::move(client), std::move(daemonID), std::move(hostname),
                                            std::move(*pending), std::move(*tokens)));
  daemon->agents_ =
      std::make_unique<AgentManager>(daemon->client_, std::move(blacklist), daemon->pending_, daemon->tokens_, timing);
  daemon->health_ = std::move(control);
  return daemon;
}

Daemon::~Daemon() {
  ctx_.Cancel();
  tasks_.Wait();
  if (health_) health_->Shutdown();
}

util::Status Daemon::Run(const std::string& baseURL, const std::string& token) {
  health_->Start(daemonID_, *agents_, ctx_, startedAt_);
  LogOut(fmt::format("[daemon] Health server listening on {}:{}", kControlHost, health_->port()));
  if (auto written = WritePIDFile(); !written) {
    LogErr(fmt::format("Warning: failed to write PID file: {}", written.error().message));
  }

  // The trap stays until Run returns: a second signal during shutdown changes
  // nothing.
  term::StopOnSignal signals;
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  ctx_.OnCancel([fd = wake[1]] {
    char byte = 1;
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
  });
  std::thread signalTask([&] {
    pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
    while (!ctx_.Cancelled()) {
      if (signals.signal() != 0) {
        LogOut(fmt::format("\n[daemon] Received {}, shutting down...", signalName(signals.signal())));
        ctx_.Cancel();
        return;
      }
      // Without either pipe, the flags are polled instead.
      ::poll(fds, 2, fds[0].fd >= 0 && fds[1].fd >= 0 ? -1 : 200);
    }
  });

  SSEClient events(baseURL, token, daemonID_, *this);
  std::thread eventStream([&] { events.ConnectWithRetry(ctx_); });

  ctx_.Wait();
  signalTask.join();
  shutdown(eventStream);
  for (int fd : wake) {
    if (fd >= 0) ::close(fd);
  }
  return {};
}

void Daemon::shutdown(std::thread& eventStream) {
  LogOut("[daemon] Shutting down...");
  agents_->StopAll();
  if (auto left = agents_->List(); !left.empty()) {
    std::vector<api::SessionStatusUpdate> exited;
    for (const auto& agent : left) exited.push_back({agent.SessionID, "exited"});
    client_.BatchUpdateSessionStatus(exited);
  }
  LogOut(fmt::format("[daemon] Unregistering daemon {}...", daemonID_));
  if (auto gone = client_.UnregisterDaemon(daemonID_); !gone) {
    LogErr(fmt::format("[daemon] Failed to unregister: {}", gone.error().message));
  }
  health_->Shutdown();
  removePIDFile();
  eventStream.join();
  tasks_.Wait();
  LogOut("[daemon] Stopped.");
}

void Daemon::HandleSSEEvent(const Context& ctx, const std::string& name, const std::string& data) {
  if (name == "connected") {
    LogOut(fmt::format("[sse] Connected: {}", data));
    ConnectedPayload payload;
    if (!DecodePayload(data, payload)) return;
    tasks_.Go([this, sessions = std::move(payload.ActiveSessions)] { Reconcile(sessions, *agents_, client_); });
  } else if (name == "ping") {
    PingPayload payload;
    if (!DecodePayload(data, payload)) return;
    tasks_.Go([this, sessions = std::move(payload.ActiveSessions)] { Reconcile(sessions, *agents_, client_); });
  } else if (name == "workspace_init") {
    LogOut(fmt::format("[sse] Workspace init: {}", data));
    WorkspaceInitPayload payload;
    if (auto decoded = DecodePayload(data, payload); !decoded) {
      LogErr(fmt::format("[sse] Failed to parse workspace_init: {}", decoded.error().message));
      return;
    }
    tasks_.Go([this, ctx, payload = std::move(payload)] { agents_->SpawnAgent(ctx, payload); });
  } else if (name == "control_signal") {
    LogOut(fmt::format("[sse] Control signal: {}", data));
    handleControlSignal(data);
  } else {
    LogOut(fmt::format("[sse] Unknown event '{}': {}", name, data));
  }
}

void Daemon::handleControlSignal(const std::string& data) {
  ControlSignalPayload payload;
  if (auto decoded = DecodePayload(data, payload); !decoded) {
    LogErr(fmt::format("[control] Failed to parse: {}", decoded.error().message));
    return;
  }
  if (payload.Command == "stop") {
    agents_->StopAgent(payload.AgentTerminalID);
  } else if (payload.Command == "send_input") {
    agents_->SendInput(payload.AgentTerminalID, payload.Input);
  } else if (payload.Command == "read_new_instruction") {
    agents_->SignalAgent(payload.AgentTerminalID);
  } else {
    LogErr(fmt::format("[control] Unknown command: {}", payload.Command));
  }
}

}  // namespace qvdaemon
