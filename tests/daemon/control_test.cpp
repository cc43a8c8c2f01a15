/*
 * Tests the daemon's control server. HealthServer binds a port, and Start serves health, status
 * and shutdown with the fixture's agent table; a shutdown cancels the stop_ context, which the
 * tests watch with Cancelled and WaitFor. Real requests go through httplib. ControlRoutes, fed by
 * ParseControlHead, is tested without a socket, as is ParseControlReply; ControlRequest is the
 * client the commands use. Other tests cover the Host and Origin checks, a port already taken, and
 * threads that cannot start.
 */
#include "daemon/control.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "daemon/agents.h"
#include "daemon/pending.h"
#include "daemon_fixture.h"
#include "thread_refusal.h"

namespace qvdaemon {
namespace control_test {

using namespace std::chrono_literals;

// A control server on a port of its own (the daemon's fixed port is for the
// end-to-end runs) with an empty agent table.
class ControlServer : public daemon_test::DaemonTest {
 protected:
  // agents_ is built from pending_ and tokens_, so those two are declared before it and are
  // constructed first.
  ControlServer()
      : pending_(home().path().string()), tokens_(home().path().string()),
        agents_(client(), workspace::DefaultBlacklist(), pending_, tokens_) {
    // Port 0 lets the system pick a free port; server_->port() reports it afterwards.
    auto bound = HealthServer::Bind(0);
    EXPECT_TRUE(bound.has_value());
    server_ = std::move(*bound);
    // The start time passed here is what the uptime in health and status counts from.
    EXPECT_TRUE(server_->Start("daemon-1", agents_, stop_, std::chrono::steady_clock::now()).has_value());
  }

  const AgentManager& agents() const { return agents_; }

  // A fresh client for each call. A failed connection gives a false Result, which the
  // refused-thread test expects. Headers given here, Host among them, go out as passed.
  httplib::Result request(const std::string& method, const std::string& path,
                          httplib::Headers headers = {}) {
    httplib::Client http("127.0.0.1", server_->port());
    return http.send([&] {
      httplib::Request req;
      req.method = method;
      req.path = path;
      req.headers = std::move(headers);
      return req;
    }());
  }

  // Cancelled by an accepted shutdown. server_ is public so that tests can read its port and call
  // Shutdown.
  Context stop_ = Context::Background();
  std::unique_ptr<HealthServer> server_;

 private:
  PendingManager pending_;
  TokenFileManager tokens_;
  AgentManager agents_;
};

// Health and status ignore the method and the query string. ordered_json keeps the body's key
// order, so the check also shows that the keys come alphabetically.
TEST_F(ControlServer, HealthAndStatusAnswerAnyMethod) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    auto health = request(method, "/health?x=1");
    ASSERT_TRUE(health) << method;
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->get_header_value("Content-Type"), "application/json");
    auto body = nlohmann::ordered_json::parse(health->body);
    EXPECT_TRUE(health->body.ends_with("}\n"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"agents", "daemon_id", "pid", "status", "uptime"}));
    EXPECT_EQ(body["agents"], 0);
    EXPECT_EQ(body["daemon_id"], "daemon-1");
    EXPECT_EQ(body["pid"], ::getpid());
    EXPECT_EQ(body["status"], "ok");
    EXPECT_TRUE(body["uptime"].get<std::string>().ends_with("s"));

    auto status = request(method, "/status");
    ASSERT_TRUE(status) << method;
    EXPECT_EQ(status->status, 200);
    EXPECT_TRUE(status->body.starts_with(R"({"agents":[],"daemon_id":"daemon-1","pid":)")) << status->body;
  }
  EXPECT_FALSE(stop_.Cancelled());
}

TEST_F(ControlServer, OtherPathsAreNotFound) {
  // Paths must match exactly: no prefix and no trailing slash.
  for (const char* path : {"/healthz", "/health/", "/"}) {
    auto reply = request("GET", path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
  }
}

TEST_F(ControlServer, ShutdownTakesPostOnlyAndStopsTheDaemonAfterAnswering) {
  for (const char* method : {"GET", "PUT"}) {
    auto refused = request(method, "/shutdown");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    EXPECT_EQ(refused->body, "POST only\n");
  }
  // Not cancelled after 150 ms, so the refused methods asked for no stop.
  EXPECT_FALSE(stop_.WaitFor(150ms));

  // The second POST is still answered 200, because the stop comes after answering.
  auto first = request("POST", "/shutdown");
  auto second = request("POST", "/shutdown");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, R"({"status":"shutting_down"})");
  EXPECT_EQ(second->status, 200);
  EXPECT_TRUE(stop_.WaitFor(5s));
}

