#include "daemon/agents.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "fileio/errors.h"

#include "api/client.h"
#include "daemon/keys.h"
#include "daemon/log.h"
#include "daemon/output.h"
#include "daemon/pending.h"
#include "daemon/process.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace qvdaemon {
namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// How a wait status reads in the log: "exit status 2", "signal: killed".
std::string exitText(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "signal: " + (name ? lowerFirst(name) : std::to_string(WTERMSIG(status)));
  }
  return fmt::format("wait status {}", status);
}

}  // namespace

struct AgentManager::Agent {
  std::string sessionID;
  std::string taskID;
  std::string terminalID;
  pid_t pid = -1;
  Context ctx;
  std::unique_ptr<OutputStreamer> output;

  // Signalling and reaping exclude each other: once the process is reaped its
  // ID may belong to someone else, and no signal may go there.
  std::mutex procMu;
  bool reaped = false;

  // The terminal's master side: read by the pump, written by the input
  // writer, closed by the watcher once both have ended.
  int master = -1;

  // Input not yet typed, oldest first; the front is the one being typed.
  std::mutex inputMu;
  std::condition_variable inputReady;
  std::deque<std::string> inputs;
  std::size_t inputBytes = 0;  // of all the inputs queued
  bool inputClosed = false;
  std::thread writer;

  // Written by the watcher once the process has ended: the pump reads what
  // is left in the terminal and stops.
  int drain[2] = {-1, -1};
  std::thread pump;
  std::thread refresher;
  // Set when the agent's threads could not all be started: the agent was
  // ended at once, and that was logged already.
  bool failedStart = false;

  explicit Agent(Context c) : ctx(std::move(c)) {}
  ~Agent() {
    for (int fd : drain) {
      if (fd >= 0) ::close(fd);
    }
    if (master >= 0) ::close(master);
  }

  // To the agent's whole process group, as long as it has not been reaped.
  util::Status signal(int sig) {
    std::lock_guard lock(procMu);
    if (reaped) return util::fail("process already finished");
    if (::kill(-pid, sig) != 0) return util::fail(fileio::ErrnoText(errno));
    return {};
  }

  // Ends every process of the agent's terminal session: the shell's group
  // and the jobs that left it (a background job of an interactive shell, a
  // child that ignores hangups), which the shell's end alone would leave.
  void kill() {
    std::lock_guard lock(procMu);
    if (reaped) return;
    ::kill(-pid, SIGKILL);
    signalSession(pid, SIGKILL);
  }

  // Everything the terminal gives, into the streamer, until the terminal is
  // gone or the watcher asks to finish.
  void pumpOutput() {
    char buf[16384];
    bool draining = false;
    for (;;) {
      if (!draining) {
        pollfd fds[2] = {{master, POLLIN, 0}, {drain[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) draining = true;
      }
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        output->Write(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (draining) return;
        continue;
      }
      return;  // EIO: no process has the terminal open any more
    }
  }

  // Queues one input for the writer, unless it would take the queue beyond
  // its limit or the terminal is gone.
  util::Status queueInput(std::string bytes) {
    {
      std::lock_guard lock(inputMu);
      if (inputClosed) return util::fail("terminal closed");
      if (bytes.size() > kInputQueueLimit - inputBytes) {
        return util::fail(fmt::format("dropped input of {} bytes: {} bytes of earlier input are still unread",
                                      bytes.size(), inputBytes));
      }
      inputBytes += bytes.size();
      inputs.push_back(std::move(bytes));
    }
    inputReady.notify_one();
    return {};
  }

  // The writer: each input whole, in the order queued, waiting as long as
  // the agent takes to read it. Ends with the agent, whose unread input
  // goes with it.
  void writeInputs() {
    for (;;) {
      std::string next;
      {
        std::unique_lock lock(inputMu);
        inputReady.wait(lock, [&] { return inputClosed || !inputs.empty(); });
        if (inputClosed) return;
        next = inputs.front();
      }
      util::Status written;
      if (!typeInput(next, written)) return;
      {
        std::lock_guard lock(inputMu);
        if (inputClosed) return;
        inputs.pop_front();
        inputBytes -= next.size();
      }
      if (!written) LogErr(fmt::format("[agent] Failed to write input to {}: {}", terminalID, written.error().message));
    }
  }

  // Writes all of `bytes`, or sets `written` to why not; false once the
  // agent has ended.
  bool typeInput(std::string_view bytes, util::Status& written) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        written = util::fail(fileio::ErrnoText(errno));
        return true;
      }
      pollfd fds[2] = {{master, POLLOUT, 0}, {drain[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        written = util::fail(fileio::ErrnoText(errno));
        return true;
      }
      if (fds[1].revents != 0) return false;
    }
    return true;
  }

  // No more input: the writer ends, and what it has not typed is dropped.
  void closeInput() {
    {
      std::lock_guard lock(inputMu);
      inputClosed = true;
      inputs.clear();
      inputBytes = 0;
    }
    inputReady.notify_one();
  }
};

bool ValidSessionID(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

AgentManager::AgentManager(const api::Client& client, workspace::Blacklist blacklist, const PendingManager& pending,
                           const TokenFileManager& tokens, AgentTiming timing)
    : client_(client), blacklist_(std::move(blacklist)), pending_(pending), tokens_(tokens), timing_(timing) {}

AgentManager::~AgentManager() {
  std::vector<std::shared_ptr<Agent>> left;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, agent] : agents_) left.push_back(agent);
  }
  for (auto& agent : left) agent->ctx.Cancel();
  tasks_.Wait();
}

