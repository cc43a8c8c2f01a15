// End-to-end runs of `qv run-as-daemon` against the fake service's event
// stream. Every test here that binds the daemon's fixed control port has a
// suite name starting with "DaemonPort": the build runs those one at a time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "context_files.h"
#include "daemon/base64.h"
#include "service_run.h"
#include "support/eventually.h"
#include "support/background_qv.h"
#include "support/fake_service.h"
#include "support/processes.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace daemon_e2e_test {

using namespace std::chrono_literals;
using testing_support::BackgroundQv;
using testing_support::RunResult;

constexpr const char* kDaemonID = "daemon-0001";

using testing_support::eventually;

std::string hostName() {
  char host[HOST_NAME_MAX + 1] = {0};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// A request to the running daemon's control endpoint.
httplib::Result control(const std::string& method, const std::string& path) {
  httplib::Client client("127.0.0.1", 19514);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  httplib::Request req;
  req.method = method;
  req.path = path;
  return client.send(req);
}

// Whether a daemon could bind the control port now. The daemon of the test
// before may still be on its way out.
bool controlPortIsFree() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(19514);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

class DaemonPort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(eventually(controlPortIsFree)) << "127.0.0.1:19514 stays taken"; }

  DaemonPort() {
    service.on("POST", "/api/v1/daemon/register").replyJSON(200, R"({"id":"daemon-0001","machine_name":"m"})");
    service.on("DELETE", std::string("/api/v1/daemon/") + kDaemonID).replyJSON(200, "{}");
    service.onPrefix("POST", "/api/v1/workspace/sessions/").replyJSON(200, "{}");
    events = std::make_unique<testing_support::EventStream>(
        service.on("GET", std::string("/api/v1/daemon/") + kDaemonID + "/stream").stream());
    bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    // The user's login shell, standing in: it skips the login profile, which
    // would reset PATH, and runs the command with /bin/sh.
    script("login-shell", "shift\n[ \"$1\" = -c ] && exec /bin/sh -c \"$2\"\nexec /bin/sh\n");
  }

  ~DaemonPort() override {
    // A daemon a failed test left running must not hold the port for the
    // next one.
    auto recorded = home.read(".config/qv/daemon.pid");
    if (!recorded) return;
    std::string exe = "/proc/" + *recorded + "/exe";
    std::error_code ec;
    if (!std::filesystem::equivalent(exe, QV_BINARY, ec)) return;
    control("POST", "/shutdown");
    int pid = std::stoi(*recorded);
    if (!eventually([&] { return !std::filesystem::equivalent(exe, QV_BINARY, ec); }, 5s)) ::kill(pid, SIGKILL);
  }

  void script(const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  }

  testing_support::RunOptions options() const {
    testing_support::RunOptions o;
    o.home = &home;
    o.env = {{"QV_API_URL", service.url()},
             {"QV_API_KEY", "daemon-key"},
             {"SHELL", (bin / "login-shell").string()},
             {"PATH", bin.string() + ":" + std::getenv("PATH")}};
    return o;
  }

  std::unique_ptr<BackgroundQv> startDaemon() {
    auto daemon = std::make_unique<BackgroundQv>(std::vector<std::string>{"run-as-daemon", "run"}, options());
    EXPECT_TRUE(daemon->waitForOut("[sse] Connected to event stream\n")) << daemon->out() << daemon->err();
    return daemon;
  }

  RunResult run(const std::vector<std::string>& args) const { return testing_support::runQv(args, options()); }

  // The process that holds a lock on byte `byte` of the PID file: the first
  // while a daemon lives, the second once it stops. 0 for none.
  pid_t pidFileLockHolder(off_t byte) const {
    int fd = ::open((home.configDir() / "daemon.pid").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    const bool asked = ::fcntl(fd, F_GETLK, &lock) == 0;
    ::close(fd);
    return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
  }
  // A run with only the configuration file to go by.
  RunResult runConfigured(const std::vector<std::string>& args) const {
    testing_support::RunOptions o;
    o.home = &home;
    return testing_support::runQv(args, o);
  }

  void send(const std::string& event, const std::string& data) { events->send("event: " + event + "\ndata: " + data + "\n\n"); }

  testing_support::TempHome home;
  testing_support::FakeService service;
  std::unique_ptr<testing_support::EventStream> events;
  std::filesystem::path bin;
};

