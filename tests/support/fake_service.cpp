/*
 * Runs an HTTP server on a loopback port that answers from configured routes and records every
 * request. Tests register routes with on or onPrefix and shape them through RouteBuilder: a reply
 * or sequence, a Responder, a delay, a hold lifted through HeldReplies, or an EventStream whose
 * queued texts go out as chunks. Routes, holds and recorded requests are guarded by the service's
 * mu_ and cv_, and each stream by its own lock. The destructor sets stopping flags on both so
 * blocked handlers and stream providers return before the server stops. Unless keep-alive is
 * chosen, clients reach the server through a TargetRelay.
 */
#include "support/fake_service.h"

#include "support/target_relay.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <deque>
#include <ostream>
#include <stdexcept>

namespace testing_support {

namespace {

// Unequal lengths return false before any character is compared; bytes go through unsigned char
// because tolower on a negative char is undefined.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, a malformed escape stays as written.
std::string decodeQueryComponent(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The server adds the peer and local addresses as pseudo-headers; they were
// never sent by the client.
bool isServerPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  for (const auto& [name, value] : req.headers) {
    // The relay's header is matched without case, as HTTP names are, and is handed with rec.target
    // to TargetRelay::decodeTarget instead of being recorded. The query is split off only
    // afterwards, from the resulting target.
    if (equalsIgnoreCase(name, TargetRelay::kHeader)) {
      TargetRelay::decodeTarget(value, rec.target);
    } else if (!isServerPseudoHeader(name)) {
      rec.headers.emplace_back(name, value);
    }
  }
  if (auto q = rec.target.find('?'); q != std::string::npos) rec.query = rec.target.substr(q + 1);
  rec.body = req.body;
  return rec;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", as a Date header carries a time.
std::string httpDate(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // gmtime_r gives UTC, which the literal GMT suffix requires.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

void apply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.body = reply.body;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) values.push_back(v);
  }
  return values;
}

std::optional<std::string> RecordedRequest::queryParam(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // Names are compared after decoding and the first match wins: for "a=1&b&a=2", a gives "1", b
    // gives an empty string and c gives nullopt.
    if (decodeQueryComponent(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string{} : decodeQueryComponent(pair.substr(eq + 1));
  }
  return std::nullopt;
}

void PrintTo(const RecordedRequest& request, std::ostream* os) {
  *os << request.method << " " << request.target << "\n";
  for (const auto& [name, value] : request.headers) *os << name << ": " << value << "\n";
  *os << "\n" << request.body;
}

Reply Reply::json(int status, std::string body) {
  return Reply{status, std::move(body), {{"Content-Type", "application/json"}}};
}

Reply Reply::text(int status, std::string body) {
  return Reply{status, std::move(body), {{"Content-Type", "text/plain; charset=utf-8"}}};
}

// Queue items are texts to send; an empty optional ends the connection.
struct StreamState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::optional<std::string>> queue;
  // Raised for each connection to the stream; each connection keeps its count as a generation, and
  // a newer one makes older providers stop.
  int connections = 0;
  bool stopping = false;
  int status = 200;
  std::string contentType;
};

// Guarded by the service's lock.
struct HoldState {
  bool released = false;
  int passed = 0;
};

struct Route {
  // A route starts with one default Reply, so an unconfigured route still answers and replies is
  // never empty.
  std::vector<Reply> replies{Reply{}};
  // Counts requests answered from replies and runs past the end, where the last reply repeats.
  std::size_t next = 0;
  Responder responder;
  std::chrono::milliseconds delay{0};
  std::shared_ptr<StreamState> stream;
  std::shared_ptr<HoldState> hold;
};

void HeldReplies::release() {
  {
    // Set under the service lock and announced on cv_, which held handlers in handle wait on.
    std::lock_guard lock(service_->mu_);
    state_->released = true;
  }
  service_->cv_.notify_all();
}

int HeldReplies::passed() const {
  std::lock_guard lock(service_->mu_);
  return state_->passed;
}

void EventStream::send(std::string text) {
  {
    std::lock_guard lock(state_->mu);
    state_->queue.emplace_back(std::move(text));
  }
  state_->cv.notify_all();
}

void EventStream::close() {
  {
    std::lock_guard lock(state_->mu);
    state_->queue.emplace_back(std::nullopt);
  }
  state_->cv.notify_all();
}

int EventStream::connections() const {
  std::lock_guard lock(state_->mu);
  return state_->connections;
}

bool EventStream::waitForConnections(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->connections >= n; });
}

RouteBuilder& RouteBuilder::reply(int status, std::string body, HeaderList headers) {
  return sequence({Reply{status, std::move(body), std::move(headers)}});
}

RouteBuilder& RouteBuilder::replyJSON(int status, std::string json) {
  return sequence({Reply::json(status, std::move(json))});
}

