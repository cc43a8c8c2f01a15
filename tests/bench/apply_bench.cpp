// apply -f of a 5,000-document YAML stream against the fake service on
// loopback. Reports the wall time, the qv process's own CPU time (user and
// system) per document, and the share of the wall time that CPU time is:
// the client's parse, coercion and request building should stay far below
// the time spent waiting for the service. Each round also makes the same
// exchanges, side by side, with a minimal client and with libcurl alone, for
// the floors under qv's row. Three rounds; the last four lines are the rows
// of scripts/bench's table.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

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

// The request qv sends for each document of the stream, by method and path;
// the floors send kBody, about the size of qv's bodies, with each.
struct Exchange {
  const char* method;
  const char* path;
};

Exchange exchangeOf(int document) {
  static constexpr Exchange exchanges[] = {{"POST", "/api/v1/projects"},
                                           {"POST", "/api/v1/expense"},
                                           {"PUT", "/api/v1/kanban/boards/0a1b2c3d-1111-4222-8333-444455556666"},
                                           {"POST", "/api/v1/skills"},
                                           {"POST", "/api/v1/scheduled-jobs"}};
  return exchanges[document % 5];
}

const std::string kBody(120, 'x');

// What a client measured of itself: wall, CPU, and the kernel's part of it.
struct Measured {
  double wall = 0;
  double cpu = 0;
  double system = 0;
};

// Runs `client` in a child that times itself and sends what it measured
// back; the parent's page tables, copied at the fork, are not counted.
template <typename Client>
std::optional<Measured> inChild(Client client) {
  int results[2];
  if (pipe(results) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(results[0]);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = client();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const Measured measured{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime),
        seconds(after.ru_stime) - seconds(before.ru_stime)};
    _exit(ok && write(results[1], &measured, sizeof measured) == sizeof measured ? 0 : 1);
  }
  close(results[1]);
  Measured measured;
  const bool received = read(results[0], &measured, sizeof measured) == sizeof measured;
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return measured;
}

double report(const char* title, const std::optional<Measured>& measured, int documents) {
  if (!measured) {
    std::printf("%s: failed\n", title);
    return -1;
  }
  std::printf("%s\n", title);
  std::printf("  wall time      %8.3f s  (%.1f us per document)\n", measured->wall, measured->wall / documents * 1e6);
  std::printf("  CPU time       %8.3f s  (%.1f us per document, %.1f us of it in the kernel)\n", measured->cpu,
              measured->cpu / documents * 1e6, measured->system / documents * 1e6);
  std::printf("  CPU / wall     %8.1f %%\n", measured->cpu / measured->wall * 100);
  return measured->cpu / measured->wall;
}

// The same exchanges made by the least a client can do: for each document
// one blocking connection, one send of a request shaped like qv's (same
// headers, a body of the same size), one read of the reply, one close. The
// service closes every connection after its reply, so this is the kernel's
// and the service's share that no client avoids. Only system calls in the
// child: the parent's other threads may hold the allocator's lock at the
// fork.
double minimalClientRatio(const testing_support::FakeService& service, int documents) {
  std::vector<std::string> requests;
  for (int i = 0; i < documents; ++i) {
    const Exchange exchange = exchangeOf(i);
    requests.push_back(std::string(exchange.method) + " " + exchange.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(service.port()) +
                       "\r\nAccept: */*\r\nAccept-Encoding: deflate, gzip, br, zstd\r\n"
                       "Content-Type: application/json\r\nAuthorization: Bearer bench\r\n"
                       "X-QV-Channel: cli:qv-cli\r\nContent-Length: " +
                       std::to_string(kBody.size()) + "\r\n\r\n" + kBody);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(service.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto measured = inChild([&] {
    char reply[16384];
    for (const auto& request : requests) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
      while (recv(fd, reply, sizeof reply, 0) > 0) {
      }
      close(fd);
    }
    return true;
  });
  return report("minimal client, same exchanges, one connection each", measured, documents);
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same exchanges through libcurl and nothing else: one handle kept for
// all of them, the same headers, decoding and body form as qv's. With
// `ownConnections`, each POST or PATCH goes out on a connection of its own
// as qv sends writes (a lost reply must never make libcurl send one again):
// the floor of a libcurl client built as qv is. Without it, against a
// service that keeps connections open, every exchange reuses one
// connection: the floor had writes been let reuse connections. The library
// is started in the parent before the service's first request, so the child
// only makes requests.
double libcurlClientRatio(const testing_support::FakeService& service, int documents, bool ownConnections) {
  std::vector<std::string> urls;
  for (int i = 0; i < documents; ++i) urls.push_back(service.url() + exchangeOf(i).path);
  auto measured = inChild([&] {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return false;
    curl_slist* headers = nullptr;
    for (const char* line : {"Content-Type: application/json", "Authorization: Bearer bench",
                             "X-QV-Channel: cli:qv-cli", "Expect:"})
      headers = curl_slist_append(headers, line);
    bool ok = true;
    for (int i = 0; i < documents && ok; ++i) {
      const std::string_view method = exchangeOf(i).method;
      curl_easy_reset(handle);
      curl_easy_setopt(handle, CURLOPT_URL, urls[static_cast<std::size_t>(i)].c_str());
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, kBody.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
      if (method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, exchangeOf(i).method);
      if (ownConnections && (method == "POST" || method == "PATCH")) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
      ok = curl_easy_perform(handle) == CURLE_OK;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return ok;
  });
  return report(ownConnections ? "libcurl alone, same exchanges, writes on connections of their own"
                               : "libcurl alone, same exchanges on one kept connection",
                measured, documents);
}

}  // namespace

// The median of a row's three rounds, with the smallest and largest.
void row(const char* measure, std::vector<double> ratios, const char* goal) {
  std::sort(ratios.begin(), ratios.end());
  std::printf("ROW|apply -f of 5,000 documents: %s|%.3f|%.3f|%.3f|%s\n", measure, ratios[1], ratios[0], ratios[2], goal);
}

int main(int argc, char** argv) {
  const int documents = 5000;
  const auto reply = [](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(200, R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"N","title":"T"})");
  };
  testing_support::FakeService service;
  service.setFallback(reply);
  testing_support::FakeService keepingService(testing_support::FakeService::Connections::KeepAlive);
  keepingService.setFallback(reply);
  testing_support::TempHome home;
  home.write("stream.yaml", stream(documents));

  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "bench"}};
  options.home = &home;
  options.workingDir = home.path().string();
  options.timeout = std::chrono::minutes(10);
  if (argc > 1) options.binary = argv[1];

  // Three rounds, each a whole run of the stream and of each floor's client.
  std::vector<double> ratios;
  std::vector<double> floors;
  std::vector<double> libcurlFloors;
  std::vector<double> keptConnectionFloors;
  curl_global_init(CURL_GLOBAL_DEFAULT);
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
    libcurlFloors.push_back(libcurlClientRatio(service, documents, true));
    keptConnectionFloors.push_back(libcurlClientRatio(keepingService, documents, false));
  }
  row("qv CPU ÷ wall", ratios, "< 0.10");
  row("minimal client CPU ÷ wall (floor)", floors, "-");
  row("libcurl alone CPU ÷ wall, each write on a new connection as qv sends it (floor)", libcurlFloors, "-");
  row("libcurl alone CPU ÷ wall, all on one kept connection", keptConnectionFloors, "-");
  return 0;
}
