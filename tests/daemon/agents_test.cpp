#include "daemon/agents.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>

#include "daemon/base64.h"
#include "daemon/pending.h"
#include "daemon/process.h"
#include "daemon_fixture.h"
#include "thread_refusal.h"

namespace qvdaemon {
namespace agents_test {

using namespace std::chrono_literals;
using daemon_test::eventually;

// Agents run as the daemon runs them, with stand-ins for the user's login
// shell and the agent CLI: the stand-in shell skips the login profile (which
// would reset PATH) and runs the command with /bin/sh.
class Agents : public daemon_test::DaemonTest {
 protected:
  Agents() {
    bin_ = home().path() / "bin";
    daemon_test::writeScript(bin_ / "login-shell",
                             "echo \"$*\" > \"$HOME/shell-args\"\n"
                             "[ -e /proc/$$/fd/200 ] && echo LEAKED-FD\n"
                             "shift\n"
                             "[ \"$1\" = -c ] && exec /bin/sh -c \"$2\"\n"
                             "exec /bin/sh\n");
    env_.set("SHELL", (bin_ / "login-shell").string());
    // bin_ comes first, so the agent scripts written later win over any real command of the same
    // name.
    env_.set("PATH", bin_.string() + ":" + std::getenv("PATH"));
    // Every POST under the sessions path is answered 200 with {}, so uploads for any session
    // succeed unless a test stubs that route itself.
    service().onPrefix("POST", "/api/v1/workspace/sessions/").replyJSON(200, "{}");
    auto pending = PendingManager::New();
    auto tokens = TokenFileManager::New();
    EXPECT_TRUE(pending && tokens);
    pending_.emplace(*pending);
    tokens_.emplace(*tokens);
    AgentTiming timing;
    // Periods of tens of milliseconds keep output flushes and token refreshes well within the
    // waits of eventually().
    timing.flushPeriod = 20ms;
    timing.stopAllTimeout = 3s;
    timing.refresh = {20ms, 20ms};
    agents_.emplace(client(), workspace::DefaultBlacklist(), *pending_, *tokens_, timing);
  }

  // An agent CLI named `name` on PATH.
  void agentScript(const std::string& name, const std::string& body) { daemon_test::writeScript(bin_ / name, body); }

  // Builds a start payload whose TaskID is "task-" + id; the agent ID that tests use, "cli-task-"
  // + id, is the one the running status reports.
  WorkspaceInitPayload session(const std::string& id, const std::string& command, const std::string& token = "") {
    WorkspaceInitPayload p;
    p.SessionID = id;
    p.TaskID = "task-" + id;
    p.Command = command;
    p.AuthToken = token;
    p.Cwd = home().path().string();
    return p;
  }

  // The agent's output as the service received it, decoded and joined.
  std::string output(const std::string& sessionID) {
    std::string all;
    for (const auto& r : sent("POST", "/api/v1/workspace/sessions/" + sessionID + "/output")) {
      std::string data = nlohmann::json::parse(r.body).at("data");
      while (!data.empty() && data.back() == '=') data.pop_back();
      // Padding is dropped and + and / become - and _, so a chunk in the standard base64 alphabet
      // decodes with the URL-safe decoder.
      for (char& c : data) c = c == '+' ? '-' : c == '/' ? '_' : c;
      all += DecodeBase64URL(data).value();
    }
    return all;
  }

  std::vector<std::string> statusBodies(const std::string& sessionID) {
    std::vector<std::string> out;
    for (const auto& r : sent("POST", "/api/v1/workspace/sessions/" + sessionID + "/status")) out.push_back(r.body);
    return out;
  }

  // True once the latest status upload is exactly {"status":"exited"}; false if that does not
  // happen within the wait of eventually().
  bool exitedReported(const std::string& sessionID) {
    return eventually([&] {
      auto bodies = statusBodies(sessionID);
      return !bodies.empty() && bodies.back() == R"({"status":"exited"})";
    });
  }

  AgentManager& agents() { return *agents_; }
  const std::filesystem::path& bin() const { return bin_; }
  // The context passed to every SpawnAgent call in these tests.
  Context ctx_ = Context::Background();

