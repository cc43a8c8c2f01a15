#include "api/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/client_internal.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/raw_reply_server.h"
#include "support/service_client.h"

namespace client_test {

using testing_support::ClientEnv;
using testing_support::FakeService;

// The text as a gzip stream, as a compressing server would send it.
std::string gzip(std::string_view text) {
  z_stream stream{};
  // 15 bits of window, +16 for the gzip wrapper.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(NormalizeBaseURL, TrimsSlashesAndAppendsTheAPIPathOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://host", "https://host/api/v1"},
      {"https://host/", "https://host/api/v1"},
      {"https://host/api/v1", "https://host/api/v1"},
      {"https://host/api/v1///", "https://host/api/v1"},
      {"https://host/api", "https://host/api/api/v1"},
      {"https://host/api/v2", "https://host/api/v2/api/v1"},
      {"", "/api/v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::normalizeBaseURL(c.in), c.out) << c.in;
  ClientEnv guard;
  EXPECT_EQ(api::NewClient("https://host/", "").BaseURL(), "https://host/api/v1");
}

// A server's identity comes from its address as written, never from what a
// name resolves to at the moment: every spelling of one address is one key,
// and a name and a numeric address stay two keys (only DNS could join them,
// and its answer moves). "This machine" is one key only for the spellings
// that name one address (localhost, 127.0.0.1, ::1, the unspecified
// addresses, the exact host name): another loopback address, a name under
// .localhost or a longer name of this machine may be another server.
TEST(ServerIdentity, EverySpellingOfOneAddressIsOneKeyAndANameStaysApartFromItsAddress) {
  char host[256] = {0};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string shouted = host;
  for (char& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string lower = host;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::string local = "http://this machine:9/api/v1";
  const std::string remote = "https://10.1.2.3:443/api/v1";
  struct Case {
    std::string url;
    std::string identity;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/api/v1", local},
      {"HTTP://LocalHost:9/api/v1/", local},
      {"http://app.localhost:09/api/v1", "http://app.localhost:9/api/v1"},
      {"http://127.1:9/api/v1", local},
      {"http://2130706433:9/api/v1", local},
      {"http://0x7f.1:9/api/v1", local},
      {"http://0177.0.0.1:9/api/v1", local},
      {"http://0x7F000001:9/api/v1", local},
      {"http://127.0.0.2:9/api/v1", "http://127.0.0.2:9/api/v1"},
      {"http://127.2:9/api/v1", "http://127.0.0.2:9/api/v1"},
      {"http://2130706434:9/api/v1", "http://127.0.0.2:9/api/v1"},
      {"http://[::ffff:127.0.0.2]:9/api/v1", "http://127.0.0.2:9/api/v1"},
      {"http://127.255.255.255:9/api/v1", "http://127.255.255.255:9/api/v1"},
      {"http://localhost.:9/api/v1", local},
      {"http://" + std::string(host) + ".qv-test:9/api/v1", "http://" + lower + ".qv-test:9/api/v1"},
      {"http://0.0.0.0:9/api/v1", local},
      {"http://0:9/api/v1", local},
      {"http://[::1]:9/api/v1", local},
      {"http://[0:0:0:0:0:0:0:1]:9/api/v1", local},
      {"http://[::]:9/api/v1", local},
      {"http://[::ffff:127.0.0.1]:9/api/v1", local},
      {"http://" + std::string(host) + ":9/api/v1", local},
      {"http://" + shouted + ".:9/api/v1", local},
      {"http://user@127.0.0.1:9/x/../api//v1?q#f", local},
      {"https://10.1.2.3/api/v1", remote},
      {"https://10.1.515/api/v1", remote},
      {"https://167838211/api/v1", remote},
      {"https://0xa.1.2.3:443/api/v1", remote},
      {"https://012.1.2.3/api/v1", remote},
      {"https://[::ffff:10.1.2.3]/api/v1", remote},
      {"https://[2001:DB8:0::1]/api/v1", "https://[2001:db8::1]:443/api/v1"},
      {"https://[fe80::1%25eth0]/api/v1", "https://[fe80::1%25eth0]:443/api/v1"},
      {"https://Example.COM./api/v1", "https://example.com:443/api/v1"},
      {"http://example.com:080/api/v1", "http://example.com:80/api/v1"},
      // Not numeric addresses as a resolver reads them: names.
      {"https://10.1.2.3.4/api/v1", "https://10.1.2.3.4:443/api/v1"},
      {"https://09.1.2.3/api/v1", "https://09.1.2.3:443/api/v1"},
      {"https://256.1.2.3/api/v1", "https://256.1.2.3:443/api/v1"},
      {"https://10.1.2.3%20x/api/v1", "https://10.1.2.3%20x:443/api/v1"},
  };
  for (const Case& c : cases) EXPECT_EQ(api::ServerIdentity(c.url), c.identity) << c.url;
  // Another scheme, port or path is another server.
  for (const char* other : {"https://127.0.0.1:9/api/v1", "http://127.0.0.1:10/api/v1", "http://127.0.0.1:9/a/api/v1"}) {
    EXPECT_NE(api::ServerIdentity(other), local) << other;
  }
  // Two servers may listen on one port of two loopback addresses, or behind
  // two names under .localhost: each pair is two keys, neither this machine's.
  for (auto [a, b] : {std::pair{"http://127.0.0.2:9/api/v1", "http://127.0.0.3:9/api/v1"},
                      std::pair{"http://a.localhost:9/api/v1", "http://b.localhost:9/api/v1"}}) {
    EXPECT_NE(api::ServerIdentity(a), api::ServerIdentity(b)) << a << " and " << b;
    EXPECT_NE(api::ServerIdentity(a), local) << a;
  }
  // An address of one of this machine's interfaces may be another machine's
  // tomorrow: it is its own key, not this machine's.
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string_view(text).starts_with("127.")) continue;
    EXPECT_EQ(api::ServerIdentity("http://" + std::string(text) + ":9/api/v1"),
              "http://" + std::string(text) + ":9/api/v1");
  }
  ::freeifaddrs(interfaces);
}

TEST(Client, EveryAPICallCarriesContentTypeBearerAndChannel) {
  FakeService service;
  service.on("GET", "/api/v1/todolist").replyJSON(200, "{}");
  service.on("DELETE", "/api/v1/todolist/t1").reply(204);
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "secret");
  ASSERT_TRUE(client.callNoResult("GET", "/todolist"));
  ASSERT_TRUE(client.WithAuditChannel("cli:local-sync").callNoResult("DELETE", api::requestPath("/todolist/{}", "t1")));
  ASSERT_TRUE(client.WithAuditChannel("").callNoResult("GET", "/todolist"));
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.header("Content-Type"), "application/json") << r.method;
    EXPECT_EQ(r.header("Authorization"), "Bearer secret");
  }
  EXPECT_EQ(sent[0].header("X-QV-Channel"), "cli:qv-cli");
  EXPECT_EQ(sent[1].header("X-QV-Channel"), "cli:local-sync");
  EXPECT_FALSE(sent[2].hasHeader("X-QV-Channel"));
  EXPECT_EQ(client.AuditChannel(), "cli:qv-cli");  // WithAuditChannel copies
}

