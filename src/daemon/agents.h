// The agent processes the daemon runs for the service's workspace sessions:
// one agent CLI per session, in a login shell on a pseudo-terminal, with its
// output streamed to the service and its session token kept fresh.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "daemon/blacklist.h"
#include "daemon/context.h"
#include "daemon/events.h"
#include "daemon/pending.h"
#include "daemon/tasks.h"
#include "daemon/tokens.h"

namespace api {
class Client;
}

namespace qvdaemon {

// One row of the agent table as the control server and shutdown see it.
struct AgentInfo {
  std::string AgentTerminalID;  // "cli-" followed by the task ID
  std::string SessionID;
  std::string TaskID;
  int PID = 0;
};

// Input an agent has not yet taken from its terminal, at most, in bytes: an
// input that would go beyond it is dropped whole.
inline constexpr std::size_t kInputQueueLimit = 256 * 1024;

// Periods the tests shorten.
struct AgentTiming {
  std::chrono::milliseconds flushPeriod{500};
  // How long StopAll waits for the agents to exit before killing the rest.
  std::chrono::milliseconds stopAllTimeout{5000};
  RefreshTiming refresh;
};

// How a failed report reads at shutdown: "refused by the service" when the
// service answered (with an error), "possibly not recorded" when it left
// and no answer came, "not sent" when it never left this machine.
const char* ReportFate(const util::Error& error);

// Whether a session ID may name a folder and a request path: 1 to 128
// letters, digits, "-" or "_".
bool ValidSessionID(std::string_view id);

class AgentManager {
 public:
  AgentManager(const api::Client& client, workspace::Blacklist blacklist, const PendingManager& pending,
               const TokenFileManager& tokens, AgentTiming timing = {});
  ~AgentManager();
  AgentManager(const AgentManager&) = delete;
  AgentManager& operator=(const AgentManager&) = delete;

  // A start the service asked for and the daemon has not yet made. The
  // service may send a stop for the agent as soon as it has sent the start:
  // a stop that arrives before the agent is tracked is kept here and carried
  // out once it is, instead of being lost while the agent runs on. The mark
  // lasts as long as the handle.
  struct PendingStart;
  std::shared_ptr<PendingStart> ExpectAgent(const WorkspaceInitPayload& payload);

  // Checks the session against the blacklist and starts its agent; every
  // failure is logged and, when the session can be named, reported "exited".
  // The agent is killed when `ctx` is cancelled, or at once when `pending`
  // was stopped before the agent was tracked.
  void SpawnAgent(const Context& ctx, WorkspaceInitPayload payload, std::shared_ptr<PendingStart> pending = nullptr);
  void StopAgent(const std::string& agentTerminalID);
  // Queues the input for the agent's own writer, which types each input
  // whole and in order as the agent reads: an agent that does not read holds
  // up nothing but its own input.
  void SendInput(const std::string& agentTerminalID, const std::string& input);
  // SIGUSR1: the agent is to read its next instruction.
  void SignalAgent(const std::string& agentTerminalID);

  bool IsAlive(const std::string& agentTerminalID) const;
  int Count() const;
  std::vector<AgentInfo> List() const;
  // Kills every agent and waits for them to end, up to the stop timeout and
  // no later than `deadline`.
  void StopAll(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // Until every agent's exit watcher has finished (its last upload and its
  // report included), but no later than `deadline`; whether they all had.
  bool WaitForWatchers(std::chrono::steady_clock::time_point deadline);

  // Reports the session "exited"; when the report fails it is kept (Unsent)
  // for the next reconciliation, or, once the daemon stops, for its last
  // report.
  void ReportExited(const std::string& sessionID) const;
  // The daemon is stopping: no reconciliation comes any more, and a report
  // that fails is said to be lost as far as the daemon knows (ReportFate).
  void BeginShutdown() { shuttingDown_ = true; }
  UnsentExits& Unsent() const { return unsent_; }
  // The sessions no "exited" report is known to have reached, each once:
  // the agents still listed, those whose report is under way, then the
  // reports kept.
  std::vector<std::string> Unreported() const;

  struct Agent;

 private:
  void report(const std::string& sessionID, const char* status, const std::string& agentTerminalID = {}) const;
  std::shared_ptr<Agent> find(const std::string& agentTerminalID) const;
  void watch(std::shared_ptr<Agent> agent, Context parent);

  const api::Client& client_;
  workspace::Blacklist blacklist_;
  const PendingManager& pending_;
  const TokenFileManager& tokens_;
  AgentTiming timing_;

  mutable std::mutex mu_;  // agents_, starting_ and reporting_ only
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Agent>> agents_;
  std::vector<PendingStart*> starting_;  // each removed by its handle's end
  // Sessions whose agent has left the table and whose report is not yet
  // sent or kept.
  std::multiset<std::string> reporting_;
  mutable UnsentExits unsent_;
  std::atomic<bool> shuttingDown_ = false;
  // Last, so that it waits for the exit watchers before anything they use
  // goes away.
  TaskGroup tasks_;
};

}  // namespace qvdaemon