void AgentManager::report(const std::string& sessionID, const char* status, const std::string& terminalID) const {
  if (std::string_view(status) == "exited") {
    ReportExited(sessionID);
    return;
  }
  auto sent = client_.UpdateWorkspaceSessionStatus(sessionID, status, terminalID);
  if (!sent) {
    LogErr(fmt::format("[agent] Failed to report {} for session {}: {}", status, util::shortID(sessionID),
                       sent.error().message));
  }
}

const char* ReportFate(const util::Error& error) {
  // An answer, even an error, proves the report arrived; sent without an
  // answer it may have been recorded: "not sent" would be a claim the daemon
  // cannot make in either case.
  if (error.httpStatus) return "refused by the service";
  return error.unanswered ? "possibly not recorded" : "not sent";
}

void AgentManager::ReportExited(const std::string& sessionID) const {
  if (auto sent = client_.UpdateWorkspaceSessionStatus(sessionID, "exited", ""); !sent) {
    // Kept either way: a stopping daemon sends what is kept once more in its
    // last report, a running one at the next reconciliation.
    unsent_.Keep(sessionID);
    if (shuttingDown_) {
      LogErr(fmt::format("[agent] Failed to report exited for session {}: {}; {}", util::shortID(sessionID),
                         sent.error().message, ReportFate(sent.error())));
      return;
    }
    LogErr(fmt::format("[agent] Failed to report exited for session {}: {}; kept for the next reconciliation",
                       util::shortID(sessionID), sent.error().message));
  }
}

struct AgentManager::PendingStart {
  std::string terminalID;
  std::string sessionID;
  bool stop = false;  // under the manager's mu_
};

std::shared_ptr<AgentManager::PendingStart> AgentManager::ExpectAgent(const WorkspaceInitPayload& payload) {
  auto* start = new PendingStart{"cli-" + payload.TaskID, payload.SessionID};
  {
    std::lock_guard lock(mu_);
    starting_.push_back(start);
  }
  return std::shared_ptr<PendingStart>(start, [this](PendingStart* done) {
    {
      std::lock_guard lock(mu_);
      std::erase(starting_, done);
    }
    delete done;
  });
}

std::shared_ptr<AgentManager::Agent> AgentManager::find(const std::string& terminalID) const {
  std::lock_guard lock(mu_);
  auto it = agents_.find(terminalID);
  return it == agents_.end() ? nullptr : it->second;
}