TEST(Client, BodiesAreSentAsGivenAndABodilessPostSendsAnEmptyBody) {
  FakeService service;
  service.onPrefix("POST", "/api/v1/").replyJSON(200, "{}");
  service.onPrefix("PATCH", "/api/v1/").replyJSON(200, "{}");
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "");
  ASSERT_TRUE(client.callNoResult("POST", "/resources/r1/confirm"));
  api::LoginRequest login{"ann", "pw"};
  ASSERT_TRUE(client.callNoResult("PATCH", "/todolist/t1/metadata", login));
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("Content-Length"), "0");
  EXPECT_EQ(sent[1].method, "PATCH");
  EXPECT_EQ(sent[1].body, R"({"username":"ann","password":"pw"})");
}

TEST(Client, IdentifiersAreOneEncodedPathSegment) {
  FakeService service;
  service.setFallback([](const testing_support::RecordedRequest&) { return testing_support::Reply::json(200, "{}"); });
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "");
  ASSERT_TRUE(client.callNoResult("GET", api::requestPath("/todolist/{}/notes/{}", "a/../b", "n?x=1")));
  ASSERT_TRUE(client.callNoResult(
      "GET", api::withQuery(api::requestPath("/boards/{}", "b 1"), api::Query().add("q", "x&y=z").add("n", 2))));
  auto refused = client.callNoResult("GET", api::requestPath("/todolist/{}", ".."));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to create request: invalid identifier \"..\" in request path");
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/v1/todolist/a%2F..%2Fb/notes/n%3Fx%3D1");
  EXPECT_EQ(sent[1].target, "/api/v1/boards/b%201?q=x%26y%3Dz&n=2");
}

