#include "daemon/daemon.h"

#include <gtest/gtest.h>

#include "daemon_fixture.h"
#include "thread_refusal.h"

namespace qvdaemon {
namespace daemon_events_test {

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

}  // namespace
}  // namespace qvdaemon
