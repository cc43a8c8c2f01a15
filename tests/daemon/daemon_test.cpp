#include "daemon/daemon.h"

#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include "daemon_fixture.h"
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

}  // namespace
}  // namespace qvdaemon