TEST_F(ControlServer, RequestsFromBrowsersOrForOtherHostsAreForbidden) {
  const std::string port = std::to_string(server_->port());
  const std::pair<httplib::Headers, int> cases[] = {
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "127.0.0.1:" + port}, {"Origin", "http://127.0.0.1:" + port}}, 403},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
  };
  for (const auto& [headers, status] : cases) {
    auto reply = request("POST", "/shutdown", headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << headers.begin()->second;
  }
  // Only the request addressed properly asked for a shutdown... and it was
  // the first, so the daemon stops.
  EXPECT_TRUE(stop_.WaitFor(5s));
}

TEST_F(ControlServer, ASecondServerCannotShareThePort) {
  // The error gives the address and the bind failure that the system reports.
  auto second = HealthServer::Bind(server_->port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message,
            "health server listen failed (another daemon running?): listen tcp 127.0.0.1:" +
                std::to_string(server_->port()) + ": bind: address already in use");
}

TEST_F(ControlServer, AConnectionNoThreadCanTakeIsClosedAndTheServerGoesOn) {
  testing::internal::CaptureStderr();
  {
    // While refused is in scope no thread can start, so each connection is closed unanswered; the
    // same server answers once it ends.
    daemon_test::RefusedThreads refused;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(request("GET", "/health")) << i;
  }
  auto health = request("GET", "/health");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // Said once for the whole spell.
  EXPECT_EQ(err, "[health] Cannot take connections: cannot start thread: Resource temporarily unavailable; "
                 "retrying\n");
}

TEST_F(ControlServer, AServerWithoutAThreadToServeOnFailsToStart) {
  auto bound = HealthServer::Bind(0);
  ASSERT_TRUE(bound.has_value());
  daemon_test::RefusedThreads refused;
  // Without a thread, Start returns an error instead of serving.
  auto started = (*bound)->Start("daemon-2", agents(), stop_, std::chrono::steady_clock::now());
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "health server: cannot start thread: Resource temporarily unavailable");
}

