// The daemon's loopback control endpoint, 127.0.0.1:19514: the server the
// running daemon answers on, and the requests the run-as-daemon commands make.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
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
  // own; fails when that thread cannot be had. POST /shutdown cancels `stop`
  // 100 ms after answering.
  util::Status Start(std::string daemonID, const AgentManager& agents, Context stop,
                     std::chrono::steady_clock::time_point startedAt);
  // Stops listening, ends the requests in progress and waits for them.
  void Shutdown();

 private:
  HealthServer() = default;
  void serve();
  // A short pause before another try; false when a shutdown came meanwhile.
  bool rest();
  void answer(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::string daemonID_;
  const AgentManager* agents_ = nullptr;
  Context stop_ = Context::Background();
  std::chrono::steady_clock::time_point startedAt_;
  std::thread serving_;
  // Connections being answered, and the delayed shutdowns.
  TaskGroup tasks_;
};

// What the commands receive from the control endpoint.
struct ControlReply {
  int status = 0;
  std::string body;
};

// One request to 127.0.0.1:<port><path>; fails when nothing answers in time.
util::Result<ControlReply> ControlRequest(std::string_view method, std::string_view path,
                                          std::chrono::milliseconds timeout, int port = kControlPort);

}  // namespace qvdaemon