RouteBuilder& RouteBuilder::sequence(std::vector<Reply> replies) {
  // handle indexes replies.size() - 1, which needs at least one entry.
  if (replies.empty()) throw std::invalid_argument("a reply sequence needs at least one reply");
  std::lock_guard lock(service_->mu_);
  route_->replies = std::move(replies);
  route_->next = 0;
  // Clearing these matters because handle prefers a stream, then a responder, over replies.
  route_->responder = nullptr;
  route_->stream = nullptr;
  return *this;
}

RouteBuilder& RouteBuilder::respond(Responder responder) {
  std::lock_guard lock(service_->mu_);
  route_->responder = std::move(responder);
  route_->stream = nullptr;
  return *this;
}

RouteBuilder& RouteBuilder::delay(std::chrono::milliseconds ms) {
  std::lock_guard lock(service_->mu_);
  route_->delay = ms;
  return *this;
}

HeldReplies RouteBuilder::hold() {
  auto state = std::make_shared<HoldState>();
  std::lock_guard lock(service_->mu_);
  // Every later request on this route waits in handle until release() or the service stops; passed
  // counts the requests let through.
  route_->hold = state;
  return HeldReplies(service_, state);
}

EventStream RouteBuilder::stream(int status, std::string contentType) {
  auto state = std::make_shared<StreamState>();
  state->status = status;
  state->contentType = std::move(contentType);
  std::lock_guard lock(service_->mu_);
  route_->responder = nullptr;
  route_->stream = state;
  // Kept by the service so that its destructor can wake this stream's providers.
  service_->streams_.push_back(state);
  return EventStream(state);
}

FakeService::FakeService(Connections connections) : server_(std::make_unique<httplib::Server>()) {
  // Unless kept for a measurement, one request per connection: a stop never
  // waits on an idle keep-alive connection, and each request is complete
  // when its connection closes. Kept connections wait a second at most for
  // their next request, so a stop waits no longer than that.
  const bool keepAlive = connections == Connections::KeepAlive;
  server_->set_keep_alive_max_count(keepAlive ? 1'000'000 : 1);
  // A reply's head and body go out as two writes; on a kept connection the
  // body would wait for the client's delayed acknowledgement.
  if (keepAlive) server_->set_keep_alive_timeout(1).set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Any path, including decoded line breaks.
  const char* any = "[\\s\\S]*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);
  int serverPort = server_->bind_to_any_port("127.0.0.1");
  if (serverPort <= 0) throw std::runtime_error("fake service: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the listening loop has started is lost and the
  // loop then runs forever, so a service destroyed at once would hang.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The relay that keeps targets exactly as sent carries one request per
  // connection.
  if (keepAlive) {
    port_ = serverPort;
    return;
  }
  try {
    // If the relay cannot start, the server is stopped and its thread joined before rethrowing,
    // since destroying a joinable std::thread terminates the program.
    relay_ = std::make_unique<TargetRelay>(serverPort);
  } catch (...) {
    server_->stop();
    thread_.join();
    throw;
  }
  // Clients use the relay's port, not the server's.
  port_ = relay_->port();
}

FakeService::~FakeService() {
  std::vector<std::shared_ptr<StreamState>> streams;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Streams are copied out and woken after mu_ is released, so this lock is never held while a
    // stream's lock is taken.
    streams = streams_;
  }
  cv_.notify_all();
  for (auto& s : streams) {
    {
      std::lock_guard lock(s->mu);
      s->stopping = true;
    }
    s->cv.notify_all();
  }
  relay_.reset();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

RouteBuilder FakeService::add(std::string method, std::string path, bool prefix) {
  auto route = std::make_shared<Route>();
  std::lock_guard lock(mu_);
  auto& table = prefix ? prefixes_ : exact_;
  // A second route for the same method and path replaces the first; RouteBuilders for the old
  // route keep changing a route that nothing matches.
  table[{std::move(method), std::move(path)}] = route;
  return RouteBuilder(this, route);
}

RouteBuilder FakeService::on(std::string method, std::string path) {
  return add(std::move(method), std::move(path), false);
}

RouteBuilder FakeService::onPrefix(std::string method, std::string prefix) {
  return add(std::move(method), std::move(prefix), true);
}

void FakeService::setFallback(Responder fallback) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(fallback);
}

// An exact match wins. Otherwise the longest prefix registered for the method wins, so with
// prefixes "/v1" and "/v1/items" the path "/v1/items/3" takes the second. handle calls this with
// mu_ held.
std::shared_ptr<Route> FakeService::match(const std::string& method, const std::string& path) const {
  if (auto it = exact_.find({method, path}); it != exact_.end()) return it->second;
  std::shared_ptr<Route> best;
  std::size_t bestLength = 0;
  for (const auto& [key, route] : prefixes_) {
    if (key.first != method || !path.starts_with(key.second)) continue;
    if (!best || key.second.size() > bestLength) {
      best = route;
      bestLength = key.second.size();
    }
  }
  return best;
}

