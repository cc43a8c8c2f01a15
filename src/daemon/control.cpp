#include "daemon/control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "daemon/agents.h"
#include "daemon/duration.h"
#include "daemon/log.h"

namespace qvdaemon {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kShutdownDelay = std::chrono::milliseconds(100);

// One JSON object and a line feed, as the endpoint answers.
std::string jsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::string uptimeSince(std::chrono::steady_clock::time_point startedAt) {
  return FormatDuration(std::chrono::steady_clock::now() - startedAt);
}

}  // namespace

util::Result<std::unique_ptr<HealthServer>> HealthServer::Bind(int port) {
  std::unique_ptr<HealthServer> health(new HealthServer);
  health->server_ = std::make_unique<httplib::Server>();
  // The library shares the port by default (SO_REUSEPORT), which would let a
  // second daemon listen beside the first. Reusing the address of a closed
  // connection is all a restart needs.
  health->server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // One request per connection: shutting down never waits on an idle client.
  health->server_->set_keep_alive_max_count(1);
  std::string address = fmt::format("{}:{}", kControlHost, port);
  errno = 0;
  if (port == 0) {
    int bound = health->server_->bind_to_any_port(std::string(kControlHost));
    if (bound > 0) {
      health->port_ = bound;
      return health;
    }
  } else if (health->server_->bind_to_port(std::string(kControlHost), port)) {
    health->port_ = port;
    return health;
  }
  std::string reason = errno != 0 ? std::strerror(errno) : "cannot bind";
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return util::fail(fmt::format("health server listen failed (another daemon running?): listen tcp {}: bind: {}",
                                address, reason));
}

HealthServer::~HealthServer() { Shutdown(); }

void HealthServer::Start(std::string daemonID, const AgentManager& agents, Context stop,
                         std::chrono::steady_clock::time_point startedAt) {
  daemonID_ = std::move(daemonID);
  httplib::Server& server = *server_;
  const std::string hostWithPort = fmt::format("{}:{}", kControlHost, port_);
  const std::string localhostWithPort = fmt::format("localhost:{}", port_);

  // A web page the user visits can make the browser send requests here: those
  // carry an Origin header, and DNS rebinding would carry a foreign Host.
  server.set_pre_routing_handler([=](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    if (req.has_header("Origin") || (host != hostWithPort && host != localhostWithPort)) {
      res.status = 403;
      res.set_content("Forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const pid_t pid = ::getpid();
  auto health = [this, &agents, pid, startedAt](const httplib::Request&, httplib::Response& res) {
    Json body;
    body["agents"] = agents.Count();
    body["daemon_id"] = daemonID_;
    body["pid"] = pid;
    body["status"] = "ok";
    body["uptime"] = uptimeSince(startedAt);
    res.set_content(jsonLine(body), "application/json");
  };
  auto status = [this, &agents, pid, startedAt](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& agent : agents.List()) {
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
    body["pid"] = pid;
    body["uptime"] = uptimeSince(startedAt);
    res.set_content(jsonLine(body), "application/json");
  };
  auto shutdown = [this, stop](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST") {
      res.status = 405;
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content("POST only\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(R"({"status":"shutting_down"})", "text/plain; charset=utf-8");
    // Late enough that the answer leaves before the daemon starts to stop.
    delayed_.Go([stop] {
      if (!stop.WaitFor(kShutdownDelay)) stop.Cancel();
    });
  };
  for (const char* path : {"/health", "/status", "/shutdown"}) {
    httplib::Server::Handler handler = std::string_view(path) == "/health"   ? httplib::Server::Handler(health)
                                       : std::string_view(path) == "/status" ? httplib::Server::Handler(status)
                                                                             : httplib::Server::Handler(shutdown);
    server.Get(path, handler);
    server.Post(path, handler);
    server.Put(path, handler);
    server.Patch(path, handler);
    server.Delete(path, handler);
    server.Options(path, handler);
  }
  serving_ = std::thread([this] {
    if (!server_->listen_after_bind() && !stopping_) LogErr("[health] server error: the listening socket failed");
  });
  // A stop before the loop runs would be lost and the loop would never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HealthServer::Shutdown() {
  if (!serving_.joinable()) return;
  stopping_ = true;
  server_->stop();
  if (serving_.joinable()) serving_.join();
  delayed_.Wait();
}

util::Result<ControlReply> ControlRequest(std::string_view method, std::string_view path,
                                          std::chrono::milliseconds timeout, int port) {
  httplib::Client client(std::string(kControlHost), port);
  client.set_connection_timeout(timeout);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  client.set_keep_alive(false);
  httplib::Result result = method == "POST" ? client.Post(std::string(path), "", "")
                                            : client.Get(std::string(path));
  if (!result) {
    return util::fail(fmt::format("{} http://{}:{}{}: {}", method, kControlHost, port, path,
                                  httplib::to_string(result.error())));
  }
  return ControlReply{result->status, result->body};
}

}  // namespace qvdaemon