TEST_F(DaemonPort, RegistersFollowsTheStreamAndShutsDownInOrderOnSigterm) {
  auto daemon = startDaemon();
  EXPECT_EQ(daemon->out(), "qv daemon starting\n"
                           "  server:   " + service.url() + "\n"
                           "  context:  default\n"
                           "  auth:     api-key\n"
                           "  machine:  " + hostName() + "\n\n"
                           "Registered as daemon daemon-0001\n\n"
                           "  blacklist: 7 blocked tools, 1 allowed tools\n\n"
                           "[daemon] Health server listening on 127.0.0.1:19514\n"
                           "[sse] Connected to event stream\n");
  auto registration = service.requestsFor("POST", "/api/v1/daemon/register");
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0].body, R"({"capabilities":["exec","workspace"],"machine_name":")" + hostName() + R"("})");
  auto stream = service.requestsFor("GET", "/api/v1/daemon/daemon-0001/stream");
  ASSERT_EQ(stream.size(), 1u);
  EXPECT_EQ(stream[0].header("Authorization"), "Bearer daemon-key");
  EXPECT_EQ(stream[0].header("Accept"), "text/event-stream");
  EXPECT_FALSE(stream[0].hasHeader("X-QV-Channel"));
  EXPECT_EQ(home.read(".config/qv/daemon.pid"), std::to_string(daemon->pid()));

  send("connected", R"({"daemon_id":"daemon-0001","active_sessions":[{"id":"sess-dead-1","task_id":"t","agent_terminal_id":"cli-gone"}]})");
  EXPECT_TRUE(daemon->waitForErr("[reconcile] Session sess-dea (agent cli-gone) is dead, marking exited\n"
                                 "[reconcile] Batch updating 1 dead sessions\n"));
  send("Ping", "{}");
  send("control_signal", R"({"command":""})");
  send("control_signal", "not json");
  EXPECT_TRUE(daemon->waitForOut("[sse] Unknown event 'Ping': {}\n"));
  EXPECT_TRUE(daemon->waitForErr("[control] Unknown command: \n[control] Failed to parse: "));

  auto health = control("GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_NE(health->body.find(R"("daemon_id":"daemon-0001","pid":)" + std::to_string(daemon->pid())), std::string::npos)
      << health->body;
  auto status = control("DELETE", "/status");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->body.starts_with(R"({"agents":[],"daemon_id":"daemon-0001")")) << status->body;

  daemon->signal(SIGTERM);
  RunResult result = daemon->wait();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_TRUE(result.out.ends_with("[sse] Unknown event 'Ping': {}\n"
                                   "[sse] Control signal: {\"command\":\"\"}\n"
                                   "[sse] Control signal: (8 bytes not shown: parse error at line 1, column 2: syntax error while parsing value)\n"
                                   "\n[daemon] Received terminated, shutting down...\n"
                                   "[daemon] Shutting down...\n"
                                   "[daemon] Unregistering daemon daemon-0001...\n"
                                   "[daemon] Stopped.\n"))
      << result.out;
  EXPECT_EQ(service.requestsFor("DELETE", "/api/v1/daemon/daemon-0001").size(), 1u);
  auto batch = service.requestsFor("POST", "/api/v1/workspace/sessions/batch-status");
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].body, R"({"sessions":[{"session_id":"sess-dead-1","status":"exited"}]})");
  EXPECT_FALSE(home.exists(".config/qv/daemon.pid"));
}

TEST_F(DaemonPort, ReconnectsAfterTheStreamDropsAndStopsOnRequest) {
  auto daemon = startDaemon();
  events->close();
  EXPECT_TRUE(daemon->waitForErr("[sse] Connection lost: SSE stream closed by server, reconnecting in 1s...\n"));
  EXPECT_TRUE(events->waitForConnections(2));
  send("ping", R"({"active_sessions":[]})");

  RunResult stop = run({"daemon", "stop"});
  EXPECT_EQ(stop.exitCode, 0) << testing::PrintToString(stop);
  EXPECT_EQ(stop.out, "Daemon shutdown initiated.\n");
  RunResult result = daemon->wait();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_TRUE(result.out.ends_with("[daemon] Shutting down...\n"
                                   "[daemon] Unregistering daemon daemon-0001...\n"
                                   "[daemon] Stopped.\n"))
      << result.out;
  EXPECT_EQ(result.out.find("Received"), std::string::npos);
}

TEST_F(DaemonPort, ASecondDaemonFailsBeforeRegistering) {
  auto daemon = startDaemon();
  RunResult second = run({"run-as-daemon", "run"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.err.ends_with("\nanother daemon is running (pid=" + std::to_string(daemon->pid()) + ")\n"))
      << second.err;
  EXPECT_EQ(service.requestsFor("POST", "/api/v1/daemon/register").size(), 1u);
  EXPECT_EQ(home.read(".config/qv/daemon.pid"), std::to_string(daemon->pid()));
  daemon->signal(SIGINT);
  ASSERT_TRUE(daemon->waitForOut("[daemon] Shutting down...\n"));
  daemon->signal(SIGINT);
  RunResult result = daemon->wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("\n[daemon] Received interrupt, shutting down...\n[daemon] Shutting down...\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Received", result.out.find("Received") + 1), std::string::npos) << result.out;
}

