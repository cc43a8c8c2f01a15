#include "daemon/control.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agents.h"
#include "daemon/log.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace qvdaemon {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kShutdownDelay = std::chrono::milliseconds(100);
// A client gets this long to send its request, and no more than this much.
constexpr int kRequestTimeoutMs = 5000;
constexpr std::size_t kMaxRequestHead = 16384;
// How long the server rests when the system has no descriptor, memory or
// thread for another connection, before it tries again.
constexpr int kPressurePauseMs = 100;

// Accept failures that pass once other connections end.
bool isPressure(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
  }
  return "Error";
}

// One JSON object and a line feed, as the endpoint answers.
std::string jsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The answer with its status line and headers; the body left out when
// `withBody` is false (a HEAD request).
void writeReply(int fd, const ControlAnswer& reply, bool withBody) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n", reply.status,
                                reason(reply.status), reply.contentType, reply.body.size());
  if (reply.noSniff) out += "X-Content-Type-Options: nosniff\r\n";
  out += "Connection: close\r\n\r\n";
  if (withBody) out += reply.body;
  // A client that went away is no concern of the daemon's.
  (void)fileio::WriteAll(fd, out);
}

}  // namespace

std::optional<ControlHead> ParseControlHead(std::string_view head) {
  auto lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  auto sp1 = line.find(' ');
  auto sp2 = line.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  ControlHead req;
  req.method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.path = target.substr(0, target.find('?'));
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = field.substr(0, colon);
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (equalsIgnoreCase(name, "Host")) req.host = value;
    if (equalsIgnoreCase(name, "Origin")) req.hasOrigin = true;
  }
  return req;
}

ControlRoutes::ControlRoutes(std::string daemonID, const AgentManager& agents, int port,
                             std::chrono::steady_clock::time_point startedAt, Clock now)
    : daemonID_(std::move(daemonID)), agents_(&agents), port_(port), startedAt_(startedAt), now_(std::move(now)) {}

ControlAnswer ControlRoutes::route(const ControlHead& req) const {
  const std::string hostWithPort = fmt::format("{}:{}", kControlHost, port_);
  const std::string localhostWithPort = fmt::format("localhost:{}", port_);
  if (req.hasOrigin || (req.host != hostWithPort && req.host != localhostWithPort)) {
    // A web page the user visits can make the browser send requests here:
    // those carry an Origin header, and DNS rebinding a foreign Host.
    return {403, "text/plain; charset=utf-8", "Forbidden\n"};
  }
  if (req.path == "/health") {
    Json body;
    body["agents"] = agents_->Count();
    body["daemon_id"] = daemonID_;
    body["pid"] = ::getpid();
    body["status"] = "ok";
    body["uptime"] = util::formatDuration(now_() - startedAt_);
    return {200, "application/json", jsonLine(body)};
  }
  if (req.path == "/status") {
    Json list = Json::array();
    for (const auto& agent : agents_->List()) {
      Json item;
      item["agent_terminal_id"] = agent.AgentTerminalID;
      item["pid"] = agent.PID;
      item["session_id"] = agent.SessionID;
      item["task_id"] = agent.TaskID;
      list.push_back(std::move(item));
    }
    Json body;
    body["agents"] = std::move(list);
    body["daemon_id"] = daemonID_;
    body["pid"] = ::getpid();
    body["uptime"] = util::formatDuration(now_() - startedAt_);
    return {200, "application/json", jsonLine(body)};
  }
  if (req.path == "/shutdown") {
    if (req.method != "POST") {
      return {.status = 405, .contentType = "text/plain; charset=utf-8", .body = "POST only\n", .noSniff = true};
    }
    return {.status = 200,
            .contentType = "text/plain; charset=utf-8",
            .body = R"({"status":"shutting_down"})",
            .stopsDaemon = true};
  }
  return {404, "text/plain; charset=utf-8", "404 page not found\n"};
}

