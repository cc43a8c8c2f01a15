/*
 * Keeps hand-off files and settles the service's session list. PendingManager writes one JSON file
 * per started agent under a random name and deletes such files after five minutes. UnsentExits is
 * a bounded, mutex-guarded queue of sessions whose exit report failed. Reconcile adds those
 * sessions to its batch of "exited" updates and forgets only the ones a successful batch
 * delivered.
 */
#include "daemon/pending.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "daemon/agents.h"
#include "daemon/files.h"
#include "daemon/log.h"
#include "fileio/atomic_write.h"
#include "sys/home.h"
#include "util/short_forms.h"

namespace qvdaemon {
namespace {

// Age, by modification time, after which Cleanup deletes a file.
constexpr auto kPendingLifetime = std::chrono::minutes(5);

std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

util::Result<std::string> randomName() {
  unsigned char bytes[16];
  // A short read counts as a failure, as does an error; with flags 0 the call can block until the
  // system's random pool is ready.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    return util::fail("cannot draw random bytes");
  }
  std::string name;
  // Each byte becomes two lowercase hex digits, giving 32 characters before ".json".
  for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
  return name + ".json";
}

}  // namespace

util::Result<PendingManager> PendingManager::New() {
  auto home = sys::HomeDir();
  if (!home) return util::wrap("cannot determine home directory", home.error());
  std::string dir = *home + "/.quorvane/pending";
  // New makes the folder 0700 before a manager exists, so Write relies on it being there.
  if (auto made = makePrivateDir(dir); !made) return util::wrap("cannot create pending directory", made.error());
  return PendingManager(std::move(dir));
}

util::Status PendingManager::Write(std::string_view taskID, std::string_view sessionID, std::string_view cwd,
                                   std::string_view cliContext, std::string_view authToken) const {
  // ordered_json keeps the keys in insertion order in the file; authToken is left out entirely
  // when it is empty, not written as an empty string.
  nlohmann::ordered_json entry;
  entry["taskId"] = taskID;
  entry["sessionId"] = sessionID;
  entry["cwd"] = cwd;
  entry["cliContext"] = cliContext;
  if (!authToken.empty()) entry["authToken"] = authToken;
  entry["createdAt"] = utcNow();
  std::string text;
  try {
    // Invalid UTF-8 from the event is replaced rather than refused: the file
    // is a hint for other programs, not worth failing a spawn over.
    text = entry.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return util::fail(e.what());
  }
  auto name = randomName();
  if (!name) return std::unexpected(name.error());
  return fileio::WriteFileAtomic(dir_ + "/" + *name, text, 0600);
}

void PendingManager::Cleanup() const {
  DIR* dir = ::opendir(dir_.c_str());
  // A folder that cannot be opened is skipped quietly: cleanup is best effort.
  if (!dir) return;
  auto cutoff = std::chrono::system_clock::now() - kPendingLifetime;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    auto dot = name.rfind('.');
    // rfind takes the last extension, so "x.json.tmp" is kept and "x.json" is checked.
    if (dot == std::string_view::npos || name.substr(dot) != ".json") continue;
    std::string path = dir_ + "/" + std::string(name);
    struct stat st {};
    // lstat judges a symbolic link by itself, so unlink removes the link and never its target;
    // folders are passed over.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified < cutoff) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

void UnsentExits::Keep(const std::string& sessionID) {
  std::lock_guard lock(mu_);
  // A session already held is not added twice; at 1000 entries the oldest is logged and dropped to
  // make room.
  if (std::find(sessions_.begin(), sessions_.end(), sessionID) != sessions_.end()) return;
  if (sessions_.size() >= kMaxUnsent) {
    LogErr(fmt::format("[agent] Giving up the unsent exit report of session {}", util::shortID(sessions_.front())));
    sessions_.pop_front();
  }
  sessions_.push_back(sessionID);
}

bool UnsentExits::Holds(const std::string& sessionID) const {
  std::lock_guard lock(mu_);
  return std::find(sessions_.begin(), sessions_.end(), sessionID) != sessions_.end();
}

void UnsentExits::Forget(const std::vector<std::string>& sessionIDs) {
  std::lock_guard lock(mu_);
  for (const auto& id : sessionIDs) std::erase(sessions_, id);
}

std::vector<std::string> UnsentExits::All() const {
  std::lock_guard lock(mu_);
  return {sessions_.begin(), sessions_.end()};
}

void Reconcile(const std::vector<ActiveSession>& sessions, const AgentManager& agents, const api::Client& client) {
  // Liveness comes from the agent manager's IsAlive on the terminal ID, and the manager's own
  // unsent list is consulted.
  Reconcile(sessions, [&](const std::string& id) { return agents.IsAlive(id); }, client, &agents.Unsent());
}

void Reconcile(const std::vector<ActiveSession>& sessions, const std::function<bool(const std::string&)>& isAlive,
               const api::Client& client, UnsentExits* unsent) {
  std::vector<api::SessionStatusUpdate> dead;
  // Unsent reports this pass delivers. One the service does not list is
  // kept all the same: the list may have been made before the session
  // started; the bound keeps them few.
  std::vector<std::string> settled;
  for (const auto& session : sessions) {
    // A session without a terminal ID is never taken for alive, yet it is reported only when its
    // exit is held unsent.
    bool alive = !session.agent_terminal_id.empty() && isAlive(session.agent_terminal_id);
    if (alive) continue;
    if (unsent && unsent->Holds(session.id)) {
      LogErr(fmt::format("[reconcile] Session {} ended unreported, marking exited", util::shortID(session.id)));
      settled.push_back(session.id);
    } else if (session.agent_terminal_id.empty()) {
      continue;
    } else {
      LogErr(fmt::format("[reconcile] Session {} (agent {}) is dead, marking exited", util::shortID(session.id),
                         session.agent_terminal_id));
    }
    dead.push_back({session.id, "exited"});
  }
  if (dead.empty()) return;
  LogErr(fmt::format("[reconcile] Batch updating {} dead sessions", dead.size()));
  // On failure nothing is forgotten, so held reports go out again on the next pass.
  if (auto sent = client.BatchUpdateSessionStatus(dead); !sent) {
    LogErr(fmt::format("[reconcile] Failed to batch update: {}", sent.error().message));
    return;
  }
  // Only the held sessions this batch carried are dropped; ones the service did not list stay
  // held.
  if (unsent) unsent->Forget(settled);
}

}  // namespace qvdaemon