TEST_F(DaemonPort, AWorkspaceSessionRunsItsAgentAndStreamsTheOutput) {
  script("claude", "echo \"agent up: $QV_AUTH_TOKEN\"\nread line\necho \"got $line\"\n");
  auto daemon = startDaemon();
  send("workspace_init", R"({"session_id":"sess-abcdefgh-1","task_id":"task-1","command":"claude","cwd":")" +
                             home.path().string() + R"(","auth_token":"secret-token"})");
  EXPECT_TRUE(daemon->waitForOut("[agent] Process started for session sess-abc (pid="));
  EXPECT_NE(daemon->out().find(R"("auth_token":"***")"), std::string::npos) << daemon->out();
  EXPECT_EQ(daemon->out().find("secret-token"), std::string::npos) << daemon->out();

  RunResult status = run({"daemon", "status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_NE(status.out.find("  agents:    1\n    - cli-task-1 (session=sess-abc, task=task-1, pid="), std::string::npos)
      << status.out;

  send("control_signal", R"({"agent_terminal_id":"cli-task-1","command":"send_input","input":"hello"})");
  EXPECT_TRUE(daemon->waitForOut("[agent] Exited cleanly: session sess-abc\n"));
  ASSERT_TRUE(eventually([&] {
    auto reports = service.requestsFor("POST", "/api/v1/workspace/sessions/sess-abcdefgh-1/status");
    return reports.size() == 2 && reports[1].body == R"({"status":"exited"})";
  }));
  std::string output;
  for (const auto& r : service.requestsFor("POST", "/api/v1/workspace/sessions/sess-abcdefgh-1/output")) {
    std::string data = nlohmann::json::parse(r.body).at("data");
    while (!data.empty() && data.back() == '=') data.pop_back();
    for (char& c : data) c = c == '+' ? '-' : c == '/' ? '_' : c;
    output += qvdaemon::DecodeBase64URL(data).value();
  }
  EXPECT_NE(output.find("agent up: secret-token"), std::string::npos) << output;
  EXPECT_NE(output.find("got hello"), std::string::npos) << output;

  // An agent still running at shutdown is killed and reported.
  send("workspace_init", R"({"session_id":"sess-2","task_id":"task-2","command":"sleep 30"})");
  ASSERT_TRUE(daemon->waitForOut("[agent] Process started for session sess-2 "));
  daemon->signal(SIGTERM);
  RunResult result = daemon->wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("[daemon] Shutting down...\n[agent] Stopping 1 agent(s)...\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("[agent] Exited with error: session sess-2: signal: killed\n"), std::string::npos)
      << result.err;
  auto reports = service.requestsFor("POST", "/api/v1/workspace/sessions/sess-2/status");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().body, R"({"status":"exited"})");
}

// Whatever answers on the control port is read as a reply of the service
// is: a status nested far too deep to print shows as it came, no crash.
TEST_F(DaemonPort, StatusOfAnAnswerNestedTooDeepShowsAsItCame) {
  const std::string body = R"({"daemon_id":)" + std::string(400000, '[') + std::string(400000, ']') + "}";
  httplib::Server impostor;
  impostor.Get("/status", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  // Bound as the daemon binds it. The library's default, SO_REUSEPORT alone,
  // would leave connections in TIME_WAIT that keep the next daemon from
  // binding for a minute.
  impostor.set_socket_options([](socket_t fd) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  ASSERT_TRUE(impostor.bind_to_port("127.0.0.1", 19514));
  std::thread serving([&] { impostor.listen_after_bind(); });
  RunResult status = run({"daemon", "status"});
  impostor.stop();
  serving.join();
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "Daemon is running: " + body + "\n");
}

TEST_F(DaemonPort, StartStatusAndStopABackgroundDaemonOfTheGivenContext) {
  // The daemon works for the context `start` was given, not the current one.
  config::Config cfg;
  cfg.current_context = "other";
  cfg.contexts = {e2e::named("other", "http://127.0.0.1:9", "", "other-key"),
                  e2e::named("work", service.url(), "", "work-key")};
  e2e::writeConfig(home, cfg);
  RunResult started = runConfigured({"--context", "work", "run-as-daemon", "start"});
  EXPECT_EQ(started.exitCode, 0) << testing::PrintToString(started);
  EXPECT_TRUE(started.out.starts_with("Daemon started (pid=")) << started.out;
  RunResult status;
  EXPECT_TRUE(eventually([&] {
    status = runConfigured({"run-as-daemon", "status"});
    return status.out.starts_with("Daemon is running:\n");
  }));
  EXPECT_NE(status.out.find("  daemon_id: daemon-0001\n  pid:       "), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("  agents:    0\n"), std::string::npos) << status.out;
  auto registration = service.requestsFor("POST", "/api/v1/daemon/register");
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0].header("Authorization"), "Bearer work-key");

  RunResult again = runConfigured({"daemon", "start"});
  EXPECT_EQ(again.out, "Daemon is already running.\n");

  RunResult stop = runConfigured({"run-as-daemon", "stop"});
  EXPECT_EQ(stop.out, "Daemon shutdown initiated.\n");
  EXPECT_TRUE(eventually([&] { return !home.exists(".config/qv/daemon.pid"); }));
  RunResult after = runConfigured({"run-as-daemon", "status"});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "Daemon is not running.\n");
}

}  // namespace

