#include "daemon/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "daemon/log.h"
#include "term/signals.h"
#include "util/short_forms.h"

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

void LogStopSignal(int sig) { LogOut(fmt::format("\n[daemon] Received {}, shutting down...", signalName(sig))); }

Daemon::Daemon(api::Client client, std::string daemonID, std::string hostname, PendingManager pending,
               TokenFileManager tokens)
    : client_(std::move(client)),
      daemonID_(std::move(daemonID)),
      hostname_(std::move(hostname)),
      pending_(std::move(pending)),
      tokens_(std::move(tokens)),
      ctx_(Context::Background()),
      deadline_(std::make_shared<api::RequestDeadline>()),
      startedAt_(std::chrono::steady_clock::now()) {
  client_ = client_.WithDeadline(deadline_);
}

util::Result<std::unique_ptr<Daemon>> Daemon::New(api::Client client, std::string daemonID, std::string hostname,
                                                  workspace::Blacklist blacklist,
                                                  std::unique_ptr<HealthServer> control,
                                                  std::unique_ptr<PIDFile> pidFile, AgentTiming timing,
                                                  StopTiming stopTiming) {
  auto pending = PendingManager::New();
  if (!pending) return util::wrap("pending manager", pending.error());
  auto tokens = TokenFileManager::New();
  if (!tokens) return util::wrap("token file manager", tokens.error());
  // This daemon holds the control port, so no other runs: a token on disk
  // belongs to a session no daemon runs any more (one that was killed), and
  // stays valid for hours.
  if (int removed = tokens->RemoveAll(); removed > 0) {
    LogOut(fmt::format("[daemon] Removed the token files of {} session(s) no agent runs", removed));
  }
  std::unique_ptr<Daemon> daemon(new Daemon(std::move(client), std::move(daemonID), std::move(hostname),
                                            std::move(*pending), std::move(*tokens)));
  daemon->agents_ =
      std::make_unique<AgentManager>(daemon->client_, std::move(blacklist), daemon->pending_, daemon->tokens_, timing);
  daemon->health_ = std::move(control);
  daemon->pidFile_ = std::move(pidFile);
  daemon->stopTiming_ = stopTiming;
  // Marked before the agents hear of the end (the context's callbacks come
  // before its children): an agent killed by the stop reports as a stopping
  // daemon does, never "kept for the next reconciliation", which will not come.
  daemon->ctx_.OnCancel([agents = daemon->agents_.get()] { agents->BeginShutdown(); });
  return daemon;
}

Daemon::~Daemon() {
  ctx_.Cancel();
  tasks_.Wait();
  if (health_) health_->Shutdown();
}

util::Status Daemon::Run(const std::string& baseURL, const std::string& token, const term::StopOnSignal& signals,
                         const std::function<void()>& serving) {
  // Seen stopping from the moment a stop is asked for, before the daemon
  // acts on it: a start that follows at once waits for this daemon to end
  // instead of taking it for a running one.
  auto markStopping = [pidFile = pidFile_.get()] {
    if (pidFile) pidFile->MarkStopping();
  };
  ctx_.OnCancel(markStopping);
  if (int sig = signals.signal(); sig != 0) {
    // Asked to stop while it registered: it never serves, and unregisters.
    LogStopSignal(sig);
    ctx_.Cancel();
    std::thread none;
    shutdown(none);
    return {};
  }
  if (auto started = health_->Start(daemonID_, *agents_, ctx_, startedAt_, markStopping); !started) return started;
  LogOut(fmt::format("[daemon] Health server listening on {}:{}", kControlHost, health_->port()));

  // The trap, the caller's, stays until Run returns: a second signal during
  // shutdown changes nothing.
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  ctx_.OnCancel([fd = wake[1]] {
    char byte = 1;
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
  });

  SSEClient events(baseURL, token, daemonID_, *this);
  util::Status outcome;
  std::thread eventStream;
  if (auto started = StartThread([&] { events.ConnectWithRetry(ctx_); }); started) {
    eventStream = std::move(*started);
    if (serving) serving();
  } else {
    // Without the stream the daemon has nothing to do: it stops as it would
    // on a signal, and says why.
    outcome = util::wrap("event stream", started.error());
    LogErr(fmt::format("[daemon] Failed to start event stream: {}", started.error().message));
    ctx_.Cancel();
  }

  // Signals are awaited here, in the thread that then shuts down: no thread
  // of its own is needed for them.
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
  while (!ctx_.Cancelled()) {
    if (signals.signal() != 0) {
      LogStopSignal(signals.signal());
      ctx_.Cancel();
      break;
    }
    // Without either pipe, the flags are polled instead.
    ::poll(fds, 2, fds[0].fd >= 0 && fds[1].fd >= 0 ? -1 : 200);
  }
  shutdown(eventStream);
  for (int fd : wake) {
    if (fd >= 0) ::close(fd);
  }
  return outcome;
}

