/*
 * Exercises FakeService, a loopback HTTP server whose replies are scripted per method and path,
 * and which records every request it receives. Routes can be exact, prefix, fixed replies,
 * sequences, responders built from the request, delayed replies or held-open event streams. Tests
 * send requests either through httplib clients or as raw bytes through sendRaw, then compare what
 * the service recorded. StreamReader reads a streamed reply on its own thread. It hands over the
 * status and headers through a promise, and body chunks through a buffer guarded by a mutex and
 * condition variable. Any request that matches no route is expected to get a JSON 404.
 */
#include "support/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {
namespace fake_service_test {

using namespace std::chrono_literals;

// Sends bytes as they are, so nothing between the test and the server can
// re-encode the request line, and returns the whole raw response.
std::string sendRaw(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a write to a peer that already closed into an error return instead of a
    // SIGPIPE that would end the test binary. A partial send loops on the rest.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buf[4096];
  // Reads until recv returns 0, when the server closes, or returns an error. A server that kept
  // the connection open would block here.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return response;
}

std::string get(const std::string& target, const std::string& verb = "GET") {
  // Connection: close makes the server close after its reply, which is what ends sendRaw's read
  // loop.
  return verb + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

// The cases cover an encoded slash decoded in the path, a trailing '?' that leaves an empty query,
// a split at the first '?' only, and raw non-ASCII bytes kept as they are. In every case the
// target is recorded exactly as sent, and the query stays undecoded.
TEST(FakeService, RecordsTheRequestTargetByteExactAndDecodesOnlyThePath) {
  struct Case {
    std::string target;
    std::string path;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"/a%2Fb?q=x%20y", "/a/b", "q=x%20y"},
      {"/api/v1/tasks?search=a+b&tags=x%2Cy", "/api/v1/tasks", "search=a+b&tags=x%2Cy"},
      {"/api/v1/notes/%7Eme%E2%9C%93", "/api/v1/notes/~me\xE2\x9C\x93", ""},
      {"/api/v1/tasks?", "/api/v1/tasks", ""},
      {"/q?x=1?y=2", "/q", "x=1?y=2"},
      {"/q?x=%3F?", "/q", "x=%3F?"},
      {"/caf\xC3\xA9?name=\xC3\xA9t\xC3\xA9", "/caf\xC3\xA9", "name=\xC3\xA9t\xC3\xA9"},
  };
  FakeService fake;
  for (const auto& c : cases) {
    std::string response = sendRaw(fake.port(), get(c.target));
    // No route is scripted, so each request must come back as 404. This shows the server accepted
    // each odd target rather than rejecting it.
    EXPECT_TRUE(response.starts_with("HTTP/1.1 404")) << c.target << "\n" << response;
  }
  auto recorded = fake.requests();
  // The requests go out one after another, so recorded[i] lines up with cases[i].
  ASSERT_EQ(recorded.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    EXPECT_EQ(recorded[i].method, "GET");
    EXPECT_EQ(recorded[i].target, cases[i].target);
    EXPECT_EQ(recorded[i].path, cases[i].path);
    EXPECT_EQ(recorded[i].query, cases[i].query);
  }
}

TEST(FakeService, QueryParamDecodesValuesAndTellsAbsentFromEmpty) {
  RecordedRequest r;
  r.query = "search=a+b%26c&tags=&flag&page=2";
  // Splitting on '&' comes before decoding, so %26 stays inside the value as '&', and '+' becomes
  // a space.
  EXPECT_EQ(r.queryParam("search"), "a b&c");
  EXPECT_EQ(r.queryParam("tags"), "");
  // A bare name with no '=' counts as present with an empty value, while a name that never appears
  // gives nullopt.
  EXPECT_EQ(r.queryParam("flag"), "");
  EXPECT_EQ(r.queryParam("page"), "2");
  EXPECT_EQ(r.queryParam("limit"), std::nullopt);
}

TEST(FakeService, RecordedRequestPrintsLikeTheRequestItself) {
  RecordedRequest r;
  r.method = "POST";
  r.target = "/api/v1/tasks?x=1";
  r.headers = {{"Content-Type", "application/json"}, {"X-QV-Channel", "cli:qv-cli"}};
  r.body = "{}";
  // Printed as the method and target, each header as "Name: value" in order, a blank line, then
  // the body.
  EXPECT_EQ(testing::PrintToString(r), "POST /api/v1/tasks?x=1\nContent-Type: application/json\n"
                                       "X-QV-Channel: cli:qv-cli\n\n{}");
}

TEST(FakeService, ScriptedRouteAnswersWithItsStatusBodyAndHeaders) {
  FakeService fake;
  // The listed headers, including Content-Type, are expected to reach the client exactly as given.
  fake.on("POST", "/api/v1/tasks").reply(201, "created!", {{"X-Trace", "t-1"}, {"Content-Type", "text/plain"}});
  fake.on("GET", "/api/v1/tasks").replyJSON(200, R"([{"id":"1"}])");

  httplib::Client client(fake.url());
  auto created = client.Post("/api/v1/tasks", "{}", "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  EXPECT_EQ(created->body, "created!");
  EXPECT_EQ(created->get_header_value("X-Trace"), "t-1");
  EXPECT_EQ(created->get_header_value("Content-Type"), "text/plain");

  // The query takes no part in matching.
  auto listed = client.Get("/api/v1/tasks?limit=5");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(listed->body, R"([{"id":"1"}])");
  EXPECT_EQ(listed->get_header_value("Content-Type"), "application/json");

  // Method and path both select the route.
  auto wrongMethod = client.Delete("/api/v1/tasks");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 404);
}

TEST(FakeService, SequenceAnswersInOrderThenRepeatsTheLastReply) {
  FakeService fake;
  // Five GETs against three replies: each reply is used once in order, and the last one then
  // answers every later request.
  fake.on("GET", "/api/v1/health").sequence({Reply::text(503, "down"), Reply::json(500, "{}"), Reply::text(200, "ok")});
  httplib::Client client(fake.url());
  std::vector<std::pair<int, std::string>> got;
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get("/api/v1/health");
    ASSERT_TRUE(res);
    got.emplace_back(res->status, res->body);
  }
  std::vector<std::pair<int, std::string>> want = {{503, "down"}, {500, "{}"}, {200, "ok"}, {200, "ok"}, {200, "ok"}};
  EXPECT_EQ(got, want);
}