namespace daemon_e2e_test {

TEST_F(DaemonPort, WithNothingRunningStatusSaysSoAndStopFails) {
  RunResult status = run({"run-as-daemon", "status"});
  e2e::expectSuccess(status, "Daemon is not running.\n");
  RunResult stop = run({"run-as-daemon", "stop"});
  e2e::expectFailure(stop, "daemon is not running (health server unreachable, no PID file)");
}

TEST_F(DaemonPort, AStalePIDFileNamingALiveProcessIsNeverSignalled) {
  // Another qv, waiting on a reply the service holds until the test lets it
  // go: the same program as the daemon, but not the daemon.
  std::atomic<bool> released = false;
  service.on("GET", "/api/v1/todolist").respond([&](const auto&) {
    eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, R"({"items":[]})");
  });
  BackgroundQv waiting({"get", "tasks"}, options());
  ASSERT_TRUE(eventually([&] { return !service.requestsFor("GET", "/api/v1/todolist").empty(); }));
  const std::string path = (home.configDir() / "daemon.pid").string();
  std::filesystem::create_directories(home.configDir());
  // A lock on the file is no proof either: its holder must be named, be the
  // process recorded, and run qv.
  enum class Lock { None, OnTheOpenFile, ByAnotherProgram };
  const std::tuple<const char*, pid_t, Lock> cases[] = {{"another program", ::getpid(), Lock::None},
                                                        {"another qv", waiting.pid(), Lock::None},
                                                        {"a lock naming no process", ::getpid(), Lock::OnTheOpenFile},
                                                        {"another program holding the lock", 0, Lock::ByAnotherProgram}};
  for (auto [what, pid, lock] : cases) {
    SCOPED_TRACE(what);
    int fd = -1;
    if (lock == Lock::ByAnotherProgram) {
      pid = testing_support::holdFirstByte(path, 0, "/bin/sleep");
      ASSERT_GT(pid, 0);
    } else {
      home.write(".config/qv/daemon.pid", std::to_string(pid));
    }
    const std::string stale = "the PID file is stale: pid=" + std::to_string(pid) + " is not the daemon";
    if (lock == Lock::OnTheOpenFile) {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock held {};
      held.l_type = F_WRLCK;
      held.l_whence = SEEK_SET;
      held.l_len = 1;
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &held), 0);
    }
    e2e::expectSuccess(run({"run-as-daemon", "status"}), "Daemon is not running (" + stale + ").\n");
    e2e::expectFailure(run({"run-as-daemon", "stop"}), "daemon is not running (" + stale + ")");
    EXPECT_FALSE(testing_support::processEnded(pid));
    if (fd >= 0) ::close(fd);
    if (lock == Lock::ByAnotherProgram) testing_support::endChild(pid);
  }
  released = true;
  RunResult got = waiting.wait();
  EXPECT_EQ(got.exitCode, 0) << testing::PrintToString(got);
}