void Daemon::shutdown(std::thread& eventStream) {
  LogOut("[daemon] Shutting down...");
  agents_->BeginShutdown();
  // The agents' last uploads and reports share one part of the budget,
  // however slow the service: every call of the daemon's client from here on
  // ends by its end. The rest is the last report's alone.
  const auto agentsBy = std::chrono::steady_clock::now() + stopTiming_.agents;
  deadline_->Set(agentsBy);
  agents_->StopAll(agentsBy);
  // A spawn under way starts its agent killed already (its context is the
  // daemon's); its watcher is waited for with the others.
  tasks_.WaitUntil(agentsBy);
  agents_->WaitForWatchers(agentsBy);
  // Nothing but the last report and the unregistration may reach the
  // service now: whatever is still under way is abandoned and sends
  // nothing more.
  deadline_->Close();
  reportUnreported(agentsBy + stopTiming_.lastReport);
  LogOut(fmt::format("[daemon] Unregistering daemon {}...", daemonID_));
  auto unregisterBy = std::make_shared<api::RequestDeadline>();
  unregisterBy->Set(std::chrono::steady_clock::now() + stopTiming_.unregister);
  if (auto gone = client_.WithDeadline(unregisterBy).UnregisterDaemon(daemonID_); !gone) {
    LogErr(fmt::format("[daemon] Failed to unregister: {}", gone.error().message));
  }
  health_->Shutdown();
  pidFile_.reset();
  if (eventStream.joinable()) eventStream.join();
  tasks_.Wait();
  LogOut("[daemon] Stopped.");
}

void Daemon::reportUnreported(std::chrono::steady_clock::time_point by) {
  // The agents still listed or still reporting, and the reports that failed,
  // earlier or just now: one last chance, in one request.
  const std::vector<std::string> sessions = agents_->Unreported();
  if (sessions.empty()) return;
  std::vector<api::SessionStatusUpdate> exited;
  std::string names;
  for (const auto& session : sessions) {
    exited.push_back({session, "exited"});
    names += (names.empty() ? "" : ", ") + util::shortID(session);
  }
  auto deadline = std::make_shared<api::RequestDeadline>();
  deadline->Set(by);
  if (auto sent = client_.WithDeadline(deadline).BatchUpdateSessionStatus(exited); sent) {
    LogOut(fmt::format("[daemon] Reported {} session(s) exited: {}", sessions.size(), names));
  } else {
    // Each by name: the service may show these sessions running until it
    // drops them itself.
    for (const auto& session : sessions) {
      LogErr(fmt::format("[daemon] Failed to report exited for session {}: {}; {}", util::shortID(session),
                         sent.error().message, ReportFate(sent.error())));
    }
  }
}

void Daemon::HandleSSEEvent(const Context& ctx, const std::string& name, const std::string& data) {
  // Each payload is decoded before its line is written: a payload that was
  // refused shows as its size and the reason only (PayloadText).
  if (name == "connected") {
    ConnectedPayload payload;
    auto decoded = DecodePayload(data, payload);
    LogOut(fmt::format("[sse] Connected: {}", PayloadText(data, decoded)));
    if (!decoded) return;
    reconcile(std::move(payload.ActiveSessions));
  } else if (name == "ping") {
    PingPayload payload;
    if (!DecodePayload(data, payload)) return;
    reconcile(std::move(payload.ActiveSessions));
  } else if (name == "workspace_init") {
    WorkspaceInitPayload payload;
    auto decoded = DecodePayload(data, payload);
    LogOut(fmt::format("[sse] Workspace init: {}", PayloadText(data, decoded)));
    if (!decoded) {
      LogErr(fmt::format("[sse] Failed to parse workspace_init: {}", RefusalReason(decoded.error())));
      return;
    }
    std::string session = payload.SessionID;
    // Marked before the start is queued: a stop that follows at once finds it.
    auto pending = agents_->ExpectAgent(payload);
    auto started = tasks_.Run([this, ctx, payload = std::move(payload), pending = std::move(pending)] {
      agents_->SpawnAgent(ctx, payload, pending);
    });
    if (!started) {
      LogErr(fmt::format("[agent] Failed to spawn process for session {}: {}", util::shortID(session),
                         started.error().message));
      if (ValidSessionID(session)) agents_->ReportExited(session);
    }
  } else if (name == "control_signal") {
    handleControlSignal(data);
  } else {
    LogOut(fmt::format("[sse] Unknown event '{}': {}", name, RedactTokens(data)));
  }
}

void Daemon::reconcile(std::vector<ActiveSession> sessions) {
  // Each list is the service's whole view: a list that arrives while a
  // reconciliation runs replaces the one waiting, and the running task takes
  // it next. However slow the service, one task and one request at a time.
  {
    std::lock_guard lock(reconcileMu_);
    if (reconciling_) {
      waitingSessions_ = std::move(sessions);
      return;
    }
    reconciling_ = true;
  }
  auto started = tasks_.Run([this, sessions = std::move(sessions)]() mutable {
    for (;;) {
      Reconcile(sessions, *agents_, client_);
      std::lock_guard lock(reconcileMu_);
      if (!waitingSessions_ || ctx_.Cancelled()) {
        waitingSessions_.reset();
        reconciling_ = false;
        return;
      }
      sessions = std::move(*waitingSessions_);
      waitingSessions_.reset();
    }
  });
  if (!started) {
    std::lock_guard lock(reconcileMu_);
    reconciling_ = false;
    // The next ping brings the same sessions again.
    LogErr(fmt::format("[reconcile] Skipped: {}", started.error().message));
  }
}

void Daemon::handleControlSignal(const std::string& data) {
  ControlSignalPayload payload;
  auto decoded = DecodePayload(data, payload);
  LogOut(fmt::format("[sse] Control signal: {}", PayloadText(data, decoded)));
  if (!decoded) {
    LogErr(fmt::format("[control] Failed to parse: {}", RefusalReason(decoded.error())));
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
