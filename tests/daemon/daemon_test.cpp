#include "daemon/daemon.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon_fixture.h"
#include "support/env_guard.h"
#include "term/signals.h"
#include "thread_refusal.h"

namespace qvdaemon {
namespace daemon_events_test {

using daemon_test::eventually;

// A daemon built as `run` builds it, its control server on a port of its
// own and not serving: events are handed to it directly.
class DaemonEvents : public daemon_test::DaemonTest {
 protected:
  DaemonEvents() {
    service().onPrefix("POST", "/api/v1/workspace/sessions/").replyJSON(200, "{}");
    auto bound = HealthServer::Bind(0);
    EXPECT_TRUE(bound.has_value());
    auto made = Daemon::New(client(), "daemon-1", "host", workspace::DefaultBlacklist(), std::move(*bound));
    EXPECT_TRUE(made.has_value());
    daemon_ = std::move(*made);
  }

  std::unique_ptr<Daemon> daemon_;
};

TEST_F(DaemonEvents, AnEventWhoseTaskCannotStartIsReportedAndTheStreamGoesOn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    daemon_test::RefusedThreads refused;
    daemon_->HandleSSEEvent(Context::Background(), "workspace_init",
                            R"({"session_id":"sess-1","task_id":"t","command":"true"})");
    daemon_->HandleSSEEvent(Context::Background(), "ping", R"({"active_sessions":[]})");
  }
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err,
            "[agent] Failed to spawn process for session sess-1: cannot start thread: Resource temporarily "
            "unavailable\n"
            "[reconcile] Skipped: cannot start thread: Resource temporarily unavailable\n");
  auto reports = sent("POST", "/api/v1/workspace/sessions/sess-1/status");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].body, R"({"status":"exited"})");
  EXPECT_EQ(daemon_->agents().Count(), 0);
}

TEST_F(DaemonEvents, NoLogLineHoldsAPayloadThatWasRefused) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::string event;
    std::string data;
    std::string reason;  // as both lines give it
  };
  const Case cases[] = {
      {"trailing text", "workspace_init", R"({"session_id":"x","auth_token":"SECRET"} trailing)",
       "parse error at line 1, column 44: syntax error while parsing value"},
      {"escaped key and trailing text", "workspace_init",
       R"({"session_id":"x","auth_\u0074oken":"SECRET"} trailing)",
       "parse error at line 1, column 49: syntax error while parsing value"},
      {"nested too deep", "workspace_init", R"({"auth_\u0074oken":"SECRET","x":)" + deep + "}",
       "JSON nested deeper than 256 levels"},
      {"number out of range", "workspace_init", R"({"auth_\u0074oken":"SECRET","n":1e999})",
       "number overflow parsing"},
      {"wrong type", "workspace_init", R"({"session_id":7,"auth_\u0074oken":"SECRET"})",
       R"(key "session_id": cannot decode number as string)"},
      {"control signal", "control_signal", R"({"command":"stop","auth_\u0074oken":"SECRET"} x)",
       "parse error at line 1, column 47: syntax error while parsing value"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    daemon_->HandleSSEEvent(Context::Background(), c.event, c.data);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string shown = fmt::format("({} bytes not shown: {})", c.data.size(), c.reason);
    if (c.event == "workspace_init") {
      EXPECT_EQ(out, "[sse] Workspace init: " + shown + "\n") << c.name;
      EXPECT_EQ(err, "[sse] Failed to parse workspace_init: " + c.reason + "\n") << c.name;
    } else {
      EXPECT_EQ(out, "[sse] Control signal: " + shown + "\n") << c.name;
      EXPECT_EQ(err, "[control] Failed to parse: " + c.reason + "\n") << c.name;
    }
  }
  EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(DaemonEvents, ReconciliationsWaitForTheRunningOneAndOnlyTheLatestListWaits) {
  // The service holds the first report until the test lets it go.
  std::atomic<bool> released = false;
  service().on("POST", "/api/v1/workspace/sessions/batch-status").respond([&](const auto&) {
    daemon_test::eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, "{}");
  });
  auto ping = [&](int i) {
    return fmt::format(R"({{"active_sessions":[{{"id":"sess-{}","task_id":"t","agent_terminal_id":"cli-{}"}}]}})", i, i);
  };
  testing::internal::CaptureStderr();
  daemon_->HandleSSEEvent(Context::Background(), "ping", ping(1));
  ASSERT_TRUE(eventually([&] { return sent("POST", "/api/v1/workspace/sessions/batch-status").size() == 1; }));
  for (int i = 2; i <= 40; ++i) daemon_->HandleSSEEvent(Context::Background(), "ping", ping(i));
  released = true;
  EXPECT_TRUE(eventually([&] { return sent("POST", "/api/v1/workspace/sessions/batch-status").size() >= 2; }));
  // Every reconciliation has ended once the daemon is gone.
  daemon_.reset();
  testing::internal::GetCapturedStderr();
  auto batches = sent("POST", "/api/v1/workspace/sessions/batch-status");
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].body, R"({"sessions":[{"session_id":"sess-1","status":"exited"}]})");
  EXPECT_EQ(batches[1].body, R"({"sessions":[{"session_id":"sess-40","status":"exited"}]})");
}