TEST(FakeService, ScriptingARouteAgainReplacesTheEarlierScript) {
  FakeService fake;
  fake.on("GET", "/api/v1/me").reply(500, "old");
  httplib::Client client(fake.url());
  EXPECT_EQ(client.Get("/api/v1/me")->body, "old");
  // Scripting the same method and path again replaces the earlier reply rather than queueing
  // behind it.
  fake.on("GET", "/api/v1/me").reply(200, "new");
  EXPECT_EQ(client.Get("/api/v1/me")->body, "new");
  EXPECT_EQ(client.Get("/api/v1/me")->status, 200);
}

TEST(FakeService, UnscriptedRequestsAnswer404InJSONAndAreRecorded) {
  FakeService fake;
  fake.on("GET", "/api/v1/tasks").reply(200, "[]");
  httplib::Client client(fake.url());
  // The scripted GET is on another path and method, so this PATCH falls through to the 404, yet it
  // is still recorded with its body.
  auto res = client.Patch("/api/v1/tasks/abc", R"({"title":"x"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, R"({"error":"not found"})");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  auto recorded = fake.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "PATCH");
  EXPECT_EQ(recorded[0].path, "/api/v1/tasks/abc");
  EXPECT_EQ(recorded[0].body, R"({"title":"x"})");
}

// Expects an exact route to beat any prefix, and /abc/notes/9 to get the longer prefix's reply.
// "/api/v1/tasks" without the trailing slash matches no prefix and gets the 404.
TEST(FakeService, PrefixRoutesServeIDsAndExactRoutesWin) {
  FakeService fake;
  fake.onPrefix("GET", "/api/v1/tasks/").reply(200, "any task");
  fake.onPrefix("GET", "/api/v1/tasks/abc/notes").reply(200, "notes");
  fake.on("GET", "/api/v1/tasks/fixed").reply(200, "exact");
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/api/v1/tasks/123", 200, "any task"},
      {"/api/v1/tasks/abc/notes/9", 200, "notes"},
      {"/api/v1/tasks/fixed", 200, "exact"},
      {"/api/v1/tasks", 404, R"({"error":"not found"})"},
  };
  httplib::Client client(fake.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = client.Get(c.target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
}

TEST(FakeService, ResponderBuildsTheReplyFromTheRequest) {
  FakeService fake;
  fake.onPrefix("PUT", "/api/v1/boards/").respond([](const RecordedRequest& r) {
    // The responder receives the recorded request. Its body is spliced in raw, so the JSON comes
    // back nested rather than quoted.
    return Reply::json(200, "{\"path\":\"" + r.path + "\",\"body\":" + r.body + "}");
  });
  httplib::Client client(fake.url());
  auto res = client.Put("/api/v1/boards/b1", R"({"n":1})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"path":"/api/v1/boards/b1","body":{"n":1}})");
}

TEST(FakeService, RecordsEveryHeaderWithCaseInsensitiveLookupAndTheRawBody) {
  FakeService fake;
  fake.on("POST", "/api/v1/tasks").reply(201, "{}");
  // The explicit length of 15 keeps the embedded NUL and the bytes after it, which a constructor
  // from the bare literal would drop.
  std::string body("{\"a\":\"\xC3\xA9\"}\0tail", 15);
  // Built by hand so that a lowercase header name and a duplicated X-Multi reach the server
  // exactly as written.
  std::string request = "POST /api/v1/tasks HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer k1\r\n"
                        "x-qv-channel: cli:qv-cli\r\nContent-Type: application/json\r\nX-Multi: 1\r\nX-Multi: 2\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::string response = sendRaw(fake.port(), request);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 201")) << response;

  auto recorded = fake.requests();
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& r = recorded[0];
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.header("authorization"), "Bearer k1");
  EXPECT_EQ(r.header("X-QV-Channel"), "cli:qv-cli");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "application/json");
  // Both values of the repeated header are kept, in the order sent.
  EXPECT_EQ(r.headerValues("x-multi"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.header("Accept"), std::nullopt);
  EXPECT_FALSE(r.hasHeader("Accept"));
  // Only what the client sent: no address pseudo-headers of the server.
  std::set<std::string> names;
  for (const auto& [name, value] : r.headers) names.insert(name);
  // Names keep the case they were sent in, and nothing the server side adds may appear in the set.
  EXPECT_EQ(names, (std::set<std::string>{"Authorization", "Connection", "Content-Length", "Content-Type", "Host",
                                          "X-Multi", "x-qv-channel"}));
}

