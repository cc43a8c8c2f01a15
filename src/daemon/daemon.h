// The daemon behind `qv run-as-daemon run`: it follows the service's event
// stream, runs agents for the workspace sessions it announces, answers the
// loopback control endpoint, and shuts all of it down in a fixed order.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "api/client.h"
#include "daemon/agents.h"
#include "daemon/blacklist.h"
#include "daemon/context.h"
#include "daemon/control.h"
#include "daemon/pending.h"
#include "daemon/pidfile.h"
#include "daemon/sse.h"
#include "daemon/tasks.h"
#include "daemon/tokens.h"

namespace term {
class StopOnSignal;
}

namespace qvdaemon {

// Logs that the signal `sig` asks the daemon to stop, naming it as the
// daemon does ("interrupt", "terminated").
void LogStopSignal(int sig);

// How a stop spends its time; tests shorten and stretch the parts.
struct StopTiming {
  // The agents' last uploads and reports, and a reconciliation under way.
  std::chrono::milliseconds agents = kStopBudget - kLastReportShare;
  // Then the last report, to itself.
  std::chrono::milliseconds lastReport = kLastReportShare;
  std::chrono::milliseconds unregister = kUnregisterLimit;
};

class Daemon : public SSEEventHandler {
 public:
  // `control` is the control server, already bound; `pidFile` the PID file,
  // already held (none in tests): from the first request to stop it shows
  // the daemon stopping, and shutdown removes it. Fails when the pending or
  // sessions folder cannot be created.
  static util::Result<std::unique_ptr<Daemon>> New(api::Client client, std::string daemonID, std::string hostname,
                                                   workspace::Blacklist blacklist,
                                                   std::unique_ptr<HealthServer> control,
                                                   std::unique_ptr<PIDFile> pidFile = nullptr,
                                                   AgentTiming timing = {}, StopTiming stopTiming = {});
  ~Daemon() override;

  // Serves the control endpoint and follows the event stream until an
  // ending signal (`signals`), or POST /shutdown; then shuts down and
  // removes the PID file. Calls `serving` once the daemon serves. A daemon
  // whose `signals` caught one already never serves: it only shuts down.
  util::Status Run(const std::string& baseURL, const std::string& token, const term::StopOnSignal& signals,
                   const std::function<void()>& serving = nullptr);

  void HandleSSEEvent(const Context& ctx, const std::string& name, const std::string& data) override;

  const std::string& ID() const { return daemonID_; }
  AgentManager& agents() { return *agents_; }

 private:
  Daemon(api::Client client, std::string daemonID, std::string hostname, PendingManager pending,
         TokenFileManager tokens);
  void handleControlSignal(const std::string& data);
  void reconcile(std::vector<ActiveSession> sessions);
  void shutdown(std::thread& eventStream);
  void reportUnreported(std::chrono::steady_clock::time_point by);

  api::Client client_;
  std::string daemonID_;
  std::string hostname_;
  PendingManager pending_;
  TokenFileManager tokens_;
  Context ctx_;
  // Bounds the daemon's service calls once shutdown begins; the last report
  // and the unregistration have deadlines of their own.
  std::shared_ptr<api::RequestDeadline> deadline_;
  StopTiming stopTiming_;
  std::chrono::steady_clock::time_point startedAt_;
  std::unique_ptr<AgentManager> agents_;
  std::unique_ptr<HealthServer> health_;
  std::unique_ptr<PIDFile> pidFile_;
  // At most one reconciliation runs, and one list waits for it.
  std::mutex reconcileMu_;
  bool reconciling_ = false;
  std::optional<std::vector<ActiveSession>> waitingSessions_;
  // Spawns and reconciliations; waited for before the agents go away.
  TaskGroup tasks_;
};

}  // namespace qvdaemon