// A daemon run as `run` runs it, following the fake service's event stream
// until a SIGTERM, with agents in a stand-in login shell. How the stop
// spends its time is the test's to say.
class DaemonStops : public daemon_test::DaemonTest {
 protected:
  DaemonStops() {
    const auto bin = home().path() / "bin";
    daemon_test::writeScript(bin / "login-shell", "shift\n[ \"$1\" = -c ] && exec /bin/sh -c \"$2\"\nexec /bin/sh\n");
    env_.set("SHELL", (bin / "login-shell").string());
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    service().onPrefix("POST", "/api/v1/workspace/sessions/").replyJSON(200, "{}");
    service().on("POST", "/api/v1/workspace/sessions/batch-status").replyJSON(200, "{}");
    service().on("DELETE", "/api/v1/daemon/daemon-1").replyJSON(200, "{}");
    events_.emplace(service().on("GET", "/api/v1/daemon/daemon-1/stream").stream());
  }
  ~DaemonStops() override {
    // Whatever the service still holds goes before the service does, and a
    // daemon a failed test left running stops.
    released_ = true;
    if (running_.joinable()) {
      ::raise(SIGTERM);
      running_.join();
    }
  }

  // Holds every request to `path` until the test ends.
  void hold(const std::string& path) {
    service().on("POST", path).respond([this](const auto&) {
      eventually([this] { return released_.load(); }, std::chrono::minutes(10));
      return testing_support::Reply::json(200, "{}");
    });
  }

  // Starts the daemon and waits until it follows the stream.
  void start(StopTiming stopTiming) {
    auto bound = HealthServer::Bind(0);
    ASSERT_TRUE(bound.has_value());
    AgentTiming timing;
    timing.flushPeriod = std::chrono::milliseconds(20);
    auto made = Daemon::New(client(), "daemon-1", "host", workspace::DefaultBlacklist(), std::move(*bound), nullptr,
                            timing, stopTiming);
    ASSERT_TRUE(made.has_value());
    daemon_ = std::move(*made);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    running_ = std::thread([this] { ran_ = daemon_->Run(client().BaseURL(), "daemon-key", signals_); });
    ASSERT_TRUE(events_->waitForConnections(1));
  }

  void startAgent(const std::string& session, const std::string& command) {
    events_->send("event: workspace_init\ndata: " +
                  nlohmann::json{{"session_id", session}, {"task_id", "task-" + session}, {"command", command},
                                 {"cwd", home().path().string()}}
                      .dump() +
                  "\n\n");
  }

  // Stops the daemon as `qv daemon stop` does; its output, once it and
  // every task it started have ended.
  std::pair<std::string, std::string> stop() {
    ::raise(SIGTERM);
    running_.join();
    daemon_.reset();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran_.has_value());
    return {out, err};
  }

  // The sessions of every batch report, in the order sent.
  std::vector<std::vector<std::string>> batches() {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : sent("POST", "/api/v1/workspace/sessions/batch-status")) {
      std::vector<std::string> sessions;
      const auto body = nlohmann::json::parse(r.body);
      for (const auto& each : body.at("sessions")) {
        EXPECT_EQ(each.at("status"), "exited");
        sessions.push_back(each.at("session_id"));
      }
      out.push_back(sessions);
    }
    return out;
  }

  // The statuses reported for the session, in the order sent.
  std::vector<std::string> statuses(const std::string& session) {
    std::vector<std::string> out;
    for (const auto& r : sent("POST", "/api/v1/workspace/sessions/" + session + "/status")) {
      out.push_back(nlohmann::json::parse(r.body).at("status"));
    }
    return out;
  }

  std::atomic<bool> released_ = false;

 private:
  testing_support::EnvGuard env_;
  term::StopOnSignal signals_;
  std::optional<testing_support::EventStream> events_;
  std::unique_ptr<Daemon> daemon_;
  std::thread running_;
  util::Status ran_;
};