TEST(FakeService, DelayedRouteStillDeliversItsReply) {
  FakeService fake;
  fake.on("GET", "/slow").reply(200, "eventually").delay(30ms);
  httplib::Client client(fake.url());
  auto res = client.Get("/slow");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "eventually");
}

TEST(FakeService, DelayOutlastsAClientTimeoutAndTheRequestIsRecordedMeanwhile) {
  FakeService fake;
  fake.on("GET", "/stuck").reply(200, "too late").delay(60s);
  httplib::Client client(fake.url());
  // A 200 ms read timeout against a 60 s delay, so the client gives up with a Read error.
  client.set_read_timeout(0, 200 * 1000);
  auto res = client.Get("/stuck");
  EXPECT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Read);
  // The request counts as recorded before its delayed reply is sent.
  ASSERT_EQ(fake.requestCount(), 1u);
  // Destroying the service cuts the pending delay short.
}

TEST(FakeService, WaitForRequestsSeesRequestsFromOtherThreads) {
  FakeService fake;
  fake.on("POST", "/api/v1/events").reply(204);
  // With nothing sent yet, a 1 ms wait runs out and returns false.
  EXPECT_FALSE(fake.waitForRequests(1, 1ms));
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value and each thread has its own Client; fake and ok are shared by
    // reference.
    threads.emplace_back([&, t] {
      httplib::Client client(fake.url());
      for (int i = 0; i < kEach; ++i) {
        auto res = client.Post("/api/v1/events", std::to_string(t * 100 + i), "text/plain");
        if (res && res->status == 204) ++ok;
      }
    });
  }
  // Waits, with the default timeout, until all 80 requests are recorded, even while threads are
  // still running.
  EXPECT_TRUE(fake.waitForRequests(kThreads * kEach));
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
  auto recorded = fake.requestsFor("POST", "/api/v1/events");
  std::set<std::string> bodies;
  for (const auto& r : recorded) bodies.insert(r.body);
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kThreads * kEach));
  fake.clearRequests();
  EXPECT_EQ(fake.requestCount(), 0u);
}

// Reads a streaming reply on a thread of its own and hands over each chunk as
// it arrives.
class StreamReader {
 public:
  StreamReader(const std::string& url, const std::string& path) {
    // The thread starts in the constructor and captures this, so a StreamReader must stay where it
    // was built until it is joined.
    thread_ = std::thread([this, url, path] {
      httplib::Client client(url);
      auto res = client.Get(
          path, httplib::Headers{{"Accept", "text/event-stream"}},
          [this](const httplib::Response& r) {
            // Runs when the status line and headers arrive, so headers() can return while the body
            // is still streaming.
            headers_.set_value({r.status, r.get_header_value("Content-Type")});
            return true;
          },
          [this](const char* data, std::size_t n) {
            {
              std::lock_guard lock(mu_);
              received_.append(data, n);
            }
            // Notifies after the lock is released, waking waitFor so it re-checks the buffer.
            cv_.notify_all();
            return true;
          });
      // Get has returned, so the stream ended or failed. completed_ records whether httplib
      // reported success.
      std::lock_guard lock(mu_);
      ended_ = true;
      completed_ = static_cast<bool>(res);
      cv_.notify_all();
    });
  }
  ~StreamReader() {
    // Joins so the thread never outlives the members it writes. After finish() the thread is no
    // longer joinable and this is skipped.
    if (thread_.joinable()) thread_.join();
  }