void AgentManager::SpawnAgent(const Context& ctx, WorkspaceInitPayload payload,
                              std::shared_ptr<PendingStart> pending) {
  // The ID becomes a folder name and a request path; anything else is refused
  // before either happens.
  if (!ValidSessionID(payload.SessionID)) {
    LogErr(fmt::format("[agent] Refused session {}: invalid session ID", util::quote(util::shortID(payload.SessionID))));
    return;
  }
  const std::string& session = payload.SessionID;
  auto id = util::shortID(session);

  std::string tool = payload.ImplTool.empty() ? "claude" : payload.ImplTool;
  if (auto allowed = blacklist_.CheckTool(tool); !allowed) {
    LogErr(fmt::format("[agent] BLOCKED session {}: {}", id, allowed.error().message));
    report(session, "exited");
    return;
  }
  if (!payload.Command.empty()) {
    if (auto allowed = blacklist_.CheckCommand(payload.Command); !allowed) {
      LogErr(fmt::format("[agent] BLOCKED session {} command: {}", id, allowed.error().message));
      report(session, "exited");
      return;
    }
  }
  std::string terminalID = "cli-" + payload.TaskID;

  pending_.Cleanup();
  if (auto written = pending_.Write(payload.TaskID, session, payload.Cwd, payload.CliContext, payload.AuthToken);
      !written) {
    LogErr(fmt::format("[agent] Failed to write pending file: {}", written.error().message));
  }

  auto agent = std::make_shared<Agent>(ctx.Child());
  agent->sessionID = session;
  agent->taskID = payload.TaskID;
  agent->terminalID = terminalID;

  std::vector<std::string> env;
  if (!payload.AuthToken.empty()) {
    if (auto written = tokens_.Write(session, payload.AuthToken); written) {
      env.push_back("QV_TOKEN_FILE=" + tokens_.TokenPath(session));
    } else {
      LogErr(fmt::format("[agent] Failed to write token file for session {}: {}, falling back to env var", id,
                         written.error().message));
    }
    env.push_back("QV_AUTH_TOKEN=" + payload.AuthToken);
  }
  env.push_back("QV_API_URL=" + client_.BaseURL());

  auto process = spawnProcess(payload.Cwd, env, payload.Command);
  if (!process) {
    agent->ctx.Cancel();
    tokens_.Remove(session);
    LogErr(fmt::format("[agent] Failed to spawn process for session {}: {}", id, process.error().message));
    report(session, "exited");
    return;
  }
  agent->pid = process->pid;
  agent->master = process->master;
  if (::pipe2(agent->drain, O_CLOEXEC) != 0) agent->drain[0] = agent->drain[1] = -1;
  agent->output = std::make_unique<OutputStreamer>(session, client_, timing_.flushPeriod);
  util::Status threads = agent->output->Started();
  bool stoppedWhileStarting = false;
  {
    // Tracked and the start's mark read under one lock: a stop comes either
    // before, to the mark, or after, to the agent.
    std::lock_guard lock(mu_);
    agents_[terminalID] = agent;
    if (pending) stoppedWhileStarting = std::exchange(pending->stop, false);
  }
  changed_.notify_all();
  // Said only once the agent is tracked: a shutdown that follows stops it too.
  LogOut(fmt::format("[agent] Process started for session {} (pid={}, agent={})", id, agent->pid, terminalID));
  std::weak_ptr<Agent> weak = agent;
  agent->ctx.OnCancel([weak] {
    if (auto a = weak.lock()) a->kill();
  });
  if (stoppedWhileStarting) agent->ctx.Cancel();
  report(session, "running", terminalID);

  auto start = [&](std::thread& slot, std::function<void()> body) {
    if (!threads) return;
    auto thread = StartThread(std::move(body));
    if (thread) {
      slot = std::move(*thread);
    } else {
      threads = std::unexpected(thread.error());
    }
  };
  start(agent->pump, [a = agent.get()] { a->pumpOutput(); });
  start(agent->writer, [a = agent.get()] { a->writeInputs(); });
  if (!payload.AuthToken.empty()) {
    start(agent->refresher, [this, a = agent.get(), token = payload.AuthToken] {
      startTokenRefresh(a->ctx, client_, tokens_, a->sessionID, token, timing_.refresh);
    });
  }
  if (threads) threads = tasks_.Run([this, agent, parent = ctx] { watch(agent, parent); });
  if (!threads) {
    // An agent nobody watches must not run: it is ended and cleaned up here,
    // in the spawning task, and reported exited like any agent that ends.
    LogErr(fmt::format("[agent] Failed to spawn process for session {}: {}", id, threads.error().message));
    agent->failedStart = true;
    agent->ctx.Cancel();
    watch(agent, ctx);
  }
}

void AgentManager::watch(std::shared_ptr<Agent> agent, Context parent) {
  // Wait without reaping, so the ID stays ours while signals may still be
  // sent; then reap under the lock that senders take.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(agent->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard lock(agent->procMu);
    // The shell has ended, by itself or not: what it leaves in its session
    // (a background job, a child that ignores hangups) ends with it, as on a
    // stop. Done before the reaping, while the session's ID is still ours.
    ::kill(-agent->pid, SIGKILL);
    signalSession(agent->pid, SIGKILL);
    while (::waitpid(agent->pid, &status, 0) < 0 && errno == EINTR) {
    }
    agent->reaped = true;
  }

  // What the agent printed before it ended is still in the terminal: let the
  // pump read it out before the last upload.
  if (agent->drain[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(agent->drain[1], &byte, 1);
  } else {
    agent->ctx.Cancel();
  }
  if (agent->pump.joinable()) agent->pump.join();
  agent->closeInput();
  if (agent->writer.joinable()) agent->writer.join();
  agent->output->Stop();
  ::close(agent->master);
  agent->master = -1;
  {
    std::lock_guard lock(mu_);
    // A later agent for the same task may have taken the key; only this
    // agent's own entry goes.
    if (auto it = agents_.find(agent->terminalID); it != agents_.end() && it->second == agent) agents_.erase(it);
    // Owed a report from here until it is sent or kept: a shutdown that
    // reads the table meanwhile still finds the session.
    reporting_.insert(agent->sessionID);
  }
  changed_.notify_all();

  auto id = util::shortID(agent->sessionID);
  if (agent->failedStart) {
    // Said when the start failed.
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    LogOut(fmt::format("[agent] Exited cleanly: session {}", id));
  } else if (agent->ctx.Cancelled() && !parent.Cancelled()) {
    LogOut(fmt::format("[agent] Stopped by control signal: session {}", id));
  } else {
    LogErr(fmt::format("[agent] Exited with error: session {}: {}", id, exitText(status)));
  }
  // The session ends before it is reported: from here its token refresher
  // writes nothing more, and the folder goes last, once the refresher has
  // returned, so no token of an ended session stays on disk.
  agent->ctx.Cancel();
  ReportExited(agent->sessionID);
  {
    std::lock_guard lock(mu_);
    reporting_.erase(reporting_.find(agent->sessionID));
  }
  if (agent->refresher.joinable()) agent->refresher.join();
  tokens_.Remove(agent->sessionID);
}