TEST_F(DaemonPort, TheControlServerGoesOnAfterRunningOutOfDescriptors) {
  // A descriptor limit the held connections exceed, for the daemon alone.
  testing_support::RunOptions o = options();
  o.binary = "/bin/sh";
  BackgroundQv daemon({"-c", "ulimit -n 64 && exec \"$0\" run-as-daemon run", QV_BINARY}, o);
  ASSERT_TRUE(daemon.waitForOut("[sse] Connected to event stream\n")) << daemon.out() << daemon.err();
  // One request answered, and its thread gone, before the pressure. In the
  // sanitizer build the first check of each class's vtable probes memory
  // through a pipe, and the verdict is kept: made now, it needs no
  // descriptor later, when a thread that answered a held connection ends
  // with none free.
  auto threads = [&] {
    std::ifstream status("/proc/" + std::to_string(daemon.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return 0;
  };
  const int idle = threads();
  auto before = control("GET", "/health");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200);
  ASSERT_TRUE(eventually([&] { return threads() == idle; })) << idle << " threads before, " << threads() << " now";

  const std::string pressure = "[health] Cannot take connections: too many open files; retrying\n";
  std::vector<int> held;
  for (int i = 0; i < 200 && daemon.err().find(pressure) == std::string::npos; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(19514);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Each held connection established before the next, so they pile up
    // faster than the server's request time-out lets them go.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
  }
  EXPECT_TRUE(daemon.waitForErr(pressure)) << daemon.err();
  for (int fd : held) ::close(fd);

  EXPECT_TRUE(eventually([&] {
    auto health = control("GET", "/health");
    return health && health->status == 200;
  })) << daemon.err();
  daemon.signal(SIGTERM);
  RunResult result = daemon.wait();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err.find("[health] server error"), std::string::npos) << result.err;
}

TEST_F(DaemonPort, AServiceThatStopsAnsweringHoldsUpShutdownOnlyBriefly) {
  auto daemon = startDaemon();
  send("workspace_init", R"({"session_id":"sess-slow-1","task_id":"task-slow","command":"while :; do echo tick; sleep 0.1; done"})");
  ASSERT_TRUE(eventually([&] {
    return !service.requestsFor("POST", "/api/v1/workspace/sessions/sess-slow-1/output").empty() &&
           !service.requestsFor("POST", "/api/v1/workspace/sessions/sess-slow-1/status").empty();
  }));
  // From here on nothing the daemon sends is answered.
  service.onPrefix("POST", "/api/v1/workspace/sessions/").delay(10min).replyJSON(200, "{}");
  service.on("DELETE", std::string("/api/v1/daemon/") + kDaemonID).delay(10min).replyJSON(200, "{}");
  ASSERT_TRUE(eventually([&] {
    auto all = service.requests();
    return all.back().path == "/api/v1/workspace/sessions/sess-slow-1/output";
  }));

  daemon->signal(SIGTERM);
  // Bounds far above the few seconds shutdown takes, far below what waiting
  // out each request would.
  ASSERT_TRUE(daemon->waitForOut("[daemon] Stopped.\n", 60s)) << daemon->out() << daemon->err();
  RunResult result = daemon->wait(30s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_NE(result.err.find("[daemon] Failed to unregister: "), std::string::npos) << result.err;
  // No reconciliation follows a shutdown: a report that got no answer is
  // given up, and said to be: as one the service may have recorded when it
  // reached the service (the answer held), as not sent when the last
  // upload took the time it would have had.
  const auto reports = service.requestsFor("POST", "/api/v1/workspace/sessions/sess-slow-1/status");
  const bool reached = !reports.empty() && reports.back().body == R"({"status":"exited"})";
  EXPECT_NE(result.err.find("[agent] Failed to report exited for session sess-slo: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(reached ? "; possibly not recorded\n" : "; not sent\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("next reconciliation"), std::string::npos) << result.err;
  // The last report, which has a share of the time to itself, went
  // unanswered too: the session is named as one no report is known to have
  // reached.
  EXPECT_NE(result.err.find("[daemon] Failed to report exited for session sess-slo: "), std::string::npos)
      << result.err;

  auto all = service.requests();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().method, "DELETE") << testing::PrintToString(all.back());
  EXPECT_EQ(all.back().path, std::string("/api/v1/daemon/") + kDaemonID);
}

TEST_F(DaemonPort, EveryProcessLeftInAnAgentsSessionEndsWithItsShell) {
  // The agent's shell runs a job under job control: in a process group of
  // its own, still in the terminal's session, where the shell's end alone
  // would leave it.
  // Each agent works in a folder of its own and leaves its job's PID there.
  script("claude", "set -m\nsleep 300 &\necho $! > job.pid\nwait\n");
  // A job that ignores the hangup its shell's end sends, left by a shell
  // that ends by itself.
  script("leaves-a-job", "(trap '' HUP; exec sleep 300) &\necho $! > job.pid\nexit 0\n");
  auto daemon = startDaemon();
  enum class End { ByStopSignal, ByShutdown, ByItself };
  struct Case {
    std::string session;
    std::string command;
    End end;
  };
  const Case cases[] = {{"sess-job-1", "claude", End::ByStopSignal},
                        {"sess-job-3", "leaves-a-job", End::ByItself},
                        {"sess-job-2", "claude", End::ByShutdown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    const auto cwd = home.path() / c.session;
    std::filesystem::create_directories(cwd);
    send("workspace_init", R"({"session_id":")" + c.session + R"(","task_id":")" + c.session +
                               R"(","command":")" + c.command + R"(","cwd":")" + cwd.string() + R"("})");
    pid_t job = 0;
    ASSERT_TRUE(eventually([&] {
      std::ifstream in(cwd / "job.pid");
      return in >> job && job > 0;
    })) << daemon->out() << daemon->err();
    if (c.end == End::ByShutdown) {
      daemon->signal(SIGTERM);
      EXPECT_EQ(daemon->wait().exitCode, 0);
    } else if (c.end == End::ByStopSignal) {
      EXPECT_EQ(::getpgid(job), job) << "the job is not in a group of its own";
      send("control_signal", R"({"agent_terminal_id":"cli-)" + c.session + R"(","command":"stop"})");
      EXPECT_TRUE(daemon->waitForOut("[agent] Stopped by control signal: session sess-job\n")) << daemon->out();
    } else {
      EXPECT_TRUE(daemon->waitForOut("[agent] Exited cleanly: session sess-job\n")) << daemon->out();
    }
    EXPECT_TRUE(eventually([&] { return testing_support::processEnded(job); }));
    if (!testing_support::processEnded(job)) ::kill(job, SIGKILL);
  }
}