  // Status and content type, once the headers arrived.
  std::pair<int, std::string> headers() {
    // A promise hands out its future only once, so headers() can be called once per reader.
    auto f = headers_.get_future();
    // After 10 s it gives back a pair that no test expects, so the failure shows in the EXPECT
    // output.
    if (f.wait_for(10s) != std::future_status::ready) return {0, "no headers"};
    return f.get();
  }
  bool waitFor(const std::string& text) {
    std::unique_lock lock(mu_);
    // The predicate is re-checked on every wake-up; the call returns false if the text has not
    // arrived within 10 s.
    return cv_.wait_for(lock, 10s, [&] { return received_.find(text) != std::string::npos; });
  }
  // The whole body once the server ended it, and whether it ended cleanly.
  std::pair<std::string, bool> finish() {
    // Blocks until the server ends the stream and the reader thread finishes.
    thread_.join();
    std::lock_guard lock(mu_);
    return {received_, ended_ && completed_};
  }

 private:
  std::promise<std::pair<int, std::string>> headers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string received_;
  bool ended_ = false;
  bool completed_ = false;
  std::thread thread_;
};

TEST(FakeService, StreamRouteHoldsTheConnectionOpenAndPushesWhatTheTestSends) {
  FakeService fake;
  EventStream stream = fake.on("GET", "/api/v1/daemon/d1/stream").stream();
  StreamReader reader(fake.url(), "/api/v1/daemon/d1/stream");
  // The status line and headers come before any event.
  EXPECT_EQ(reader.headers(), (std::pair<int, std::string>{200, "text/event-stream"}));
  // Header receipt is seen from the client side; this waits until the stream itself has counted
  // the connection.
  ASSERT_TRUE(stream.waitForConnections(1));

  stream.send("event: ping\ndata: {}\n\n");
  ASSERT_TRUE(reader.waitFor("data: {}\n\n"));
  stream.send("event: session_start\n");
  stream.send("data: {\"id\":\"s1\"}\n\n");
  // close ends the response, which lets finish() return with clean set to true.
  stream.close();
  auto [body, clean] = reader.finish();
  EXPECT_TRUE(clean);
  EXPECT_EQ(body, "event: ping\ndata: {}\n\nevent: session_start\ndata: {\"id\":\"s1\"}\n\n");
  auto recorded = fake.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].header("Accept"), "text/event-stream");
}

TEST(FakeService, StreamQueuesTextUntilTheNextConnectionAfterAClose) {
  FakeService fake;
  EventStream stream = fake.on("GET", "/stream").stream();
  // Scripted before anyone connects: the first connection gets "a" and ends,
  // the second gets "b" and ends.
  stream.send("a\n");
  stream.close();
  stream.send("b\n");
  stream.close();
  {
    StreamReader first(fake.url(), "/stream");
    EXPECT_EQ(first.finish(), (std::pair<std::string, bool>{"a\n", true}));
  }
  {
    StreamReader second(fake.url(), "/stream");
    EXPECT_EQ(second.finish(), (std::pair<std::string, bool>{"b\n", true}));
  }
  EXPECT_EQ(stream.connections(), 2);
}

TEST(FakeService, StreamWithAnErrorStatusStillDeliversItsText) {
  FakeService fake;
  // A stream can carry a status and content type of its own, here 401 with JSON.
  EventStream stream = fake.on("GET", "/stream").stream(401, "application/json");
  stream.send(R"({"error":"unauthorized"})");
  stream.close();
  StreamReader reader(fake.url(), "/stream");
  EXPECT_EQ(reader.headers(), (std::pair<int, std::string>{401, "application/json"}));
  EXPECT_EQ(reader.finish().first, R"({"error":"unauthorized"})");
}

TEST(FakeService, NewerStreamConnectionSupersedesTheOlderOne) {
  FakeService fake;
  EventStream stream = fake.on("GET", "/stream").stream();
  StreamReader older(fake.url(), "/stream");
  ASSERT_TRUE(stream.waitForConnections(1));
  StreamReader newer(fake.url(), "/stream");
  ASSERT_TRUE(stream.waitForConnections(2));
  stream.send("for the newer\n");
  stream.close();
  // The older reader, replaced by the newer connection, is expected to have received nothing and
  // to have ended uncleanly.
  auto [oldBody, oldClean] = older.finish();
  EXPECT_EQ(oldBody, "");
  EXPECT_FALSE(oldClean);
  EXPECT_EQ(newer.finish(), (std::pair<std::string, bool>{"for the newer\n", true}));
}

}  // namespace
}  // namespace testing_support