void AgentManager::StopAgent(const std::string& terminalID) {
  std::shared_ptr<Agent> agent;
  std::string startingSession;
  {
    std::lock_guard lock(mu_);
    if (auto it = agents_.find(terminalID); it != agents_.end()) {
      agent = it->second;
    } else {
      // Every start under way for the terminal was asked for before this
      // stop, so each is to end as soon as it is tracked.
      for (PendingStart* start : starting_) {
        if (start->terminalID != terminalID) continue;
        start->stop = true;
        startingSession = start->sessionID;
      }
    }
  }
  if (!agent && startingSession.empty()) {
    LogErr(fmt::format("[agent] No running agent with ID {}", terminalID));
    return;
  }
  LogOut(fmt::format("[agent] Stopping {} (session {})", terminalID,
                     util::shortID(agent ? agent->sessionID : startingSession)));
  if (agent) agent->ctx.Cancel();
}

void AgentManager::SendInput(const std::string& terminalID, const std::string& input) {
  auto agent = find(terminalID);
  if (!agent) {
    LogErr(fmt::format("[agent] No running agent with ID {} for input", terminalID));
    return;
  }
  if (auto queued = agent->queueInput(ResolveInput(input)); !queued) {
    LogErr(fmt::format("[agent] Failed to write input to {}: {}", terminalID, queued.error().message));
  }
}

void AgentManager::SignalAgent(const std::string& terminalID) {
  auto agent = find(terminalID);
  if (!agent) {
    LogErr(fmt::format("[agent] No running agent with ID {} for signal", terminalID));
    return;
  }
  if (auto sent = agent->signal(SIGUSR1); !sent) {
    LogErr(fmt::format("[agent] Failed to signal {}: {}", terminalID, sent.error().message));
  }
}

bool AgentManager::IsAlive(const std::string& terminalID) const {
  std::lock_guard lock(mu_);
  auto it = agents_.find(terminalID);
  return it != agents_.end() && it->second->pid > 0;
}

int AgentManager::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(agents_.size());
}

std::vector<AgentInfo> AgentManager::List() const {
  std::lock_guard lock(mu_);
  std::vector<AgentInfo> out;
  for (const auto& [id, agent] : agents_) out.push_back({id, agent->sessionID, agent->taskID, agent->pid});
  return out;
}

void AgentManager::StopAll(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<Agent>> snapshot;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, agent] : agents_) snapshot.push_back(agent);
  }
  if (snapshot.empty()) return;
  LogOut(fmt::format("[agent] Stopping {} agent(s)...", snapshot.size()));
  for (auto& agent : snapshot) agent->ctx.Cancel();

  std::unique_lock lock(mu_);
  const auto until = std::min(deadline, std::chrono::steady_clock::now() + timing_.stopAllTimeout);
  if (changed_.wait_until(lock, until, [&] { return agents_.empty(); })) return;
  LogErr(fmt::format("[agent] Timeout waiting for {} agents to exit, force killing", agents_.size()));
  for (auto& [id, agent] : agents_) agent->kill();
}

bool AgentManager::WaitForWatchers(std::chrono::steady_clock::time_point deadline) {
  return tasks_.WaitUntil(deadline);
}

std::vector<std::string> AgentManager::Unreported() const {
  std::vector<std::string> sessions;
  auto add = [&](const std::string& session) {
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) sessions.push_back(session);
  };
  {
    // Under one lock, the table and the reports under way: a watcher moves
    // its session from one to the other, and keeps it before it lets go.
    std::lock_guard lock(mu_);
    for (const auto& [id, agent] : agents_) add(agent->sessionID);
    for (const auto& session : reporting_) add(session);
  }
  for (const auto& session : unsent_.All()) add(session);
  return sessions;
}

}  // namespace qvdaemon