TEST_F(DaemonPort, StartShowsTheErrorOfADaemonThatEndsAtOnce) {
  service.on("POST", "/api/v1/daemon/register").replyJSON(401, R"({"error":"unauthorized","message":"invalid API key"})");
  RunResult started = run({"daemon", "start"});
  EXPECT_EQ(started.exitCode, 1) << testing::PrintToString(started);
  EXPECT_EQ(started.out, "");
  EXPECT_TRUE(started.err.starts_with("Error: failed to register daemon: API error: invalid API key\n"))
      << started.err;
  EXPECT_TRUE(started.err.ends_with("\nfailed to register daemon: API error: invalid API key\n")) << started.err;
  EXPECT_EQ(service.requestsFor("POST", "/api/v1/daemon/register").size(), 1u);
  EXPECT_FALSE(home.exists(".config/qv/daemon.pid"));
  EXPECT_EQ(run({"daemon", "status"}).out, "Daemon is not running.\n");
}

TEST_F(DaemonPort, ABrowserCannotStopTheDaemon) {
  auto daemon = startDaemon();
  httplib::Client client("127.0.0.1", 19514);
  auto fromPage = client.Post("/shutdown", httplib::Headers{{"Origin", "http://evil.example"}}, "", "text/plain");
  ASSERT_TRUE(fromPage);
  EXPECT_EQ(fromPage->status, 403);
  auto rebound = client.Get("/status", httplib::Headers{{"Host", "evil.example:19514"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body.find("daemon-0001"), std::string::npos);
  auto health = control("GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait().exitCode, 0);
}

TEST_F(DaemonPort, ANewDaemonRemovesTheTokensOfSessionsItDoesNotRun) {
  // Left by a daemon that was killed: a token still valid for hours, and a
  // rewrite it did not finish.
  home.write(".quorvane/sessions/sess-killed/token", "live-token");
  home.write(".quorvane/sessions/sess-killed/.token.tmp-Ab12Cd", "live-token");
  home.write(".quorvane/sessions/sess-other/token", "other-token");
  auto daemon = startDaemon();
  EXPECT_NE(daemon->out().find("[daemon] Removed the token files of 2 session(s) no agent runs\n"), std::string::npos)
      << daemon->out();
  EXPECT_FALSE(home.exists(".quorvane/sessions/sess-killed"));
  EXPECT_FALSE(home.exists(".quorvane/sessions/sess-other"));
  EXPECT_TRUE(home.exists(".quorvane/sessions"));
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait().exitCode, 0);
}

TEST_F(DaemonPort, ADaemonStillRegisteringAfterTheStartWaitIsSaidSoAndCanBeFoundAndStopped) {
  // The service holds the registration until the test lets it go.
  std::atomic<bool> released = false;
  service.on("POST", "/api/v1/daemon/register").respond([&](const auto&) {
    eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, R"({"id":"daemon-0001","machine_name":"m"})");
  });
  RunResult started = run({"daemon", "start"});
  EXPECT_EQ(started.exitCode, 0) << testing::PrintToString(started);
  ASSERT_TRUE(started.out.starts_with("Daemon is still registering (pid=")) << started.out;
  const std::string pid = started.out.substr(started.out.find('=') + 1, started.out.find(')') - started.out.find('=') - 1);
  EXPECT_EQ(started.out, "Daemon is still registering (pid=" + pid + ").\n");
  EXPECT_EQ(home.read(".config/qv/daemon.pid"), pid);

  RunResult status = run({"daemon", "status"});
  EXPECT_EQ(status.out, "Daemon is running (pid=" + pid + ") but health server is unreachable.\n");
  RunResult stop = run({"daemon", "stop"});
  EXPECT_EQ(stop.exitCode, 0) << testing::PrintToString(stop);
  EXPECT_EQ(stop.out, "Sent SIGTERM to daemon (pid=" + pid + ")\n");
  // The stop is carried out once the registration is through: the daemon
  // unregisters and leaves nothing behind.
  released = true;
  EXPECT_TRUE(eventually([&] { return testing_support::processEnded(std::stoi(pid)); }));
  EXPECT_EQ(service.requestsFor("DELETE", std::string("/api/v1/daemon/") + kDaemonID).size(), 1u);
  EXPECT_FALSE(home.exists(".config/qv/daemon.pid"));
}

TEST_F(DaemonPort, InputToAnAgentThatDoesNotReadHoldsUpNoOtherEvent) {
  script("deaf", "echo ready\nexec sleep 300\n");
  auto daemon = startDaemon();
  send("workspace_init", R"({"session_id":"sess-deaf-1","task_id":"deaf","command":"deaf"})");
  send("workspace_init", R"({"session_id":"sess-other-1","task_id":"other","command":"sleep 300"})");
  ASSERT_TRUE(daemon->waitForOut("[agent] Process started for session sess-dea"));
  ASSERT_TRUE(daemon->waitForOut("[agent] Process started for session sess-oth"));
  // Far more than the terminal takes unread, then a stop for another agent.
  const std::string input = R"({"agent_terminal_id":"cli-deaf","command":"send_input","input":")" +
                            std::string(8000, 'x') + R"("})";
  for (int i = 0; i < 20; ++i) send("control_signal", input);
  send("control_signal", R"({"agent_terminal_id":"cli-other","command":"stop"})");
  EXPECT_TRUE(daemon->waitForOut("[agent] Stopped by control signal: session sess-oth\n")) << daemon->err();
  // Every input waits whole for the agent to read it; none is given up on.
  EXPECT_EQ(daemon->err().find("input to cli-deaf"), std::string::npos) << daemon->err();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait().exitCode, 0);
}

