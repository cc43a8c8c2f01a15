// apply -f of a 5,000-document YAML stream against the fake service on
// loopback. Reports the wall time, the qv process's own CPU time (user and
// system) per document, and the share of the wall time that CPU time is:
// the client's parse, coercion and request building should stay far below
// the time spent waiting for the service. Each round also makes the same
// exchanges with a minimal client, side by side, for the floor no client gets
// under. Three rounds; the last two lines are the rows of scripts/bench's
// table.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

double childrenCPU() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Of the children's CPU time so far, the part spent in the kernel.
double childrenSystemCPU() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return seconds(usage.ru_stime);
}

// Every kind the stream uses, in turn: creates and updates, money, lists,
// blocks and payloads, so the measured path is the whole reader.
std::string stream(int documents) {
  const char* kinds[] = {
      "kind: Project\nspec:\n  name: \"Project {n}\"\n  description: Built by the bench\n  cwd: /src/p{n}\n",
      "kind: Expense\nmetadata:\n  tags: [bench, food]\nspec:\n  amount:\n    amount: 12.50\n    currency: EUR\n"
      "  title: \"Lunch {n}\"\n  occurred_at: 2025-06-01\n",
      "kind: Board\nmetadata:\n  id: 0a1b2c3d-1111-4222-8333-444455556666\nspec:\n  name: \"Board {n}\"\n"
      "  columns:\n    - name: Todo\n      query: status:todo\n    - name: Done\n      query: status:done\n",
      "kind: Skill\nspec:\n  name: skill-{n}\n  tags: [a, b, c]\n  content: |\n    # Skill {n}\n\n"
      "    Do the thing carefully.\n    Then report.\n",
      "kind: ScheduledJob\nspec:\n  name: \"Job {n}\"\n  job_type: task_creation\n  cron_expression: \"0 9 * * 1\"\n"
      "  payload:\n    title: Weekly\n    tags: [weekly]\n",
  };
  std::string out;
  for (int i = 0; i < documents; ++i) {
    std::string doc = std::string("apiVersion: qv/v1\n") + kinds[i % 5];
    for (std::size_t p; (p = doc.find("{n}")) != std::string::npos;) doc.replace(p, 3, std::to_string(i));
    if (i > 0) out += "---\n";
    out += doc;
  }
  return out;
}

// The same exchanges made by the least a client can do: for each document
// one blocking connection, one send of a request shaped like qv's (same
// headers, a body of the same size), one read of the reply, one close. The
// service closes every connection after its reply, so this is the kernel's
// and the service's share that no client avoids; its CPU over wall is the
// floor under qv's row. Run in a child so its CPU is counted apart.
double minimalClientRatio(const testing_support::FakeService& service, int documents) {
  std::vector<std::string> requests;
  const char* paths[] = {"/api/v1/projects", "/api/v1/expense", "/api/v1/boards/0a1b2c3d-1111-4222-8333-444455556666",
                         "/api/v1/skills", "/api/v1/scheduled-jobs"};
  for (int i = 0; i < documents; ++i) {
    const std::string body(120, 'x');
    requests.push_back(std::string(i % 5 == 2 ? "PATCH " : "POST ") + paths[i % 5] +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port()) +
                       "\r\nAccept: */*\r\nAccept-Encoding: deflate, gzip, br, zstd\r\n"
                       "Content-Type: application/json\r\nAuthorization: Bearer bench\r\n"
                       "X-QV-Channel: cli:qv-cli\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(service.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // Only system calls in the child: the parent's other threads may hold the
  // allocator's lock at the fork. The child times itself, from after the
  // fork, so copying the parent's page tables (which grow with what the
  // service has recorded) is not counted as the client's work.
  int results[2];
  if (pipe(results) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    char reply[16384];
    for (const auto& request : requests) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) _exit(1);
      ssize_t got = 0;
      while ((got = recv(fd, reply, sizeof reply, 0)) > 0) {
      }
      close(fd);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double measured[3] = {
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime),
        seconds(after.ru_stime) - seconds(before.ru_stime)};
    _exit(write(results[1], measured, sizeof measured) == sizeof measured ? 0 : 1);
  }
  close(results[1]);
  double measured[3] = {0, 0, 0};
  const bool received = read(results[0], measured, sizeof measured) == sizeof measured;
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const double wall = measured[0];
  const double cpu = measured[1];
  const double system = measured[2];
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::printf("minimal client, same exchanges, one connection each\n");
  std::printf("  wall time      %8.3f s  (%.1f us per document)\n", wall, wall / documents * 1e6);
  std::printf("  CPU time       %8.3f s  (%.1f us per document, %.1f us of it in the kernel)\n", cpu,
              cpu / documents * 1e6, system / documents * 1e6);
  std::printf("  CPU / wall     %8.1f %%\n", cpu / wall * 100);
  return cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int documents = 5000;
  testing_support::FakeService service;
  service.setFallback([](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(200, R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"N","title":"T"})");
  });
  testing_support::TempHome home;
  home.write("stream.yaml", stream(documents));

  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "bench"}};
  options.home = &home;
  options.workingDir = home.path().string();
  options.timeout = std::chrono::minutes(10);
  if (argc > 1) options.binary = argv[1];

  // Three rounds, each a whole run of the stream; the table's row is the
  // median of their ratios with the smallest and largest.
  std::vector<double> ratios;
  std::vector<double> floors;
  for (int round = 1; round <= 3; ++round) {
    const std::size_t requestsBefore = service.requestCount();
    const double cpuBefore = childrenCPU();
    const double systemBefore = childrenSystemCPU();
    const auto start = std::chrono::steady_clock::now();
    auto result = testing_support::runQv({"apply", "-f", "stream.yaml"}, options);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = childrenCPU() - cpuBefore;
    const double system = childrenSystemCPU() - systemBefore;

    const std::size_t requests = service.requestCount() - requestsBefore;
    if (result.exitCode != 0 || requests != static_cast<std::size_t>(documents)) {
      std::fprintf(stderr, "apply failed (exit %d, %zu requests): %s\n", result.exitCode, requests, result.err.c_str());
      return 1;
    }
    std::printf("apply -f of %d documents against the fake service on loopback, round %d\n", documents, round);
    std::printf("  wall time      %8.3f s  (%.1f us per document)\n", wall, wall / documents * 1e6);
    std::printf("  qv CPU time    %8.3f s  (%.1f us per document, %.1f us of it in the kernel)\n", cpu,
                cpu / documents * 1e6, system / documents * 1e6);
    std::printf("  CPU / wall     %8.1f %%  (goal: under 10 %%)\n", cpu / wall * 100);
    ratios.push_back(cpu / wall);
    floors.push_back(minimalClientRatio(service, documents));
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("ROW|apply -f of 5,000 documents: qv CPU ÷ wall|%.3f|%.3f|%.3f|< 0.10\n", ratios[1], ratios[0], ratios[2]);
  std::sort(floors.begin(), floors.end());
  std::printf("ROW|apply -f of 5,000 documents: minimal client CPU ÷ wall (floor)|%.3f|%.3f|%.3f|-\n", floors[1],
              floors[0], floors[2]);
  return 0;
}