 private:
  testing_support::EnvGuard env_;
  std::filesystem::path bin_;
  // Optionals let the managers be built in the constructor body, after SHELL and PATH are set and
  // the service is stubbed; agents_ is declared last, so it is destroyed before the pending and
  // token managers it was given.
  std::optional<PendingManager> pending_;
  std::optional<TokenFileManager> tokens_;
  std::optional<AgentManager> agents_;
};

TEST_F(Agents, AnAgentRunsInALoginShellOnA50By120TerminalWithTheSessionEnvironment) {
  // Prints the terminal size, the session variables, the token file's content, how many QV_API_URL
  // entries its environment holds, and its own signal masks.
  agentScript("claude",
              "echo \"size=$(stty size) url=$QV_API_URL file=$QV_TOKEN_FILE token=$QV_AUTH_TOKEN\"\n"
              "echo \"token-file=$(cat \"$QV_TOKEN_FILE\") urls=$(env | grep -c '^QV_API_URL=')\"\n"
              // Its own: the shell's, read from a child, may show the mask
              // the shell holds only while it forks.
              "grep -E '^Sig(Blk|Ign)' /proc/self/status\n");
  // A descriptor the daemon holds must not reach the agent.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_EQ(::dup2(leaked, 200), 200);
  ::close(leaked);
  testing_support::EnvGuard stale;
  // A stale QV_API_URL in the daemon's own environment; urls=1 and the service URL in the output
  // show that the session value replaced it rather than being added next to it.
  stale.set("QV_API_URL", "http://stale.example");

  testing::internal::CaptureStdout();
  agents().SpawnAgent(ctx_, session("sess-1", "claude --go", "tok-1"));
  bool exited = exitedReported("sess-1");
  std::string out = testing::internal::GetCapturedStdout();
  ::close(200);

  ASSERT_TRUE(exited);
  // Exactly two reports, in order: running with the terminal ID, then exited.
  EXPECT_EQ(statusBodies("sess-1"), (std::vector<std::string>{R"({"agent_terminal_id":"cli-task-sess-1","status":"running"})",
                                                              R"({"status":"exited"})"}));
  std::string tokenPath = (home().path() / ".quorvane/sessions/sess-1/token").string();
  std::string text = output("sess-1");
  // stty size prints rows then columns, so "50 120" means 50 rows by 120 columns; the agent's URL
  // is the service URL with /api/v1 appended, and its token file lies in the session's folder
  // under home.
  EXPECT_NE(text.find("size=50 120 url=" + service().url() + "/api/v1 file=" + tokenPath + " token=tok-1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("token-file=tok-1 urls=1"), std::string::npos) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("SigIgn:\t0000000000000200"), std::string::npos) << text;
  EXPECT_EQ(text.find("LEAKED-FD"), std::string::npos) << text;
  // The login flag, then -c with the whole agent command as one argument.
  EXPECT_EQ(home().read("shell-args"), "-l -c claude --go\n");
  EXPECT_NE(out.find("[agent] Process started for session sess-1 (pid="), std::string::npos) << out;
  EXPECT_NE(out.find(", agent=cli-task-sess-1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[agent] Exited cleanly: session sess-1\n"), std::string::npos) << out;
  // The token folder goes with the agent; the hand-off file stays.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(home().path() / ".quorvane/sessions/sess-1"); }));
  // After the agent ends, the pending folder holds exactly one entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home().path() / ".quorvane/pending"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(eventually([&] { return agents().Count() == 0; }));
}

TEST_F(Agents, AnEmptyCommandStartsAnInteractiveLoginShellThatTakesInput) {
  testing::internal::CaptureStdout();
  agents().SpawnAgent(ctx_, session("sess-2", ""));
  ASSERT_TRUE(eventually([&] { return agents().IsAlive("cli-task-sess-2"); }));
  // The shell expands $((6*7)) to 42, so "typed-42" in the output shows the line was run by the
  // shell and not just echoed back by the terminal.
  agents().SendInput("cli-task-sess-2", "echo typed-$((6*7))");
  ASSERT_TRUE(eventually([&] { return output("sess-2").find("typed-42") != std::string::npos; }));
  // The shell exits after this input, which the plain text ctrl_d run as a command would not
  // cause.
  agents().SendInput("cli-task-sess-2", "ctrl_d");
  ASSERT_TRUE(exitedReported("sess-2"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(home().read("shell-args"), "-l\n");
}

// Whether the process has ended (a zombie no one has reaped yet counts).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the last ')', since the command name in parentheses may itself
  // contain ')'; a missing stat file leaves the text empty, which counts as ended, as do Z
  // (zombie) and X (dead).
  auto close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0 || text.compare(close, 4, ") X ") == 0;
}

TEST_F(Agents, StopKillsTheWholeAgentAndReportsItExited) {
  agentScript("claude", "sleep 30 &\necho \"child=$!\"\nwait\n");
  // Jobs that left the shell's process group but not its terminal's session.
  agentScript("own-group", "perl -e 'setpgrp(0, 0); sleep 300' &\necho \"child=$!\"\nwait\n");
  // This job also ignores SIGHUP, so a hangup on the terminal alone leaves it running.
  agentScript("deaf-own-group", "perl -e '$SIG{HUP} = q(IGNORE); setpgrp(0, 0); sleep 300' &\necho \"child=$!\"\nwait\n");
  struct Case {
    std::string name;
    std::string command;
    std::string input;  // typed into an interactive shell
    bool stopAll;
  };
  // The interactive rows split "child" with quotes, so the terminal's echo of the typed line does
  // not contain "child=" and rfind finds only the shell's own output.
  const Case cases[] = {
      {"a-child", "claude", "", false},
      {"own-group", "own-group", "", false},
      {"deaf-own-group", "deaf-own-group", "", true},
      {"interactive-job", "", "sleep 300 & echo \"ch\"\"ild=$!\"", false},
      {"interactive-all", "", "sleep 300 & echo \"ch\"\"ild=$!\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sessionID = "sess-" + c.name;
    std::string agentID = "cli-task-" + sessionID;
    testing::internal::CaptureStdout();
    agents().SpawnAgent(ctx_, session(sessionID, c.command));
    if (!c.input.empty()) {
      ASSERT_TRUE(eventually([&] { return agents().IsAlive(agentID); }));
      agents().SendInput(agentID, c.input);
    }
    // Waits for a line break after "child=", so the PID digits are complete before stoi reads
    // them.
    bool printed = eventually([&] {
      std::string text = output(sessionID);
      auto at = text.rfind("child=");
      return at != std::string::npos && text.find_first_of("\r\n", at) != std::string::npos;
    });
    // Stdout is released before the failing assertion returns, so the capture is not left open for
    // later cases.
    if (!printed) testing::internal::GetCapturedStdout();
    ASSERT_TRUE(printed) << output(sessionID);
    std::string text = output(sessionID);
    pid_t child = std::stoi(text.substr(text.rfind("child=") + 6));
    if (c.stopAll) {
      agents().StopAll();
    } else {
      agents().StopAgent(agentID);
    }
    ASSERT_TRUE(exitedReported(sessionID));
    std::string out = testing::internal::GetCapturedStdout();
    if (!c.stopAll) {
      // Logs cut the session ID to 8 characters, e.g. "sess-a-child" appears as "sess-a-c".
      EXPECT_NE(out.find("[agent] Stopping " + agentID + " (session " + sessionID.substr(0, 8) + ")\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("[agent] Stopped by control signal: session " + sessionID.substr(0, 8) + "\n"),
                std::string::npos)
          << out;
    }
    // Every process of the agent's session went with it.
    EXPECT_TRUE(eventually([&] { return ended(child); }));
    // Removes a survivor so a failing case does not leave a 300-second sleep behind.
    if (!ended(child)) ::kill(child, SIGKILL);
    EXPECT_FALSE(agents().IsAlive(agentID));
  }
}

TEST_F(Agents, ReadNewInstructionReachesAnAgentsHandlerAndNeverKillsAShell) {
  // The handler prints "instruction" on SIGUSR1; output is unbuffered, and "ready" is printed only
  // after the handler is installed.
  agentScript("claude",
              "exec /usr/bin/perl -e '$| = 1; $SIG{USR1} = sub { print \"instruction\\n\" }; "
              "print \"ready\\n\"; sleep 1 while 1'\n");
  testing::internal::CaptureStdout();
  agents().SpawnAgent(ctx_, session("sess-4", "claude"));
  agents().SpawnAgent(ctx_, session("sess-5", "sleep 30"));
  ASSERT_TRUE(eventually([&] { return output("sess-4").find("ready") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] { return agents().IsAlive("cli-task-sess-5"); }));
  agents().SignalAgent("cli-task-sess-4");
  agents().SignalAgent("cli-task-sess-5");
  EXPECT_TRUE(eventually([&] { return output("sess-4").find("instruction") != std::string::npos; }));
  // The plain shell command received the same signal and must still be running.
  EXPECT_TRUE(agents().IsAlive("cli-task-sess-5"));
  agents().StopAll();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[agent] Stopping 2 agent(s)...\n"), std::string::npos) << out;
  EXPECT_EQ(agents().Count(), 0);
}

TEST_F(Agents, NoSignalReachesAnAgentOnceItsProcessIsReaped) {
  // The last upload is held up, so the finished agent stays listed while its
  // process is already gone.
  service().onPrefix("POST", "/api/v1/workspace/sessions/sess-6/output").delay(1s).replyJSON(200, "{}");
  testing::internal::CaptureStdout();
  agents().SpawnAgent(ctx_, session("sess-6", "echo bye"));
  ASSERT_TRUE(eventually([&] { return !sent("POST", "/api/v1/workspace/sessions/sess-6/output").empty(); }));
  ASSERT_TRUE(agents().IsAlive("cli-task-sess-6"));
  testing::internal::CaptureStderr();
  agents().SignalAgent("cli-task-sess-6");
  agents().StopAgent("cli-task-sess-6");
  // Stderr holds only the signal failure, so the StopAgent that follows logs nothing there.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(exitedReported("sess-6"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "[agent] Failed to signal cli-task-sess-6: process already finished\n");
}

TEST_F(Agents, NoTokenFileOutlivesAnAgentWhoseTokenIsRenewedAsItEnds) {
  // The renewal is answered once the agent's end is being reported, and that
  // report is held up: the renewed token arrives while the exit watcher works.
  const std::string renewed = daemon_test::expiringIn(2h, "renewed");
  // Delaying the status upload keeps the exit report in progress while the renewal below is
  // answered.
  service().onPrefix("POST", "/api/v1/workspace/sessions/sess-11/status").delay(500ms).replyJSON(200, "{}");
  // The renewal reply is held back until the exited status has reached the service, so the new
  // token arrives after the agent has ended.
  service().on("POST", "/api/v1/workspace/sessions/sess-11/refresh-token").respond([&](const auto&) {
    eventually([&] {
      auto bodies = statusBodies("sess-11");
      return !bodies.empty() && bodies.back() == R"({"status":"exited"})";
    });
    return testing_support::Reply::json(200, R"({"token":")" + renewed + R"("})");
  });
  testing::internal::CaptureStdout();
  // `read line` keeps the shell waiting until input arrives, so the agent is still running when
  // the refresh request goes out.
  agents().SpawnAgent(ctx_, session("sess-11", "read line", daemon_test::expiringIn(30min)));
  ASSERT_TRUE(eventually([&] { return !sent("POST", "/api/v1/workspace/sessions/sess-11/refresh-token").empty(); }));
  EXPECT_TRUE(home().exists(".quorvane/sessions/sess-11/token"));
  agents().SendInput("cli-task-sess-11", "go");
  EXPECT_TRUE(exitedReported("sess-11"));
  EXPECT_TRUE(agents().WaitForWatchers(std::chrono::steady_clock::now() + 60s));
  std::string out = testing::internal::GetCapturedStdout();
  // Neither the renewed token nor its session folder remains after the watchers finish, and no
  // refresh is logged.
  EXPECT_FALSE(home().exists(".quorvane/sessions/sess-11")) << out;
  EXPECT_EQ(out.find("Token refreshed for session sess-11"), std::string::npos) << out;
}

TEST_F(Agents, AnAgentWhoseThreadsCannotStartIsEndedAndReportedExited) {
  testing::internal::CaptureStderr();
  {
    // Thread creation fails only while this object is in scope, which covers the spawn.
    daemon_test::RefusedThreads refused;
    agents().SpawnAgent(ctx_, session("sess-12", "sleep 300"));
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[agent] Failed to spawn process for session sess-12: cannot start thread: "
                 "Resource temporarily unavailable\n");
  EXPECT_EQ(statusBodies("sess-12"),
            (std::vector<std::string>{R"({"agent_terminal_id":"cli-task-sess-12","status":"running"})",
                                      R"({"status":"exited"})"}));
  EXPECT_EQ(agents().Count(), 0);
  // A deadline of now succeeds, so no watcher is left behind for the failed start.
  EXPECT_TRUE(agents().WaitForWatchers(std::chrono::steady_clock::now()));
}

TEST_F(Agents, RefusedSessionsStartNothing) {
  struct Case {
    WorkspaceInitPayload payload;
    std::string log;
    bool reported;
  };
  auto tool = session("sess-7", "bash -c x");
  tool.ImplTool = "bash";
  // A 129-character ID; its refusal log shows only the first 8 characters.
  auto longID = session(std::string(129, 'a'), "claude");
  // Blocked tools and commands are reported exited, while invalid session IDs send nothing; the
  // "RM -RF" row shows the pattern match ignores case.
  std::vector<Case> cases = {
      {tool, "[agent] BLOCKED session sess-7: tool \"bash\" is not in the allowed tools list\n", true},
      {session("sess-8", "claude; RM -RF ~"), "[agent] BLOCKED session sess-8 command: command contains blocked pattern \"rm -rf\"\n", true},
      {session("../../x", "claude"), "[agent] Refused session \"../../x\": invalid session ID\n", false},
      {session("a/b", "claude"), "[agent] Refused session \"a/b\": invalid session ID\n", false},
      {longID, "[agent] Refused session \"aaaaaaaa\": invalid session ID\n", false},
  };
  for (const auto& c : cases) {
    service().clearRequests();
    testing::internal::CaptureStderr();
    agents().SpawnAgent(ctx_, c.payload);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    std::vector<std::string> expected;
    if (c.reported) expected.push_back(R"({"status":"exited"})");
    EXPECT_EQ(statusBodies(c.payload.SessionID), expected) << c.log;
    // The request count equals the number of status reports, so a refused session sends nothing
    // else.
    EXPECT_EQ(service().requestCount(), expected.size()) << c.log;
  }
  // Either the pending folder was never created or it stayed empty.
  EXPECT_FALSE(std::filesystem::exists(home().path() / ".quorvane/pending") &&
               !std::filesystem::is_empty(home().path() / ".quorvane/pending"));
  EXPECT_EQ(agents().Count(), 0);
}

TEST_F(Agents, AnAgentThatCannotStartIsReportedExited) {
  auto payload = session("sess-9", "claude");
  payload.Cwd = (home().path() / "missing").string();
  testing::internal::CaptureStderr();
  agents().SpawnAgent(ctx_, payload);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[agent] Failed to spawn process for session sess-9: chdir " + payload.Cwd +
                ": no such file or directory\n");
  // Only exited is reported, since no terminal ever ran.
  EXPECT_EQ(statusBodies("sess-9"), std::vector<std::string>{R"({"status":"exited"})"});
}

TEST_F(Agents, AnExitReportThatCannotBeSentIsKeptForTheNextReconciliation) {
  // The first report of each session cannot be delivered.
  for (const char* id : {"sess-15", "sess-16"}) {
    // Each session's first status report gets 503 and any later one gets 200.
    service()
        .on("POST", std::string("/api/v1/workspace/sessions/") + id + "/status")
        .sequence({testing_support::Reply::json(503, R"({"error":"unavailable"})"),
                   testing_support::Reply::json(200, "{}")});
  }
  service().on("POST", "/api/v1/workspace/sessions/batch-status").replyJSON(200, "{}");
  // Sessions that fail to start: the service never learns their terminal.
  for (const char* id : {"sess-15", "sess-16"}) {
    auto payload = session(id, "claude");
    payload.Cwd = (home().path() / "missing").string();
    testing::internal::CaptureStderr();
    agents().SpawnAgent(ctx_, payload);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  std::string("[agent] Failed to report exited for session ") + id +
                  ": API error: unavailable; kept for the next reconciliation\n"),
              std::string::npos);
  }
  // The service lists sess-15, without a terminal, and not sess-16: only
  // sess-15 is closed, and only once.
  testing::internal::CaptureStderr();
  // The triples give session, task and terminal; sess-17 is unknown to the manager and sess-16 is
  // not listed, so only sess-15 is marked exited, and the second call with the same session sends
  // no second batch.
  Reconcile({{"sess-15", "task-sess-15", ""}, {"sess-17", "task-sess-17", ""}}, agents(), client());
  Reconcile({{"sess-15", "task-sess-15", ""}}, agents(), client());
  std::string err = testing::internal::GetCapturedStderr();
  auto batches = sent("POST", "/api/v1/workspace/sessions/batch-status");
  ASSERT_EQ(batches.size(), 1u) << err;
  EXPECT_EQ(batches[0].body, R"({"sessions":[{"session_id":"sess-15","status":"exited"}]})");
  EXPECT_EQ(err,
            "[reconcile] Session sess-15 ended unreported, marking exited\n"
            "[reconcile] Batch updating 1 dead sessions\n");
}

TEST_F(Agents, AStopThatArrivesWhileTheAgentStartsEndsItOnceItIsTracked) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The service's stop comes after its start, before the agent is tracked.
  auto payload = session("sess-13", "sleep 300");
  // The pending handle marks a start as under way before the agent is tracked, so the stop below
  // is kept for it.
  auto pending = agents().ExpectAgent(payload);
  agents().StopAgent("cli-task-sess-13");
  agents().SpawnAgent(ctx_, payload, pending);
  pending.reset();
  const bool stopped = exitedReported("sess-13");
  // Once no start is under way, a stop is kept for nothing: the next start
  // of the same terminal runs its course.
  agents().ExpectAgent(session("sess-14", "echo done")).reset();
  agents().StopAgent("cli-task-sess-14");
  agents().SpawnAgent(ctx_, session("sess-14", "echo done"));
  const bool finished = exitedReported("sess-14");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(stopped && finished) << out << err;
  EXPECT_NE(out.find("[agent] Stopping cli-task-sess-13 (session sess-13)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[agent] Stopped by control signal: session sess-13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[agent] Exited cleanly: session sess-14\n"), std::string::npos) << out;
  EXPECT_EQ(err, "[agent] No running agent with ID cli-task-sess-14\n");
}

TEST_F(Agents, CommandsForUnknownAgentsChangeNothing) {
  testing::internal::CaptureStderr();
  agents().StopAgent("cli-none");
  agents().SendInput("cli-none", "x");
  agents().SignalAgent("cli-none");
  // StopAll with nothing running writes nothing to stderr.
  agents().StopAll();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[agent] No running agent with ID cli-none\n"
            "[agent] No running agent with ID cli-none for input\n"
            "[agent] No running agent with ID cli-none for signal\n");
  EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(Agents, InputWaitsWholeForAnAgentThatDoesNotReadAndAFullQueueDropsWholeInputs) {
  // The agent reads nothing until told to, then takes what it was sent.
  agentScript("claude", "stty raw -echo\necho ready\nwhile [ ! -e go ]; do sleep 0.01; done\nhead -c 200002 > received\n");
  testing::internal::CaptureStdout();
  agents().SpawnAgent(ctx_, session("sess-10", "claude"));
  ASSERT_TRUE(eventually([&] { return output("sess-10").find("ready") != std::string::npos; }));
  // Far more than the terminal takes unread; the third input would take
  // what waits beyond its limit.
  testing::internal::CaptureStderr();
  // Each input is sent with a trailing CR, so 100000 characters become 100001 bytes; two of them
  // make the 200002 bytes that head waits for, and the third is refused whole rather than cut.
  for (char c : {'a', 'b', 'c'}) agents().SendInput("cli-task-sess-10", std::string(100000, c));
  std::string err = testing::internal::GetCapturedStderr();
  home().write("go", "");
  const bool received = eventually([&] { return home().read("received").value_or("").size() == 200002; });
  agents().StopAll();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(received) << err;
  EXPECT_EQ(home().read("received"), std::string(100000, 'a') + "\r" + std::string(100000, 'b') + "\r");
  EXPECT_EQ(err,
            "[agent] Failed to write input to cli-task-sess-10: dropped input of 100001 bytes: 200002 bytes of earlier "
            "input are still unread\n");
}

// A listener on loopback that reads what a client sends, or takes nothing
// at all, and closes every connection without a reply.
class Unanswering {
 public:
  enum class Mode { DropsTheConnection, Refuses };
  explicit Unanswering(Mode mode) {
    // Close-on-exec keeps this socket out of any process the manager spawns.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // The port in addr is zero, so bind takes a free port, and getsockname reads back which one.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    // Bound and not listening, the port refuses connections.
    if (mode == Mode::Refuses) return;
    EXPECT_EQ(::listen(fd_, 4), 0);
    // Accepts a single connection, reads at most one chunk, and closes it without a reply.
    serving_ = std::thread([this] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buf[4096];
      [[maybe_unused]] ssize_t n = ::read(client, buf, sizeof buf);
      ::close(client);
    });
  }
  // The shutdown comes before the join, so an accept still waiting returns an error and the thread
  // can end.
  ~Unanswering() {
    ::shutdown(fd_, SHUT_RDWR);
    if (serving_.joinable()) serving_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread serving_;
};

TEST_F(Agents, AnExitReportLostAtShutdownIsSaidNotSentOnlyWhenItNeverLeft) {
  // The report of the held case waits for an answer until the test lets the
  // service go.
  std::atomic<bool> released = false;
  service().on("POST", "/api/v1/workspace/sessions/sess-held/status").respond([&](const auto&) {
    eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, "{}");
  });
  // An answer proves the report arrived, whatever the answer says.
  service().on("POST", "/api/v1/workspace/sessions/sess-failed/status").replyJSON(500, R"({"error":"boom"})");
  Unanswering dropping(Unanswering::Mode::DropsTheConnection);
  Unanswering refusing(Unanswering::Mode::Refuses);
  // The five ways a shutdown report can go: the service took it and it was then abandoned, the
  // connection was dropped, the connection was refused, the deadline was closed before sending, or
  // the service answered with an error.
  enum class Lost { HeldThenAbandoned, Dropped, Refused, OutOfTime, Answered };
  struct Case {
    const char* session;
    std::string url;
    Lost lost;
    const char* said;
  };
  const Case cases[] = {
      {"sess-held", service().url(), Lost::HeldThenAbandoned, "; possibly not recorded\n"},
      {"sess-dropped", dropping.url(), Lost::Dropped, "; possibly not recorded\n"},
      {"sess-refused", refusing.url(), Lost::Refused, "; not sent\n"},
      {"sess-late", service().url(), Lost::OutOfTime, "; not sent\n"},
      {"sess-failed", service().url(), Lost::Answered, ": API error: boom; refused by the service\n"},
  };
  auto pending = PendingManager::New();
  auto tokens = TokenFileManager::New();
  ASSERT_TRUE(pending && tokens);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    auto deadline = std::make_shared<api::RequestDeadline>();
    // A closed deadline stops the request before anything is sent.
    if (c.lost == Lost::OutOfTime) deadline->Close();
    const api::Client client = api::NewClient(c.url, "daemon-key").WithDeadline(deadline);
    // A separate manager per case, with its own client and URL, so each report goes only to that
    // case's endpoint.
    AgentManager manager(client, workspace::DefaultBlacklist(), *pending, *tokens);
    manager.BeginShutdown();
    testing::internal::CaptureStderr();
    // Reports on its own thread, so the held case can close the deadline while the request waits
    // for an answer.
    std::thread reporting([&] { manager.ReportExited(c.session); });
    if (c.lost == Lost::HeldThenAbandoned) {
      // Abandoned as shutdown abandons it, once the service has it.
      EXPECT_TRUE(eventually([&] { return !sent("POST", std::string("/api/v1/workspace/sessions/") + c.session + "/status").empty(); }));
      deadline->Close();
    }
    reporting.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(std::string("[agent] Failed to report exited for session ") +
                                std::string(c.session).substr(0, 8) + ": "))
        << err;
    EXPECT_TRUE(err.ends_with(c.said)) << err;
    // Each failed report takes exactly one log line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Whatever became of it, the daemon's last report names it again.
    EXPECT_EQ(manager.Unreported(), std::vector<std::string>{c.session});
  }
  // Lets the held handler answer, so the fake service is not left waiting.
  released = true;
}

TEST(MergeEnvironment, EachNameOnceWithTheLaterValue) {
  // A later value replaces an earlier one in the earlier slot (A=4 stays first), and new names
  // such as C follow in their own order.
  EXPECT_EQ(mergeEnvironment({"A=1", "B=2", "QV_API_URL=old"}, {"QV_API_URL=new", "C=3", "A=4"}),
            (std::vector<std::string>{"A=4", "B=2", "QV_API_URL=new", "C=3"}));
}

}  // namespace
}  // namespace qvdaemon