// What the routes answer, decided without a socket, for a daemon that has
// been up 62.5 seconds on the fixed port.
TEST_F(ControlServer, EachRequestHeadGetsItsAnswer) {
  // The clock below returns startedAt plus 62.5 s, which is shown as 1m2.5s (1 minute and 2.5 s).
  const auto startedAt = std::chrono::steady_clock::time_point{};
  // The cases use port 19514 and accept it while refusing 19515, so only kControlPort passes the
  // Host check here.
  ControlRoutes routes("daemon-1", agents(), kControlPort, startedAt, [&] { return startedAt + 62500ms; });
  const std::string pid = std::to_string(::getpid());
  const std::string health =
      R"({"agents":0,"daemon_id":"daemon-1","pid":)" + pid + R"(,"status":"ok","uptime":"1m2.5s"})" + "\n";
  const std::string status = R"({"agents":[],"daemon_id":"daemon-1","pid":)" + pid + R"(,"uptime":"1m2.5s"})" + "\n";
  const std::string json = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  struct Case {
    std::string head;
    int status;
    std::string contentType;
    std::string body;
    bool noSniff = false;
    bool stopsDaemon = false;
  };
  // Header names match in any case and Host values are trimmed of spaces and tabs, but the method
  // is case-sensitive, so "post" gets 405. noSniff is set only on 405 answers, and stopsDaemon
  // only on an accepted POST /shutdown. Origin "null", a control byte after the port, or no Host
  // at all are each forbidden.
  const Case cases[] = {
      {"GET /health?x=1 HTTP/1.1\r\nHost: 127.0.0.1:19514", 200, json, health},
      {"POST /health HTTP/1.1\r\nhost: \t localhost:19514 ", 200, json, health},
      {"DELETE /status HTTP/1.1\r\nUser-Agent: x\r\nHOST: 127.0.0.1:19514", 200, json, status},
      {"POST /shutdown HTTP/1.1\r\nHost: 127.0.0.1:19514", 200, text, R"({"status":"shutting_down"})", false, true},
      {"GET /shutdown HTTP/1.1\r\nHost: 127.0.0.1:19514", 405, text, "POST only\n", true},
      {"post /shutdown HTTP/1.1\r\nHost: 127.0.0.1:19514", 405, text, "POST only\n", true},
      {"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:19514", 404, text, "404 page not found\n"},
      {"GET /health/ HTTP/1.1\r\nHost: 127.0.0.1:19514", 404, text, "404 page not found\n"},
      // From a browser, or addressed to any other name or port.
      {"POST /shutdown HTTP/1.1\r\nHost: 127.0.0.1:19514\r\norigin: null", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1\r\nOrigin: http://127.0.0.1:19514\r\nHost: 127.0.0.1:19514", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1\r\nHost: evil.example:19514", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1:19515", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1:19514\x1b", 403, text, "Forbidden\n"},
      {"GET /status HTTP/1.1", 403, text, "Forbidden\n"},
  };
  for (const auto& c : cases) {
    auto request = ParseControlHead(c.head);
    ASSERT_TRUE(request) << c.head;
    // route only decides; stopsDaemon tells the server to cancel the daemon after it has answered.
    ControlAnswer answer = routes.route(*request);
    EXPECT_EQ(answer.status, c.status) << c.head;
    EXPECT_EQ(answer.contentType, c.contentType) << c.head;
    EXPECT_EQ(answer.body, c.body) << c.head;
    EXPECT_EQ(answer.noSniff, c.noSniff) << c.head;
    EXPECT_EQ(answer.stopsDaemon, c.stopsDaemon) << c.head;
  }
  // No request line to route: the server answers 400.
  for (const char* head : {"", "GET", "GET /health", "\r\nHost: 127.0.0.1:19514"}) {
    // A head needs a method, a path and a version on its first line; an empty first line fails as
    // well.
    EXPECT_FALSE(ParseControlHead(head)) << head;
  }
}

TEST(ControlReplies, TheStatusLineIsReadWholeAndAMalformedOneIsNamed) {
  struct Case {
    std::string response;
    int status;  // 0: an error
    std::string bodyOrError;
  };
  // Only HTTP/1.0 and 1.1 are accepted, with a three-digit code after a single space; the reason
  // phrase is optional. The body is everything after the first blank line. A first line without a
  // space is quoted whole, and a double space yields an empty code.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}\n", 200, "{}\n"},
      {"HTTP/1.0 405 Method Not Allowed\r\n\r\nPOST only\n", 405, "POST only\n"},
      {"HTTP/1.1 404\r\n\r\n", 404, ""},
      {"HTTP/1.1 200 OK\r\n\r\n\r\n\r\n", 200, "\r\n\r\n"},
      {"", 0, R"(malformed HTTP response "")"},
      {"garbage", 0, R"(malformed HTTP response "garbage")"},
      {"garbage\r\n\r\n", 0, R"(malformed HTTP response "garbage")"},
      {"HTTP/2 200 OK\r\n\r\n", 0, R"(malformed HTTP version "HTTP/2")"},
      {"HTTP/1.x 200 OK\r\n\r\n", 0, R"(malformed HTTP version "HTTP/1.x")"},
      {"\x1b[2J 200 OK\r\n\r\n", 0, R"(malformed HTTP version "\x1b[2J")"},
      {"HTTP/1.1 20 OK\r\n\r\n", 0, R"(malformed HTTP status code "20")"},
      {"HTTP/1.1 2000 OK\r\n\r\n", 0, R"(malformed HTTP status code "2000")"},
      {"HTTP/1.1 99999999999 OK\r\n\r\n", 0, R"(malformed HTTP status code "99999999999")"},
      {"HTTP/1.1 200OK\r\n\r\n", 0, R"(malformed HTTP status code "200OK")"},
      {"HTTP/1.1 -20 OK\r\n\r\n", 0, R"(malformed HTTP status code "-20")"},
      {"HTTP/1.1  200 OK\r\n\r\n", 0, R"(malformed HTTP status code "")"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", 0, "malformed HTTP response: the headers have no end"},
  };
  for (const auto& c : cases) {
    auto reply = ParseControlReply(c.response);
    if (c.status == 0) {
      ASSERT_FALSE(reply.has_value()) << c.response;
      EXPECT_EQ(reply.error().message, c.bodyOrError) << c.response;
    } else {
      // The message is built only when the assertion fails, which is exactly when reply holds an
      // error.
      ASSERT_TRUE(reply.has_value()) << c.response << reply.error().message;
      EXPECT_EQ(reply->status, c.status) << c.response;
      EXPECT_EQ(reply->body, c.bodyOrError) << c.response;
    }
  }
}

// ControlRequest takes a timeout and a port. After Shutdown nothing listens on that port, so the
// second call returns an error.
TEST_F(ControlServer, TheCommandsClientReadsTheAnswer) {
  auto reply = ControlRequest("GET", "/health", 2s, server_->port());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find(R"("daemon_id":"daemon-1")"), std::string::npos);

  server_->Shutdown();
  EXPECT_FALSE(ControlRequest("GET", "/health", 2s, server_->port()).has_value());
}

}  // namespace
}  // namespace qvdaemon