util::Result<std::unique_ptr<HealthServer>> HealthServer::Bind(int port) {
  auto failure = [&](int err) {
    return util::fail(fmt::format("health server listen failed (another daemon running?): listen tcp {}:{}: bind: {}",
                                  kControlHost, port, fileio::ErrnoText(err)));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  // Reusing the address of a closed connection is all a restart needs; the
  // port itself is never shared, so a second daemon fails to listen.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, std::string(kControlHost).c_str(), &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    int err = errno;
    ::close(fd);
    return failure(err);
  }
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  std::unique_ptr<HealthServer> health(new HealthServer);
  health->listener_ = fd;
  health->port_ = ntohs(addr.sin_port);
  return health;
}

HealthServer::~HealthServer() {
  Shutdown();
  if (listener_ >= 0) ::close(listener_);
}

util::Status HealthServer::Start(std::string daemonID, const AgentManager& agents, Context stop,
                                 std::chrono::steady_clock::time_point startedAt, std::function<void()> stopping) {
  routes_.emplace(std::move(daemonID), agents, port_, startedAt);
  stop_ = std::move(stop);
  stopping_ = std::move(stopping);
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  auto thread = StartThread([this] { serve(); });
  if (!thread) return util::wrap("health server", thread.error());
  serving_ = std::move(*thread);
  return {};
}

bool HealthServer::rest() {
  pollfd wake{wake_[0], POLLIN, 0};
  if (wake_[0] < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPressurePauseMs));
    return true;
  }
  return ::poll(&wake, 1, kPressurePauseMs) <= 0 || wake.revents == 0;
}

void HealthServer::serve() {
  // One line per spell of pressure, not one per failed attempt.
  bool pressed = false;
  auto underPressure = [&](const std::string& why) {
    if (!pressed) LogErr(fmt::format("[health] Cannot take connections: {}; retrying", why));
    pressed = true;
    return rest();
  };
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, wake_[0] >= 0 ? -1 : 200) < 0 && errno != EINTR) {
      if (isPressure(errno)) {
        if (!underPressure(fileio::ErrnoText(errno))) return;
        continue;
      }
      LogErr(fmt::format("[health] server error: {}", fileio::ErrnoText(errno)));
      return;
    }
    if (fds[1].revents != 0 || listener_ < 0) return;
    if (fds[0].revents == 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      // The connections held open end in time and give their descriptors
      // back; the server goes on once they have.
      if (isPressure(errno)) {
        if (!underPressure(fileio::ErrnoText(errno))) return;
        continue;
      }
      LogErr(fmt::format("[health] server error: {}", fileio::ErrnoText(errno)));
      return;
    }
    auto started = tasks_.Run([this, client] {
      answer(client);
      ::close(client);
    });
    if (!started) {
      // Closing is the answer a client gets when no thread is left for it.
      ::close(client);
      if (!underPressure(started.error().message)) return;
      continue;
    }
    pressed = false;
  }
}

std::optional<std::string> HealthServer::readHead(int fd) {
  std::string head;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  for (;;) {
    if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
      head.resize(end);
      return head;
    }
    if (head.size() > kMaxRequestHead) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The wake pipe too: a shutdown does not wait for a slow client.
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (left.count() <= 0 || ::poll(p, 2, static_cast<int>(left.count())) <= 0) return std::nullopt;
    if (p[1].revents != 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    head.append(buf, static_cast<std::size_t>(n));
  }
}

void HealthServer::answer(int fd) {
  auto head = readHead(fd);
  if (!head) return;
  auto request = ParseControlHead(*head);
  if (!request) {
    writeReply(fd, {400, "text/plain; charset=utf-8", "Bad Request\n"}, true);
    return;
  }
  ControlAnswer reply = routes_->route(*request);
  // Whoever asked to stop may act on the answer at once (start the next
  // daemon): by then the daemon must be seen stopping.
  if (reply.stopsDaemon && stopping_) stopping_();
  writeReply(fd, reply, request->method != "HEAD");
  if (reply.stopsDaemon) {
    // Late enough that the answer is on its way before the daemon starts to
    // stop; without a thread to wait in, at once.
    auto delayed = tasks_.Run([stop = stop_] {
      if (!stop.WaitFor(kShutdownDelay)) stop.Cancel();
    });
    if (!delayed) stop_.Cancel();
  }
}