TEST_F(DaemonPort, OfStartsAtOnceOneLaunchesTheDaemonAndTheOthersSaySo) {
  // The registration is held until the test lets it go: the daemon is
  // starting, not yet serving, while every other start looks at it.
  std::atomic<bool> released = false;
  service.on("POST", "/api/v1/daemon/register").respond([&](const auto&) {
    eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, R"({"id":"daemon-0001","machine_name":"m"})");
  });
  std::vector<std::unique_ptr<BackgroundQv>> starts;
  for (int i = 0; i < 5; ++i) starts.push_back(std::make_unique<BackgroundQv>(std::vector<std::string>{"daemon", "start"}, options()));
  auto ended = [&] {
    int n = 0;
    for (const auto& start : starts) n += testing_support::processEnded(start->pid()) ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return ended() == 4; })) << ended();
  released = true;
  std::vector<RunResult> results;
  for (auto& start : starts) results.push_back(start->wait());
  std::string launched;
  for (const auto& r : results) {
    if (r.out.starts_with("Daemon started (pid=")) launched = r.out.substr(20, r.out.find(')') - 20);
  }
  ASSERT_FALSE(launched.empty()) << testing::PrintToString(results);
  int starting = 0;
  for (const auto& r : results) {
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    EXPECT_EQ(r.err, "");
    starting += r.out == "Daemon is starting (pid=" + launched + ").\n" ? 1 : 0;
  }
  EXPECT_EQ(starting, 4) << testing::PrintToString(results);
  EXPECT_EQ(service.requestsFor("POST", "/api/v1/daemon/register").size(), 1u);
  RunResult status = run({"daemon", "status"});
  EXPECT_NE(status.out.find("  pid:       " + launched + "\n"), std::string::npos) << status.out;
  EXPECT_EQ(run({"daemon", "stop"}).out, "Daemon shutdown initiated.\n");
  EXPECT_TRUE(eventually([&] { return testing_support::processEnded(std::stoi(launched)); }));
}

