// Hand-off files for other programs on the machine, and reconciliation of
// the service's view of this daemon's sessions with the agents running here.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace api {
class Client;
}

namespace qvdaemon {

class AgentManager;

// Writes one small JSON file per started agent into ~/.quorvane/pending
// (0700) and clears out such files once they are 5 minutes old. Nothing in
// this program reads them.
class PendingManager {
 public:
  static util::Result<PendingManager> New();
  explicit PendingManager(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  // A new file named by 16 random bytes in hexadecimal, mode 0600.
  util::Status Write(std::string_view taskID, std::string_view sessionID, std::string_view cwd,
                     std::string_view cliContext, std::string_view authToken) const;
  // Deletes every "*.json" file in the folder modified more than 5 minutes ago.
  void Cleanup() const;

 private:
  std::string dir_;
};

// A session the service believes active on this daemon.
struct ActiveSession {
  std::string id;
  std::string task_id;
  std::string agent_terminal_id;
};

// "exited" reports that could not be sent. The service cannot close a
// session it never heard end (one that failed to start has no terminal ID it
// could check), so each is kept until a reconciliation delivers it: up to
// kMaxUnsent sessions, the oldest given up beyond that. Thread-safe.
class UnsentExits {
 public:
  static constexpr std::size_t kMaxUnsent = 1000;

  void Keep(const std::string& sessionID);
  bool Holds(const std::string& sessionID) const;
  // Delivered.
  void Forget(const std::vector<std::string>& sessionIDs);
  std::vector<std::string> All() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> sessions_;  // oldest first, each once
};

// Reports, in one batch, every listed session that has an agent terminal ID
// but no live agent here as "exited", and every listed session whose
// "exited" report is still unsent (`unsent`, when given); the reports the
// batch delivered are forgotten.
void Reconcile(const std::vector<ActiveSession>& sessions, const AgentManager& agents, const api::Client& client);
void Reconcile(const std::vector<ActiveSession>& sessions, const std::function<bool(const std::string&)>& isAlive,
               const api::Client& client, UnsentExits* unsent = nullptr);

}  // namespace qvdaemon
