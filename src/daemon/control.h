// The daemon's loopback control endpoint, 127.0.0.1:19514: the server the
// running daemon answers on, and the requests the run-as-daemon commands make.
//
// Both ends are our own, a few hundred lines over plain sockets, rather than
// the packaged HTTP library's. qv is one program: linked in, that library
// (built with its TLS and compression support) would load libssl, libcrypto,
// zlib and brotli at every start of every command, `--version` included, for
// three routes on the loopback address that need none of them.
//
// The server reads a request's head (`readHead`), decides the answer from it
// alone (`ControlRoutes::route`, free of sockets, so every route and check
// can be tried directly) and writes it (`writeReply`).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "daemon/context.h"
#include "daemon/tasks.h"
#include "util/result.h"

namespace qvdaemon {

class AgentManager;

inline constexpr int kControlPort = 19514;
inline constexpr std::string_view kControlHost = "127.0.0.1";

// A request as the control server reads it: the request line and the two
// headers it looks at. The body, if any, is never needed.
struct ControlHead {
  std::string method;
  std::string path;  // without the query
  std::string host;
  bool hasOrigin = false;
};

// The request line and header lines of a request, without the blank line
// that ends them; nothing when the request line is not "METHOD TARGET
// VERSION".
std::optional<ControlHead> ParseControlHead(std::string_view head);

// What the control server answers.
struct ControlAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  bool noSniff = false;
  // The daemon stops shortly after this answer has left.
  bool stopsDaemon = false;
};

// The routes of the control server and the checks in front of them.
class ControlRoutes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // For the daemon with this ID and agent table, started at `startedAt` and
  // listening on `port`; `now` gives the time the uptime counts to.
  ControlRoutes(std::string daemonID, const AgentManager& agents, int port,
                std::chrono::steady_clock::time_point startedAt, Clock now = std::chrono::steady_clock::now);

  // /health and /status for any method, /shutdown for POST only, 404 for
  // any other path; 403 for a request from a browser or for another host.
  ControlAnswer route(const ControlHead& request) const;

 private:
  std::string daemonID_;
  const AgentManager* agents_;
  int port_;
  std::chrono::steady_clock::time_point startedAt_;
  Clock now_;
};

// The control server: bound early (before the daemon registers, so a second
// daemon fails before it leaves anything behind), serving once the daemon
// exists. It answers only requests addressed to the loopback name and port
// and never a browser's (a request with an Origin header).
class HealthServer {
 public:
  // Listens on 127.0.0.1 at the port (0: any free one) without sharing it
  // with another socket.
  // "health server listen failed (another daemon running?): ..." on failure.
  static util::Result<std::unique_ptr<HealthServer>> Bind(int port = kControlPort);
  ~HealthServer();

  int port() const { return port_; }
  // Routes /health, /status and /shutdown and serves them on a thread of its
  // own; fails when that thread cannot be had. POST /shutdown calls
  // `stopping` before it answers and cancels `stop` 100 ms after.
  util::Status Start(std::string daemonID, const AgentManager& agents, Context stop,
                     std::chrono::steady_clock::time_point startedAt, std::function<void()> stopping = nullptr);
  // Stops listening, ends the requests in progress and waits for them.
  void Shutdown();

 private:
  HealthServer() = default;
  void serve();
  // A short pause before another try; false when a shutdown came meanwhile.
  bool rest();
  void answer(int fd);
  // The head of the request on `fd`, up to the blank line after the
  // headers; nothing when the client is too slow, sends too much, goes away
  // or a shutdown comes first.
  std::optional<std::string> readHead(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::optional<ControlRoutes> routes_;
  Context stop_ = Context::Background();
  std::function<void()> stopping_;
  std::thread serving_;
  // Connections being answered, and the delayed shutdowns.
  TaskGroup tasks_;
};

// What the commands receive from the control endpoint.
struct ControlReply {
  int status = 0;
  std::string body;
};

// A whole reply as read from the connection: the status line
// "HTTP/1.x NNN reason", header lines, a blank line, the body. A malformed
// one is an error that names what was wrong.
util::Result<ControlReply> ParseControlReply(std::string_view response);

// One request to 127.0.0.1:<port><path>; fails when nothing answers in time
// or the answer is not an HTTP reply.
util::Result<ControlReply> ControlRequest(std::string_view method, std::string_view path,
                                          std::chrono::milliseconds timeout, int port = kControlPort);

}  // namespace qvdaemon