TEST_F(DaemonStops, AnUploadTheServiceHoldsLeavesTheLastReportItsShareOfTheStop) {
  // The agent's output upload is held from its first flush: at the stop it
  // is still waiting, and would take all the time there is.
  hold("/api/v1/workspace/sessions/sess-held-1/output");
  StopTiming timing;
  timing.agents = std::chrono::milliseconds(300);
  timing.lastReport = std::chrono::minutes(2);
  timing.unregister = std::chrono::minutes(2);
  start(timing);
  startAgent("sess-held-1", "echo up; exec sleep 60");
  ASSERT_TRUE(eventually([&] {
    return !sent("POST", "/api/v1/workspace/sessions/sess-held-1/output").empty() &&
           !statuses("sess-held-1").empty();
  }));
  auto [out, err] = stop();

  // Its own report could not go: the last report carries it.
  EXPECT_EQ(statuses("sess-held-1"), std::vector<std::string>{"running"}) << err;
  EXPECT_EQ(batches(), std::vector<std::vector<std::string>>{{"sess-held-1"}}) << err;
  EXPECT_NE(err.find("[agent] Failed to report exited for session sess-hel: request not sent: out of time; not sent\n"),
            std::string::npos)
      << err;
  EXPECT_NE(out.find("[daemon] Reported 1 session(s) exited: sess-hel\n"
                     "[daemon] Unregistering daemon daemon-1...\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(err.find("[daemon] Failed to report"), std::string::npos) << err;
  EXPECT_EQ(err.find("next reconciliation"), std::string::npos) << err;
}

TEST_F(DaemonStops, EveryExitReportAtTheStopSaysWhatBecameOfItAndEverySessionLeftIsNamed) {
  // The service answers every "exited" report, the last one too, with an
  // error: each arrived, and none was taken.
  service().onPrefix("POST", "/api/v1/workspace/sessions/").respond([](const testing_support::RecordedRequest& r) {
    return nlohmann::json::parse(r.body).value("status", "") == "exited"
               ? testing_support::Reply::json(500, R"({"error":"boom"})")
               : testing_support::Reply::json(200, "{}");
  });
  service().on("POST", "/api/v1/workspace/sessions/batch-status").replyJSON(500, R"({"error":"boom"})");
  StopTiming timing;
  timing.agents = timing.lastReport = timing.unregister = std::chrono::minutes(2);
  start(timing);
  const std::vector<std::string> sessions = {"stop-001", "stop-002", "stop-003", "stop-004"};
  for (const auto& session : sessions) startAgent(session, "exec sleep 60");
  ASSERT_TRUE(eventually([&] {
    return std::all_of(sessions.begin(), sessions.end(), [&](const auto& s) { return !statuses(s).empty(); });
  }));
  auto [out, err] = stop();

  // The agents end with the daemon: each report is one of a stopping
  // daemon, and no reconciliation is promised.
  EXPECT_EQ(err.find("next reconciliation"), std::string::npos) << err;
  for (const auto& session : sessions) {
    EXPECT_EQ(statuses(session), (std::vector<std::string>{"running", "exited"}));
    EXPECT_NE(err.find("[agent] Failed to report exited for session " + session +
                       ": API error: boom; refused by the service\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[daemon] Failed to report exited for session " + session +
                       ": API error: boom; refused by the service\n"),
              std::string::npos)
        << err;
  }
  auto reported = batches();
  ASSERT_EQ(reported.size(), 1u);
  std::sort(reported[0].begin(), reported[0].end());
  EXPECT_EQ(reported[0], sessions);
  EXPECT_EQ(out.find("[daemon] Reported"), std::string::npos) << out;
}
}  // namespace
}  // namespace qvdaemon