struct Record {
  std::string id;
  api::Time created_at;
};
void decode(api::wire::Reader& r, Record& rec) {
  r.field("id", rec.id);
  r.field("created_at", rec.created_at);
}

TEST(HandleResponse, FailureRepliesBecomeTheirErrorTexts) {
  FakeService service;
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "");
  service.on("GET", "/api/v1/elsewhere").replyJSON(200, R"({"id":"redirected"})");
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
    std::string id;     // decoded id on success
  };
  const Case cases[] = {
      {200, R"({"id":"t1","created_at":"2025-06-01T10:00:00+02:00","x":[1]})", "", "t1"},
      {201, R"({"id":"t2"})", "", "t2"},
      {404, R"({"error":"task not found"})", "API error: task not found", ""},
      {400, R"({"error":"bad","message":"title is required"})", "API error: title is required", ""},
      {409, R"({"error":"conflict","message":""})", "API error: conflict", ""},
      {422, R"({"error":"","message":""})", "API error: status 422", ""},
      {500, "<html><body>Internal Server Error</body></html>", "API error: status 500", ""},
      {502, "", "API error: status 502", ""},
      {403, R"(["not","an","object"])", "API error: status 403", ""},
      {401, R"({"message":42})", "API error: status 401", ""},
      // Redirects are not followed: the reply itself is the failure.
      {302, "", "API error: status 302", ""},
      {200, "", "failed to unmarshal response: unexpected end of JSON input", ""},
      {200, R"({"id":7})", "failed to unmarshal response: key \"id\": cannot decode number as string", ""},
      {200, R"({"created_at":"yesterday"})", "failed to unmarshal response: key \"created_at\": invalid RFC 3339", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    testing_support::HeaderList headers;
    if (c.status == 302) headers.emplace_back("Location", service.url() + "/api/v1/elsewhere");
    service.on("GET", "/api/v1/thing").reply(c.status, c.body, headers);
    service.clearRequests();
    auto result = client.call<Record>("GET", "/thing");
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->id, c.id);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    }
    EXPECT_EQ(service.requestCount(), 1u);
  }
  service.on("DELETE", "/api/v1/thing").reply(204);
  EXPECT_TRUE(client.callNoResult("DELETE", "/thing"));
  service.on("POST", "/api/v1/thing").reply(200, "not json");
  EXPECT_TRUE(client.callNoResult("POST", "/thing"));  // a body nobody asked for is dropped
}

// A status line followed by fewer body bytes than announced.
std::string cutReply(int status, std::string_view reason, std::string_view partialBody) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", status,
                     reason, partialBody.size() + 40, partialBody);
}

TEST(HandleResponse, ABodyCutShortIsUnreadableWhateverTheStatus) {
  ClientEnv guard;
  struct Case {
    std::string reply;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {cutReply(200, "OK", R"({"id":"t1")"), "failed to read response body: "},
      // The body is read before the status is looked at.
      {cutReply(404, "Not Found", R"({"message":"gone")"), "failed to read response body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    testing_support::RawReplyServer server(c.reply);
    auto result = api::NewClient(server.url(), "t").call<Record>("GET", "/thing");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    EXPECT_EQ(server.connections(), 1);
  }
  // A connection closed before any status is a transport failure.
  testing_support::RawReplyServer silent("");
  auto none = api::NewClient(silent.url(), "t").callNoResult("GET", "/thing");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message.starts_with("Get \"" + silent.url() + "/api/v1/thing\": ")) << none.error().message;
}

TEST(HealthCheck, LooksOnlyAtTheStatusNotTheBody) {
  ClientEnv guard;
  testing_support::RawReplyServer up(cutReply(200, "OK", "partial"));
  EXPECT_TRUE(api::NewClient(up.url(), "").HealthCheck());
  testing_support::RawReplyServer down(cutReply(503, "Service Unavailable", "partial"));
  auto probe = api::NewClient(down.url(), "").HealthCheck();
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().message, "status 503");
}

