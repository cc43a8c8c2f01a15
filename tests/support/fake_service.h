#pragma once

// A stand-in for the Quorvane service on 127.0.0.1: tests script replies per
// route and inspect exactly what a client sent.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  // The request target exactly as written on the request line: undecoded,
  // query included. Escaping is checked against this.
  std::string target;
  // The percent-decoded path without the query; routes match on this.
  std::string path;
  // The raw text after the first "?" of the target (empty without one).
  std::string query;
  // Header fields with their names as sent, sorted by name (case ignored);
  // repeated fields keep their order.
  HeaderList headers;
  std::string body;

  // First value of a header, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  bool hasHeader(std::string_view name) const { return header(name).has_value(); }
  std::vector<std::string> headerValues(std::string_view name) const;
  // First value of a query parameter, decoded.
  std::optional<std::string> queryParam(std::string_view name) const;
};

// "METHOD target", the headers and the body, for assertion messages.
void PrintTo(const RecordedRequest& request, std::ostream* os);

// Sent as given: no Content-Type unless the headers hold one.
struct Reply {
  int status = 200;
  std::string body;
  HeaderList headers;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body);
};

// Computes a reply from the request, for replies that depend on it (an ID
// echoed back, an upload URL pointing at another listener).
using Responder = std::function<Reply(const RecordedRequest&)>;

struct StreamState;

// The test's end of a streaming route. Each request to the route opens a
// connection that stays open and carries, in order, what send() queues; close()
// ends that connection's body after what was queued before it. Text sent while
// no connection is open waits for the next one. A newer connection supersedes
// an older one, like a client that reconnects.
class EventStream {
 public:
  explicit EventStream(std::shared_ptr<StreamState> state) : state_(std::move(state)) {}

  void send(std::string text);
  void close();
  // Connections opened so far on this route.
  int connections() const;
  bool waitForConnections(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::shared_ptr<StreamState> state_;
};

class FakeService;
class TargetRelay;
struct Route;
struct HoldState;

// The test's hand on a held route (RouteBuilder::hold): each request to it is
// recorded and then waits, unanswered, until release() lets it and every
// later one have their replies. What a test orders, not a clock.
class HeldReplies {
 public:
  HeldReplies(FakeService* service, std::shared_ptr<HoldState> state)
      : service_(service), state_(std::move(state)) {}
  void release();
  // Held requests let through so far.
  int passed() const;

 private:
  FakeService* service_;
  std::shared_ptr<HoldState> state_;
};

// Returned by FakeService::on; each call rescripts the route.
class RouteBuilder {
 public:
  RouteBuilder(FakeService* service, std::shared_ptr<Route> route) : service_(service), route_(std::move(route)) {}

  RouteBuilder& reply(int status, std::string body = {}, HeaderList headers = {});
  RouteBuilder& replyJSON(int status, std::string json);
  // Successive requests get successive replies; the last one repeats.
  RouteBuilder& sequence(std::vector<Reply> replies);
  RouteBuilder& respond(Responder responder);
  // Waits this long before answering (and before opening a stream).
  RouteBuilder& delay(std::chrono::milliseconds ms);
  // Holds the route's replies until the returned hand releases them.
  HeldReplies hold();
  // Turns the route into a held-open text/event-stream.
  EventStream stream(int status = 200, std::string contentType = "text/event-stream");

 private:
  FakeService* service_;
  std::shared_ptr<Route> route_;
};

class FakeService {
 public:
  // How connections are used. OnePerRequest is what tests want: each
  // request is complete when its connection closes and is recorded with its
  // target exactly as sent. KeepAlive lets a client send many requests on one
  // connection, as a real service does, for measuring a client's cost per
  // request; targets are recorded as the server read them.
  enum class Connections { OnePerRequest, KeepAlive };

  explicit FakeService(Connections connections = Connections::OnePerRequest);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string url() const;
  int port() const { return port_; }

  // Scripts the route for an exact decoded path (no query). Scripting the same
  // method and path again replaces the earlier route.
  RouteBuilder on(std::string method, std::string path);
  // Scripts every path starting with the prefix; exact routes win, then the
  // longest prefix.
  RouteBuilder onPrefix(std::string method, std::string prefix);
  // Answers requests no route matches (404 {"error":"not found"} by default).
  void setFallback(Responder fallback);

  // The service's clock: this machine's moved by `offset` (a service whose
  // clock is behind or ahead, so a test decides how far apart the two clocks
  // are, never the wall clock's second). Every reply carries it in its Date
  // header unless the reply sets one; responders that date records read now().
  void setClockOffset(std::chrono::milliseconds offset);
  // Stops the service's clock at `at` (as now() reads it; a later offset
  // still moves it): a service all of whose changes fall in one second dates
  // its replies in that second too, however long the test runs on this
  // machine's clock.
  void stopClockAt(std::chrono::system_clock::time_point at);
  std::chrono::system_clock::time_point now() const;
  // Whether replies carry a Date header at all (a service behind a proxy
  // that strips it does not): when off, a client has no reading of the
  // service's clock.
  void setDateHeader(bool send);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsFor(std::string_view method, std::string_view path) const;
  std::size_t requestCount() const;
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clearRequests();

 private:
  friend class RouteBuilder;
  friend class HeldReplies;
  void handle(const httplib::Request& req, httplib::Response& res);
  std::shared_ptr<Route> match(const std::string& method, const std::string& path) const;
  RouteBuilder add(std::string method, std::string path, bool prefix);
  bool sleepUnlessStopping(std::chrono::milliseconds ms);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> exact_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> prefixes_;
  std::vector<std::shared_ptr<StreamState>> streams_;
  Responder fallback_;
  std::vector<RecordedRequest> requests_;
  std::chrono::milliseconds clockOffset_{0};
  std::optional<std::chrono::system_clock::time_point> stoppedAt_;
  bool sendDate_ = true;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::unique_ptr<TargetRelay> relay_;
  int port_ = 0;
};

}  // namespace testing_support