void HealthServer::Shutdown() {
  if (!serving_.joinable()) return;
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
  serving_.join();
  ::close(listener_);
  listener_ = -1;
  tasks_.Wait();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

util::Result<ControlReply> ParseControlReply(std::string_view response) {
  auto lineEnd = response.find("\r\n");
  if (lineEnd == std::string_view::npos) return util::fail(fmt::format("malformed HTTP response {}", util::quote(response)));
  std::string_view line = response.substr(0, lineEnd);
  // "HTTP/1.1 200 OK": the version, the three-digit code and, after a
  // space, a reason phrase that may be empty or missing.
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return util::fail(fmt::format("malformed HTTP response {}", util::quote(line)));
  std::string_view version = line.substr(0, sp);
  if (version.size() != 8 || !version.starts_with("HTTP/1.") || !std::isdigit(static_cast<unsigned char>(version[7]))) {
    return util::fail(fmt::format("malformed HTTP version {}", util::quote(version)));
  }
  std::string_view code = line.substr(sp + 1);
  code = code.substr(0, code.find(' '));
  // Three digits, checked before any is converted: a longer run of digits
  // would not fit the number it is read into.
  bool threeDigits = code.size() == 3;
  for (char c : code) threeDigits = threeDigits && std::isdigit(static_cast<unsigned char>(c));
  if (!threeDigits) return util::fail(fmt::format("malformed HTTP status code {}", util::quote(code)));
  int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  // The headers end with a blank line; the line ending the status line may
  // be the first half of it.
  auto headEnd = response.find("\r\n\r\n", lineEnd);
  if (headEnd == std::string_view::npos) return util::fail("malformed HTTP response: the headers have no end");
  return ControlReply{status, std::string(response.substr(headEnd + 4))};
}

util::Result<ControlReply> ControlRequest(std::string_view method, std::string_view path,
                                          std::chrono::milliseconds timeout, int port) {
  // A plain exchange on the loopback address: no proxy may stand between the
  // commands and the daemon, and nothing needs loading for it.
  std::string url = fmt::format("http://{}:{}{}", kControlHost, port, path);
  auto failure = [&](std::string_view why) {
    std::string word(method);
    for (std::size_t i = 1; i < word.size(); ++i) word[i] = static_cast<char>(std::tolower(word[i]));
    return util::fail(fmt::format("{} \"{}\": {}", word, url, why));
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(ms.count(), 0));
  };

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failure(fileio::ErrnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, std::string(kControlHost).c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return failure(fileio::ErrnoText(errno));
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, left()) <= 0) return failure("timed out");
    int err = 0;
    socklen_t length = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length);
    if (err != 0) return failure(fileio::ErrnoText(err));
  }

  std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: {}:{}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                    method, path, kControlHost, port);
  std::string_view pending = request;
  std::string response;
  for (;;) {
    pollfd p{fd, static_cast<short>(pending.empty() ? POLLIN : POLLIN | POLLOUT), 0};
    int ready = ::poll(&p, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return failure("timed out");
    if (!pending.empty() && (p.revents & POLLOUT)) {
      ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return failure(fileio::ErrnoText(errno));
      if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) return failure(fileio::ErrnoText(errno));
      if (n == 0) break;
      response.append(buf, static_cast<std::size_t>(n));
      if (response.size() > (1u << 20)) return failure("reply too large");
    }
  }

  auto reply = ParseControlReply(response);
  if (!reply) return failure(reply.error().message);
  return reply;
}

}  // namespace qvdaemon