// The service's clock is read from its Date, but a date more than a year
// from this machine's clock is no clock's: it is not used, and says why. The
// service's clock offset is the test's input.
TEST(ServiceTime, ADateMoreThanAYearFromThisMachinesClockIsNotUsed) {
  using days = std::chrono::days;
  const std::string farOff = "the service's date is more than a year from this machine's clock";
  const struct {
    days offset;
    const char* date;  // set instead of the service's own, when given
    std::string error;  // empty: the date is used
  } rows[] = {
      {days(0), nullptr, ""},
      {days(300), nullptr, ""},
      {days(-300), nullptr, ""},
      {days(400), nullptr, farOff},
      {days(-400), nullptr, farOff},
      {days(0), "Fri, 31 Dec 9999 23:59:59 GMT", farOff},
      {days(0), "Thu, 01 Jan 1970 00:00:00 GMT", farOff},
      {days(0), "soon", "the service's date is unreadable"},
  };
  FakeService service;
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "");
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} days, {}", row.offset.count(), row.date ? row.date : "its own date"));
    service.setClockOffset(row.offset);
    if (row.date) {
      service.on("GET", "/api/v1/health").reply(200, "ok", {{"Date", row.date}});
    } else {
      service.on("GET", "/api/v1/health").reply(200, "ok");
    }
    auto time = client.ServiceTime();
    if (!row.error.empty()) {
      ASSERT_FALSE(time);
      EXPECT_EQ(time.error().message, row.error);
      continue;
    }
    ASSERT_TRUE(time) << time.error().message;
    const auto expected = std::chrono::floor<std::chrono::seconds>(service.now());
    EXPECT_LE(std::chrono::abs(time->utcSeconds() - expected), std::chrono::seconds(5));
  }
}

struct Amount {
  double value = 0;
};
void encode(api::wire::Writer& w, const Amount& a) { w.field("value", a.value); }

TEST(Client, ABodyThatCannotBeEncodedIsRefusedBeforeSending) {
  FakeService service;
  service.setFallback([](const testing_support::RecordedRequest&) { return testing_support::Reply::json(200, "{}"); });
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "");
  auto status = client.callNoResult("POST", "/expense", Amount{std::nan("")});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "failed to marshal request body: unsupported value: NaN");
  auto result = client.call<Record>("PUT", "/expense/e1", Amount{-HUGE_VAL});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "failed to marshal request body: unsupported value: -Inf");
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST(Client, TransportFailuresNameTheMethodAndURL) {
  ClientEnv guard;
  struct Case {
    std::string base;
    std::string prefix;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1", "Get \"http://127.0.0.1:1/api/v1/x\": "},
      // Only http and https; a URL without a scheme is not guessed to be http.
      {"ftp://127.0.0.1:1", "Get \"ftp://127.0.0.1:1/api/v1/x\": unsupported protocol scheme \"ftp\""},
      {"file:///etc", "Get \"file:///etc/api/v1/x\": unsupported protocol scheme \"file\""},
      {"127.0.0.1:1", "Get \"127.0.0.1:1/api/v1/x\": unsupported protocol scheme \"\""},
  };
  for (const auto& c : cases) {
    auto status = api::NewClient(c.base, "").callNoResult("GET", "/x");
    ASSERT_FALSE(status) << c.base;
    EXPECT_TRUE(status.error().message.starts_with(c.prefix)) << status.error().message;
  }
  auto spaced = api::NewClient("http://host name", "").callNoResult("GET", "/x");
  ASSERT_FALSE(spaced);
  EXPECT_TRUE(spaced.error().message.starts_with("failed to create request: ")) << spaced.error().message;
}

TEST(Login, PostsCredentialsAndReadsTheTokens) {
  FakeService service;
  service.on("POST", "/api/v1/auth/v2/login")
      .replyJSON(200, R"({"accessToken":"acc","refreshToken":"ref","user":{"id":"u1"}})");
  ClientEnv guard;
  auto reply = api::NewClient(service.url(), "").Login("ann", "p\"w");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->accessToken, "acc");
  EXPECT_EQ(reply->refreshToken, "ref");
  auto sent = service.requestsFor("POST", "/api/v1/auth/v2/login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"username":"ann","password":"p\"w"})");
  EXPECT_FALSE(sent[0].hasHeader("Authorization"));

  service.on("POST", "/api/v1/auth/v2/login").replyJSON(401, R"({"error":"invalid credentials"})");
  auto refused = api::NewClient(service.url(), "").Login("ann", "bad");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "API error: invalid credentials");
}