TEST_F(DaemonPort, AStartRightAfterAStopWaitsForTheOldDaemonAndStartsANewOne) {
  auto old = startDaemon();
  // The old daemon's unregistration goes unanswered: it stops as slowly as
  // its limits allow.
  std::atomic<bool> released = false;
  service.on("DELETE", std::string("/api/v1/daemon/") + kDaemonID).respond([&](const auto&) {
    eventually([&] { return released.load(); });
    return testing_support::Reply::json(200, "{}");
  });
  EXPECT_EQ(run({"daemon", "stop"}).out, "Daemon shutdown initiated.\n");
  RunResult started = run({"daemon", "start"});
  released = true;
  EXPECT_EQ(started.exitCode, 0) << testing::PrintToString(started);
  ASSERT_TRUE(started.out.starts_with("Daemon started (pid=")) << started.out;
  const std::string pid = started.out.substr(20, started.out.find(')') - 20);
  EXPECT_TRUE(testing_support::processEnded(old->pid()));
  EXPECT_EQ(old->wait().exitCode, 0);
  EXPECT_NE(pid, std::to_string(old->pid()));
  RunResult status = run({"daemon", "status"});
  EXPECT_NE(status.out.find("  pid:       " + pid + "\n"), std::string::npos) << status.out;
  EXPECT_EQ(service.requestsFor("POST", "/api/v1/daemon/register").size(), 2u);
  EXPECT_EQ(run({"daemon", "stop"}).out, "Daemon shutdown initiated.\n");
  EXPECT_TRUE(eventually([&] { return testing_support::processEnded(std::stoi(pid)); }));
}

TEST_F(DaemonPort, AStopDuringRegistrationThenAStartLeavesANewDaemon) {
  // The first registration is held: until the start that follows the stop
  // has been launched, or for good.
  enum class Held { UntilTheStartIsLaunched, ForGood };
  for (Held held : {Held::UntilTheStartIsLaunched, Held::ForGood}) {
    SCOPED_TRACE(held == Held::ForGood ? "held for good" : "held until the start is launched");
    std::atomic<bool> released = false;
    std::atomic<int> registrations = 0;
    service.on("POST", "/api/v1/daemon/register").respond([&](const auto&) {
      if (registrations++ == 0) eventually([&] { return released.load(); });
      return testing_support::Reply::json(200, R"({"id":"daemon-0001","machine_name":"m"})");
    });
    service.clearRequests();
    BackgroundQv old({"run-as-daemon", "run"}, options());
    ASSERT_TRUE(eventually([&] { return registrations.load() == 1; }));
    const std::string oldPid = std::to_string(old.pid());

    e2e::expectSuccess(run({"daemon", "stop"}), "Sent SIGTERM to daemon (pid=" + oldPid + ")\n");
    // Seen stopping at once, while its registration still waits: it holds
    // the PID file's second byte. (`status` would say so too, after waiting
    // out its request to a control port that is not yet served.)
    EXPECT_EQ(pidFileLockHolder(1), old.pid());
    BackgroundQv start({"daemon", "start"}, options());
    if (held == Held::UntilTheStartIsLaunched) released = true;
    RunResult started = start.wait(60s);
    RunResult ended = old.wait(60s);
    released = true;

    EXPECT_EQ(started.exitCode, 0) << testing::PrintToString(started);
    ASSERT_TRUE(started.out.starts_with("Daemon started (pid=")) << started.out;
    const std::string pid = started.out.substr(20, started.out.find(')') - 20);
    EXPECT_NE(pid, oldPid);
    // The old daemon never served: it unregistered, or gave the registration
    // up when the service kept it past the stop's time.
    EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
    EXPECT_EQ(ended.out.find("Health server listening"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("\n[daemon] Received terminated, shutting down...\n"), std::string::npos) << ended.out;
    const auto unregistered = service.requestsFor("DELETE", std::string("/api/v1/daemon/") + kDaemonID).size();
    if (held == Held::ForGood) {
      EXPECT_EQ(unregistered, 0u);
      EXPECT_NE(ended.err.find("[daemon] Registration given up: "), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(unregistered, 1u) << ended.err;
      EXPECT_TRUE(ended.out.ends_with("[daemon] Unregistering daemon daemon-0001...\n[daemon] Stopped.\n")) << ended.out;
    }
    // The new one serves.
    RunResult status = run({"daemon", "status"});
    EXPECT_NE(status.out.find("  pid:       " + pid + "\n"), std::string::npos) << status.out;
    EXPECT_EQ(registrations.load(), 2);
    EXPECT_EQ(run({"daemon", "stop"}).out, "Daemon shutdown initiated.\n");
    EXPECT_TRUE(eventually([&] { return testing_support::processEnded(std::stoi(pid)); }));
  }
}

TEST(DaemonCommands, RunWithoutACredentialFailsBeforeTheBanner) {
  e2e::expectFailure(testing_support::runQv({"run-as-daemon", "run"}),
                     "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

TEST(DaemonCommands, TheGroupAloneShowsItsHelp) {
  RunResult help = testing_support::runQv({"daemon"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Manage the workspace daemon that connects to the Quorvane API via\n")) << help.out;
}

}  // namespace
