/*
 * Checks the client's daemon and workspace-session calls. runCases pins each call's method, path
 * and JSON body. replyTo hands one call a chosen status and body to test how replies are read.
 * ServiceFixture runs a recording service for tests that inspect headers, request counts and
 * timing. The report calls must succeed on any 2xx, whatever the body. RefreshWorkspaceToken must
 * send the session token and the client's channel, and it must turn every failure into a message
 * that never quotes a success body. An error body is quoted only after it is sanitised and cut to
 * 200 bytes on a character boundary. A shared RequestDeadline stops requests before they are sent
 * and cancels one already under way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "api/client.h"
#include "api/daemon.h"
#include "endpoint_check.h"

namespace daemons_test {

using api::Client;
using endpoint_check::done;
using endpoint_check::show;

// Renders a daemon as its id, so the register cases compare against "d-9".
std::string daemonID(const api::DaemonInfo& d) { return d.id; }

TEST(DaemonEndpoints, EachSendsItsMethodPathAndBody) {
  // The fields fill task_id, daemon_id, command, prompt, board_id, project_id, cwd and
  // agent_user_id in that order, as the "every field" body shows.
  const api::InitWorkspaceRequest everything{"t-1", "d-1", "claude", "Fix it", "b-1", "pr-1", "/src", "u-agent"};
  // Absent capabilities are sent as null, while an empty list is sent as []. machine_name is
  // always sent, even when empty. A status with no terminal leaves agent_terminal_id out, and an
  // absent batch is sent as "sessions":null.
  endpoint_check::runCases({
      {"list", "GET", "/daemon", "", R"([{"id":"d-1"},{"id":"d-2"}])",
       [](const Client& c) {
         // at() makes a list shorter than two fail the case instead of reading past its end.
         return show(c.ListDaemons(), [](const std::vector<api::DaemonInfo>& l) { return l.at(0).id + l.at(1).id; });
       },
       "d-1d-2"},
      {"register", "POST", "/daemon/register", R"({"capabilities":["exec","workspace"],"machine_name":"laptop"})",
       R"({"id":"d-9"})",
       [](const Client& c) {
         return show(c.RegisterDaemon("laptop", std::vector<std::string>{"exec", "workspace"}), daemonID);
       },
       "d-9"},
      {"register without capabilities", "POST", "/daemon/register", R"({"capabilities":null,"machine_name":"laptop"})",
       R"({"id":"d-9"})", [](const Client& c) { return show(c.RegisterDaemon("laptop", std::nullopt), daemonID); },
       "d-9"},
      {"register with no capabilities", "POST", "/daemon/register", R"({"capabilities":[],"machine_name":""})",
       R"({"id":"d-9"})",
       [](const Client& c) { return show(c.RegisterDaemon("", std::vector<std::string>{}), daemonID); }, "d-9"},
      {"unregister", "DELETE", "/daemon/d-1", "", "", [](const Client& c) { return done(c.UnregisterDaemon("d-1")); },
       "ok"},
      {"init with a task only", "POST", "/workspace/init", R"({"task_id":"t-1","daemon_id":""})",
       R"({"id":"ws-1"})",
       [](const Client& c) {
         // Only task_id is set here. daemon_id still goes out as "", and every other key is left
         // out.
         return show(c.InitWorkspace({"t-1"}), [](const api::InitWorkspaceResponse& r) { return r.id; });
       },
       "ws-1"},
      {"init with every field", "POST", "/workspace/init",
       R"({"task_id":"t-1","daemon_id":"d-1","command":"claude","prompt":"Fix it","board_id":"b-1",)"
       R"("project_id":"pr-1","cwd":"/src","agent_user_id":"u-agent"})",
       R"({"id":"ws-1"})",
       [&](const Client& c) {
         return show(c.InitWorkspace(everything), [](const api::InitWorkspaceResponse& r) { return r.id; });
       },
       "ws-1"},
      {"status without a terminal", "POST", "/workspace/sessions/s-1/status", R"({"status":"running"})", "",
       [](const Client& c) { return done(c.UpdateWorkspaceSessionStatus("s-1", "running", "")); }, "ok"},
      {"status with a terminal", "POST", "/workspace/sessions/s-1/status",
       R"({"agent_terminal_id":"term-1","status":"exited"})", "",
       [](const Client& c) { return done(c.UpdateWorkspaceSessionStatus("s-1", "exited", "term-1")); }, "ok"},
      {"batch of one", "POST", "/workspace/sessions/batch-status",
       R"({"sessions":[{"session_id":"s-1","status":"exited"}]})", "",
       [](const Client& c) {
         return done(c.BatchUpdateSessionStatus(std::vector<api::SessionStatusUpdate>{{"s-1", "exited"}}));
       },
       "ok"},
      {"batch that is empty", "POST", "/workspace/sessions/batch-status", R"({"sessions":[]})", "",
       [](const Client& c) { return done(c.BatchUpdateSessionStatus(std::vector<api::SessionStatusUpdate>{})); },
       "ok"},
      {"batch that is absent", "POST", "/workspace/sessions/batch-status", R"({"sessions":null})", "",
       [](const Client& c) { return done(c.BatchUpdateSessionStatus(std::nullopt)); }, "ok"},
      {"output with terminal control bytes", "POST", "/workspace/sessions/s-1/output",
       R"({"data":"\u001b[32mok\r\n"})", "",
       [](const Client& c) { return done(c.PostSessionOutput("s-1", "\x1b[32mok\r\n")); }, "ok"},
      {"output for an id with a slash", "POST", "/workspace/sessions/s%2F1/output", R"({"data":""})", "",
       [](const Client& c) { return done(c.PostSessionOutput("s/1", "")); }, "ok"},
  });
}

TEST(DaemonEndpoints, ReportsSucceedOnAnySuccessWhateverTheBody) {
  // These calls report work and return nothing to decode, so their success depends only on the
  // status.
  const endpoint_check::Call reports[] = {
      [](const Client& c) { return done(c.UnregisterDaemon("d-1")); },
      [](const Client& c) { return done(c.UpdateWorkspaceSessionStatus("s-1", "running", "")); },
      [](const Client& c) { return done(c.BatchUpdateSessionStatus(std::nullopt)); },
      [](const Client& c) { return done(c.PostSessionOutput("s-1", "x")); },
  };
  for (const auto& call : reports) {
    // A 200 with an HTML body and a 202 or 204 with an empty body must all succeed, which shows
    // the body is never decoded.
    for (const auto& [status, body] : {std::pair{200, "<html>ok</html>"}, std::pair{202, ""}, std::pair{204, ""}}) {
      SCOPED_TRACE(std::to_string(status) + " " + body);
      auto got = endpoint_check::replyTo(call, status, body);
      EXPECT_TRUE(got.has_value()) << got.error().message;
    }
    // On a 404, the "error" field of the JSON body is quoted after "API error: ".
    auto refused = endpoint_check::replyTo(call, 404, R"({"error":"session not found"})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "API error: session not found");
  }
}

TEST(DaemonEndpoints, DaemonListIsABareArray) {
  // A list wrapped in an object instead of a bare array must fail to decode.
  auto got = endpoint_check::replyTo([](const Client& c) { return c.ListDaemons(); }, 200,
                                     R"({"daemons":[{"id":"d-1"}]})");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
}

TEST(DaemonEndpoints, RecordsReadEveryKeyWithTimesAsText) {
  // A null group_id reads as "". Time keys are kept as raw text, so values like "c" and "u" decode
  // without error.
  auto daemons = endpoint_check::replyTo([](const Client& c) { return c.ListDaemons(); }, 200, R"([{
    "id":"d-1","owner_id":"u-1","group_id":null,"group_permission":"rw","machine_name":"laptop","machine_id":"m-1",
    "client_type":"qv","alias":"Work","platform":"darwin","status":"online","last_heartbeat":"2025-01-01T10:00:00Z",
    "capabilities":["exec","workspace"],"created_at":"c","updated_at":"u"}])");
  ASSERT_TRUE(daemons.has_value()) << daemons.error().message;
  ASSERT_EQ(daemons->size(), 1u);
  const api::DaemonInfo& d = (*daemons)[0];
  EXPECT_EQ(d.group_id, "");
  EXPECT_EQ(d.group_permission, "rw");
  EXPECT_EQ(d.machine_name, "laptop");
  EXPECT_EQ(d.machine_id, "m-1");
  EXPECT_EQ(d.client_type, "qv");
  EXPECT_EQ(d.alias, "Work");
  EXPECT_EQ(d.platform, "darwin");
  EXPECT_EQ(d.status, "online");
  EXPECT_EQ(d.last_heartbeat, "2025-01-01T10:00:00Z");
  EXPECT_EQ(d.capabilities, (std::vector<std::string>{"exec", "workspace"}));

  // A missing agent_terminal_id reads as "". The nested config object fills session->config, and a
  // date-only created_at stays as text.
  auto session = endpoint_check::replyTo([](const Client& c) { return c.InitWorkspace({"t-1"}); }, 200, R"({
    "id":"ws-1","owner_id":"u-1","task_id":"t-1","actor_id":"u-agent","daemon_id":"d-1","status":"pending",
    "config":{"cwd":"/src","impl_tool":"claude","cli_context":"prod","tmux_session":"qv-ws-1"},
    "created_at":"2025-01-01","created_by":"u-1"})");
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->actor_id, "u-agent");
  EXPECT_EQ(session->agent_terminal_id, "");
  EXPECT_EQ(session->config.cwd, "/src");
  EXPECT_EQ(session->config.impl_tool, "claude");
  EXPECT_EQ(session->config.cli_context, "prod");
  EXPECT_EQ(session->config.tmux_session, "qv-ws-1");
  EXPECT_EQ(session->created_at, "2025-01-01");
}

// The refresh authenticates with the session's token, never with the
// client's own credential.
TEST(RequestDeadline, RequestsKeepToItAndNoneLeavesOnceItIsClosed) {
  // The fallback answers any other request 200 with a token. The stuck output call is held for ten
  // minutes, so only closing the deadline can end it.
  endpoint_check::ServiceFixture fixture;
  fixture.service.setFallback(
      [](const testing_support::RecordedRequest&) { return testing_support::Reply::json(200, R"({"token":"fresh"})"); });
  fixture.service.on("POST", "/api/v1/workspace/sessions/stuck/output").delay(std::chrono::minutes(10)).replyJSON(200, "{}");
  // The deadline is shared, so the test can still move or close it after the client holds it.
  auto deadline = std::make_shared<api::RequestDeadline>();
  Client client = fixture.client.WithDeadline(deadline);

  // No time set: requests go as usual.
  EXPECT_TRUE(client.UpdateWorkspaceSessionStatus("s-1", "running", "cli-t").has_value());

  // A deadline that has passed: nothing is sent.
  deadline->Set(std::chrono::steady_clock::now());
  // A deadline set to now has already passed by the time this request would leave, so it is
  // refused before sending.
  auto late = client.PostSessionOutput("s-1", "eA==");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message, "request not sent: out of time");
  // The refresh wraps the same refusal in its "refresh request failed: " prefix, the same prefix
  // it puts on transport errors.
  auto refresh = client.RefreshWorkspaceToken("s-1", "session-token");
  ASSERT_FALSE(refresh.has_value());
  EXPECT_EQ(refresh.error().message, "refresh request failed: request not sent: out of time");
  // Only the first status update reached the service.
  EXPECT_EQ(fixture.service.requestCount(), 1u);

  // A request under way when the deadline closes is abandoned.
  deadline->Set(std::chrono::steady_clock::now() + std::chrono::minutes(10));
  // The closer waits until the stuck request has arrived, so the close lands while the request is
  // under way, not before it is sent. The 60-second limit bounds that wait.
  std::thread closer([&] {
    fixture.service.waitForRequests(2, std::chrono::seconds(60));
    deadline->Close();
  });
  auto stuck = client.PostSessionOutput("stuck", "eA==");
  closer.join();
  ASSERT_FALSE(stuck.has_value());
  // The message only has to contain "canceled".
  EXPECT_NE(stuck.error().message.find("canceled"), std::string::npos) << stuck.error().message;

  // Closed: nothing more leaves, but a copy held to another deadline does.
  EXPECT_FALSE(client.UnregisterDaemon("d-1").has_value());
  // The count stays at 2, because the unregister after the close was refused before sending.
  EXPECT_EQ(fixture.service.requestCount(), 2u);
  // WithDeadline(nullptr) returns a copy with no deadline, so this request goes out and the count
  // reaches 3.
  EXPECT_TRUE(client.WithDeadline(nullptr).UnregisterDaemon("d-1").has_value());
  EXPECT_EQ(fixture.service.requestCount(), 3u);
}

TEST(RefreshWorkspaceToken, SendsTheSessionTokenAndTheClientsChannel) {
  struct HeaderCase {
    const char* name;
    std::optional<std::string> channel;  // unset keeps the default channel
    std::optional<std::string> wantChannel;
  };
  // Leaving channel unset keeps the default "cli:qv-cli". Setting it to an empty string drops the
  // X-QV-Channel header entirely.
  const HeaderCase cases[] = {
      {"default channel", std::nullopt, "cli:qv-cli"},
      {"another channel", "cli:local-sync", "cli:local-sync"},
      {"no channel", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint_check::ServiceFixture fixture;
    fixture.service.setFallback([](const testing_support::RecordedRequest&) {
      return testing_support::Reply::json(200, R"({"token":"fresh"})");
    });
    Client client = c.channel ? fixture.client.WithAuditChannel(*c.channel) : fixture.client;
    auto token = client.RefreshWorkspaceToken("s-1", "session-token");
    ASSERT_TRUE(token.has_value()) << token.error().message;
    EXPECT_EQ(*token, "fresh");

    auto sent = fixture.service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/v1/workspace/sessions/s-1/refresh-token");
    // The body is empty, yet Content-Type is still application/json.
    EXPECT_EQ(sent[0].body, "");
    // Exactly one Authorization value is sent, and it carries the session token.
    EXPECT_EQ(sent[0].headerValues("Authorization"), std::vector<std::string>{"Bearer session-token"});
    EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(sent[0].header("X-QV-Channel"), c.wantChannel);
  }
}

// An empty session token still goes out as the bearer credential: the
// client's own credential must never stand in for it.
TEST(RefreshWorkspaceToken, AnEmptySessionTokenIsSentAsItIsNeverTheClientsCredential) {
  endpoint_check::ServiceFixture fixture;
  fixture.service.setFallback([](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(200, R"({"token":"fresh"})");
  });
  auto token = fixture.client.RefreshWorkspaceToken("s-1", "");
  ASSERT_TRUE(token.has_value()) << token.error().message;
  EXPECT_EQ(*token, "fresh");
  auto sent = fixture.service.requests();
  ASSERT_EQ(sent.size(), 1u);
  // A second value would mean another credential was also sent, so the count is checked before the
  // value.
  std::vector<std::string> authorization = sent[0].headerValues("Authorization");
  ASSERT_EQ(authorization.size(), 1u) << ::testing::PrintToString(sent[0]);
  // An empty token gives just "Bearer", with nothing after it.
  EXPECT_EQ(authorization[0], "Bearer");
}

TEST(RefreshWorkspaceToken, SucceedsOnAny2xxThatCarriesAToken) {
  struct Reply {
    int status;
    const char* body;
    const char* want;
  };
  // Extra keys such as expires_in are ignored, and whitespace around the object is accepted.
  const Reply replies[] = {
      {200, R"({"token":"t-200"})", "t-200"},
      {201, R"({"token":"t-201","expires_in":3600})", "t-201"},
      {202, R"( {"token":"t-202"} )", "t-202"},
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.status);
    auto got = endpoint_check::replyTo([](const Client& c) { return c.RefreshWorkspaceToken("s-1", "old"); },
                                       r.status, r.body);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, r.want);
  }
}

TEST(RefreshWorkspaceToken, FailuresNameTheirCauseWithoutLeakingASuccessBody) {
  // 300 bytes are cut to the first 200.
  const std::string longBody(300, 'x');
  // 199 bytes, then a two-byte character straddling the 200-byte limit.
  const std::string straddling = std::string(199, 'y') + "\xC3\xA9" + "tail";
  struct FailureCase {
    const char* name;
    int status;
    std::string body;
    std::string want;
  };
  // A 2xx without a usable token, including a 204 with no body, says "refresh returned no token".
  // Any other status quotes the body after "refresh failed (status N): ", and a 302 is also
  // treated as a failure.
  const FailureCase cases[] = {
      {"no token key", 200, R"({"access":"x"})", "refresh returned no token"},
      {"empty token", 200, R"({"token":""})", "refresh returned no token"},
      {"null token", 201, R"({"token":null})", "refresh returned no token"},
      {"no body", 204, "", "refresh returned no token"},
      {"rejected", 401, R"({"error":"token expired"})", R"(refresh failed (status 401): {"error":"token expired"})"},
      {"redirect", 302, "", "refresh failed (status 302): "},
      {"control characters replaced", 500, "line one\nline two\t\x1b[31mred\r\n",
       "refresh failed (status 500): line one line two  [31mred"},
      {"C1 controls and stray bytes replaced", 500, "a\xC2\x9B" "31mb\x9B" "c\xC3\xA9\xC2\x85",
       "refresh failed (status 500): a 31mb\xEF\xBF\xBD" "c\xC3\xA9"},
      {"bidirectional controls replaced, the zero-width joiner kept", 500,
       "evil\u202Edm.exe \u2066x\u2069\u200F \U0001F469\u200D\U0001F4BB",
       "refresh failed (status 500): evil dm.exe  x   \U0001F469\u200D\U0001F4BB"},
      {"the Arabic letter mark and the line and paragraph separators replaced", 500, "a\u061Cb\u2028c\u2029d",
       "refresh failed (status 500): a b c d"},
      {"long body cut", 502, longBody, "refresh failed (status 502): " + std::string(200, 'x')},
      {"cut on a character boundary", 503, straddling, "refresh failed (status 503): " + std::string(199, 'y')},
      {"a three-byte character across the limit dropped", 503, std::string(198, 'y') + "\xE2\x82\xAC" + "z",
       "refresh failed (status 503): " + std::string(198, 'y')},
      {"a four-byte character ending at the limit kept", 503, std::string(196, 'y') + "\xF0\x9F\x98\x80" + "z",
       "refresh failed (status 503): " + std::string(196, 'y') + "\xF0\x9F\x98\x80"},
      // Whatever the JSON library makes of a success reply, it is an error.
      {"a number out of range", 200, R"({"token":"t","n":1e400})", "failed to decode refresh response: invalid JSON"},
      {"nested deeper than any record", 200, R"({"token":"t","n":)" + std::string(100000, '[') + "}",
       "failed to decode refresh response: JSON nested deeper than 256 levels"},
      {"a body of stray bytes still shows its first 200", 500, std::string(300, '\x80'),
       "refresh failed (status 500): " + [] {
         // The limit counts input bytes. Each of the first 200 stray bytes becomes a three-byte
         // replacement character, so the quoted part is 600 bytes long.
         std::string replaced;
         for (int i = 0; i < 200; ++i) replaced += "\xEF\xBF\xBD";
         return replaced;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = endpoint_check::replyTo([](const Client& client) { return client.RefreshWorkspaceToken("s-1", "old"); },
                                       c.status, c.body);
    // If the call unexpectedly succeeds, the token it returned is printed.
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

TEST(RefreshWorkspaceToken, UndecodableSuccessReplyIsAnErrorThatQuotesNothingOfIt) {
  // The bodies are bare text, an unclosed object, a number as the token, and an array. The error
  // must not quote any of them, which the check for "secret" confirms.
  for (const char* body : {"tok-secret-123", R"({"token":"tok-secret-123")", R"({"token":42})", R"(["tok-secret-123"])"}) {
    SCOPED_TRACE(body);
    auto got = endpoint_check::replyTo([](const Client& c) { return c.RefreshWorkspaceToken("s-1", "old"); }, 200,
                                       body);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with("failed to decode refresh response: ")) << got.error().message;
    EXPECT_EQ(got.error().message.find("secret"), std::string::npos) << got.error().message;
  }
}

TEST(RefreshWorkspaceToken, TransportFailureIsWrapped) {
  testing_support::ClientEnv env;
  // Nothing listens on port 1 of the loopback address.
  auto got = api::NewClient("http://127.0.0.1:1", "user-token").RefreshWorkspaceToken("s-1", "old");
  ASSERT_FALSE(got.has_value());
  // A connection failure carries the refresh prefix.
  EXPECT_TRUE(got.error().message.starts_with("refresh request failed: ")) << got.error().message;
}

TEST(RefreshWorkspaceToken, RefusesWhatWouldBreakTheRequestBeforeSending) {
  endpoint_check::ServiceFixture fixture;
  // A CR LF in the token would add a header, and ".." or an empty session id would change the
  // path. All three are refused, and none reaches the service.
  EXPECT_FALSE(fixture.client.RefreshWorkspaceToken("s-1", "tok\r\nX-Injected: 1").has_value());
  EXPECT_FALSE(fixture.client.RefreshWorkspaceToken("..", "tok").has_value());
  EXPECT_FALSE(fixture.client.RefreshWorkspaceToken("", "tok").has_value());
  EXPECT_EQ(fixture.service.requestCount(), 0u);

  fixture.service.setFallback([](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(200, R"({"token":"fresh"})");
  });
  // Reserved characters are escaped rather than refused: / becomes %2F and ? becomes %3F, so the
  // id stays a single path segment.
  auto escaped = fixture.client.RefreshWorkspaceToken("s/1?x", "tok");
  ASSERT_TRUE(escaped.has_value()) << escaped.error().message;
  ASSERT_EQ(fixture.service.requestCount(), 1u);
  EXPECT_EQ(fixture.service.requests()[0].target, "/api/v1/workspace/sessions/s%2F1%3Fx/refresh-token");
}

}  // namespace