TEST(HealthCheck, ProbesWithoutAnyOfTheServiceHeaders) {
  FakeService service;
  ClientEnv guard;
  api::Client client = api::NewClient(service.url(), "secret");
  service.on("GET", "/api/v1/health").reply(200, "ok");
  ASSERT_TRUE(client.HealthCheck());
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/v1/health");
  EXPECT_FALSE(sent[0].hasHeader("Authorization"));
  EXPECT_FALSE(sent[0].hasHeader("X-QV-Channel"));
  EXPECT_FALSE(sent[0].hasHeader("Content-Type"));

  for (int status : {204, 301, 503}) {
    service.on("GET", "/api/v1/health").reply(status);
    auto probe = client.HealthCheck();
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().message, "status " + std::to_string(status));
  }
  EXPECT_FALSE(api::NewClient("http://127.0.0.1:1", "").HealthCheck());
}

TEST(Client, OneClientServesSeveralThreadsAtOnce) {
  FakeService service;
  service.onPrefix("GET", "/api/v1/item/").respond([](const testing_support::RecordedRequest& r) {
    return testing_support::Reply::json(200, R"({"id":")" + r.path.substr(r.path.rfind('/') + 1) + R"("})");
  });
  ClientEnv guard;
  const api::Client client = api::NewClient(service.url(), "t");
  std::atomic<int> matched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto got = client.call<Record>("GET", api::requestPath("/item/{}", id));
        if (got && got->id == id) ++matched;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(matched.load(), 20);
  EXPECT_EQ(service.requestCount(), 20u);
}

// Callers such as sync tell "the service said no" from "no answer at all".
TEST(Client, FailuresCarryTheStatusOfTheReplyWhenThereIsOne) {
  testing_support::ClientEnv guard;
  FakeService service;
  service.on("GET", "/api/v1/missing").replyJSON(404, R"({"error":"not found"})");
  service.on("GET", "/api/v1/bare").reply(503);
  auto missing = api::NewClient(service.url(), "t").callNoResult("GET", "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "API error: not found");
  EXPECT_EQ(missing.error().httpStatus, 404);
  auto bare = api::NewClient(service.url(), "t").callNoResult("GET", "/bare");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().httpStatus, 503);
  auto unreachable = api::NewClient("http://127.0.0.1:1", "t").callNoResult("GET", "/missing");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().httpStatus, std::nullopt);
}

// A reply the service should never send still ends in an error, not in the
// end of the process.
TEST(HostileReply, NumbersOutOfRangeAreUnreadableRepliesNotACrash) {
  testing_support::ServiceClient fixture;
  fixture.service.on("GET", "/api/v1/todolist/t1").replyJSON(200, R"({"id":"t1","title":"x","position":1e400})");
  fixture.service.on("GET", "/api/v1/todolist/t2").replyJSON(404, R"({"error":-1e999})");
  auto huge = fixture.client.GetTask("t1");
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().message.starts_with("failed to unmarshal response: ")) << huge.error().message;
  auto refused = fixture.client.GetTask("t2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "API error: status 404");
}

TEST(HostileReply, DeepNestingIsRefusedAndOrdinaryNestingRead) {
  testing_support::ServiceClient fixture;
  auto nested = [](std::size_t depth) {
    return R"({"id":"t","metadata":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  fixture.service.on("GET", "/api/v1/todolist/deep").replyJSON(200, nested(1'000'000));
  fixture.service.on("GET", "/api/v1/todolist/fine").replyJSON(200, nested(200));
  auto deep = fixture.client.GetTask("deep");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "failed to unmarshal response: JSON nested deeper than 256 levels");
  auto fine = fixture.client.GetTask("fine");
  ASSERT_TRUE(fine) << fine.error().message;
  // Brackets inside strings are text, not nesting.
  fixture.service.on("GET", "/api/v1/todolist/text")
      .replyJSON(200, R"({"id":"t","title":")" + std::string(1000, '[') + R"(\"{"})");
  auto text = fixture.client.GetTask("text");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text->title, std::string(1000, '[') + "\"{");
}