bool FakeService::sleepUnlessStopping(std::chrono::milliseconds ms) {
  std::unique_lock lock(mu_);
  // Returns false when the service starts stopping during the wait, and true when the full time
  // has passed.
  return !cv_.wait_for(lock, ms, [&] { return stopping_; });
}

void FakeService::setClockOffset(std::chrono::milliseconds offset) {
  std::lock_guard lock(mu_);
  clockOffset_ = offset;
}

void FakeService::setDateHeader(bool send) {
  std::lock_guard lock(mu_);
  sendDate_ = send;
}

void FakeService::stopClockAt(std::chrono::system_clock::time_point at) {
  std::lock_guard lock(mu_);
  // The offset is taken out here because now() adds it back: with an offset of 5 s, stopClockAt(T)
  // stores T - 5 s, and now() reports T until the offset changes.
  stoppedAt_ = at - clockOffset_;
}

std::chrono::system_clock::time_point FakeService::now() const {
  std::lock_guard lock(mu_);
  return stoppedAt_.value_or(std::chrono::system_clock::now()) + clockOffset_;
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec = record(req);
  std::chrono::milliseconds delay{0};
  std::optional<Reply> reply;
  Responder responder;
  std::shared_ptr<StreamState> stream;
  std::shared_ptr<HoldState> hold;
  {
    std::lock_guard lock(mu_);
    // Recorded and announced on cv_ before any hold or delay, so waitForRequests also sees
    // requests that are still held.
    requests_.push_back(rec);
    if (auto route = match(rec.method, rec.path)) {
      delay = route->delay;
      hold = route->hold;
      if (route->stream) {
        stream = route->stream;
      } else if (route->responder) {
        responder = route->responder;
      } else {
        // Example: a sequence of 500 then 200 answers 500, then 200, then 200 for every later
        // request.
        reply = route->replies[std::min(route->next, route->replies.size() - 1)];
        ++route->next;
      }
    } else if (fallback_) {
      responder = fallback_;
    } else {
      reply = Reply::json(404, R"({"error":"not found"})");
    }
  }
  cv_.notify_all();

  if (hold) {
    std::unique_lock lock(mu_);
    // Waits on the service lock and cv_, which release() and the destructor notify; a stopping
    // service answers 503.
    cv_.wait(lock, [&] { return stopping_ || hold->released; });
    if (stopping_) {
      res.status = 503;
      return;
    }
    ++hold->passed;
  }
  if (delay.count() > 0 && !sleepUnlessStopping(delay)) {
    res.status = 503;
    return;
  }
  // The responder runs after the lock is released, so it may call service methods that take mu_.
  if (responder) reply = responder(rec);
  if (reply) {
    apply(*reply, res);
    bool sendDate = false;
    {
      std::lock_guard lock(mu_);
      sendDate = sendDate_;
    }
    // A Date header is added only when enabled and when the reply set none; its time comes from
    // now(), which includes the clock offset and any stopped time.
    if (sendDate && !res.has_header("Date")) res.set_header("Date", httpDate(now()));
    return;
  }

  int generation = 0;
  {
    std::lock_guard lock(stream->mu);
    // A new connection raises the count, so a provider still serving an older connection sees a
    // different count and ends it.
    generation = ++stream->connections;
    res.status = stream->status;
  }
  stream->cv.notify_all();
  res.set_chunked_content_provider(stream->contentType, [stream, generation](std::size_t, httplib::DataSink& sink) {
    std::unique_lock lock(stream->mu);
    // Wake now and then to notice a client that went away.
    stream->cv.wait_for(lock, std::chrono::milliseconds(100), [&] {
      return stream->stopping || stream->connections != generation || !stream->queue.empty();
    });
    if (stream->stopping || stream->connections != generation) return false;
    // When nothing is queued after the 100 ms wait, the provider keeps the connection open only
    // while the client can still be written to.
    if (stream->queue.empty()) return sink.is_writable();
    // The item is removed and the lock dropped before writing, so a slow client does not block
    // send() or close().
    std::optional<std::string> item = std::move(stream->queue.front());
    stream->queue.pop_front();
    lock.unlock();
    // A queued nullopt from close() finishes the chunked reply.
    if (!item) {
      sink.done();
      return true;
    }
    // An empty text writes nothing and keeps the connection open; a failed write ends it.
    return item->empty() || sink.write(item->data(), item->size());
  });
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::requestsFor(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    // Matches on path, as routes do, rather than on the full target.
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t FakeService::requestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool FakeService::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeService::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

}  // namespace testing_support