TEST(HostileReply, InvalidUTF8InStringsReadsAsReplacementCharacters) {
  testing_support::ServiceClient fixture;
  fixture.service.on("GET", "/api/v1/todolist/t1").replyJSON(200, "{\"id\":\"t1\",\"title\":\"caf\xE9 \xFF\"}");
  fixture.service.on("GET", "/api/v1/todolist/t2").replyJSON(404, "{\"message\":\"no task \xC3\"}");
  auto task = fixture.client.GetTask("t1");
  ASSERT_TRUE(task) << task.error().message;
  EXPECT_EQ(task->title, "caf\xEF\xBF\xBD \xEF\xBF\xBD");
  auto missing = fixture.client.GetTask("t2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "API error: no task \xEF\xBF\xBD");
}

// A compressed reply counts as what it expands to: 65 MiB of JSON sent as
// about 65 KiB of gzip is refused before it fills memory.
TEST(HostileReply, AReplyPast64MiBOnceDecompressedIsRefused) {
  testing_support::ServiceClient fixture;
  const std::string body = R"({"id":"t","title":")" + std::string(65u << 20, 'x') + R"("})";
  // No Content-Type, so the fake sends the bytes exactly as given.
  fixture.service.on("GET", "/api/v1/todolist/t").reply(200, gzip(body), {{"Content-Encoding", "gzip"}});
  auto task = fixture.client.GetTask("t");
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error().message, "failed to read response body: response too large");
}


// A list is decoded record by record and never held as a whole document, so
// a long one may be larger than any other reply (which the test above still
// sees refused); a compression bomb on the list's endpoint is refused too.
TEST(HostileReply, OnlyAListMayPassTheReplyCapAndNeverAsABomb) {
  testing_support::ServiceClient fixture;
  // Past the 64 MiB cap, mostly as blanks between the records: they cost the
  // parser under the sanitizers far less than as much text in strings would.
  std::string list = R"({"items":[)";
  for (int i = 0; i < 65; ++i) {
    if (i > 0) list += ',';
    list += fmt::format(R"({{"id":"t{}","title":"task {}"}})", i, i);
    list.append(std::size_t{1} << 20, ' ');
  }
  list += "]}";
  ASSERT_GT(list.size(), api::kMaxReplyBytes);
  fixture.service.on("GET", "/api/v1/todolist").reply(200, list);
  auto tasks = fixture.client.ListTasks();
  ASSERT_TRUE(tasks) << tasks.error().message;
  ASSERT_EQ(tasks->size(), 65u);
  EXPECT_EQ(tasks->back().id, "t64");
  EXPECT_EQ(tasks->back().title, "task 64");

  // 72 MiB of list squeezed into about a tenth of a megabyte.
  fixture.service.on("GET", "/api/v1/todolist")
      .reply(200, gzip(R"({"items":[{"id":"t","title":")" + std::string(72u << 20, 'x') + R"("}]})"),
             {{"Content-Encoding", "gzip"}});
  tasks = fixture.client.ListTasks();
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error().message, "failed to read response body: response too large");
}

// A list announcing more than a list may hold is refused from its header:
// nothing of its body is waited for or read (the server here sends one byte
// and closes, which a client reading on would report as a cut transfer).
TEST(HostileReply, AListWhoseAnnouncedLengthPassesItsBoundIsRefusedFromTheHeader) {
  ClientEnv guard;
  testing_support::RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(api::kMaxListReplyBytes + 1) + "\r\n\r\n{");
  auto tasks = api::NewClient(server.url(), "t").ListTasks();
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error().message, "failed to read response body: response too large");
}

TEST(HostileReply, AServiceErrorMessagePast4KiBIsCutOnACharacterBoundary) {
  testing_support::ServiceClient fixture;
  // 4092 bytes, then a two-byte character that would end past the cut.
  const std::string message = std::string(4092, 'a') + "\xC3\xA9" + std::string(10000, 'b');
  fixture.service.on("GET", "/api/v1/todolist/t").replyJSON(404, R"({"message":")" + message + R"("})");
  fixture.service.on("GET", "/api/v1/todolist/fits").replyJSON(404, R"({"error":")" + std::string(4096, 'c') + R"("})");
  auto cut = fixture.client.GetTask("t");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "API error: " + std::string(4092, 'a') + "...");
  auto whole = fixture.client.GetTask("fits");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message, "API error: " + std::string(4096, 'c'));
}

}  // namespace
