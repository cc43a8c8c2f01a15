// Which URL and credential a client gets once the session variables had
// their say, checked on what reaches the service.
#include "config/connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/temp_home.h"

namespace connection_test {

using testing_support::ClientEnv;
using testing_support::FakeService;

// Writes `content` to a new file in the system temp folder and removes it when destroyed; the name
// joins the process ID with a per-process counter, so two instances made in one run get different
// paths, e.g. qv-token-4242-0 and then qv-token-4242-1.
struct TempFile {
  explicit TempFile(const std::string& content) {
    path = (std::filesystem::temp_directory_path() / ("qv-token-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++)))
               .string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any test points QV_TOKEN_FILE at the path; binary mode writes the bytes as given, so the LF
    // and CRLF cases reach the resolver unchanged.
    std::ofstream(path, std::ios::binary) << content;
  }
  // Runs even when an assertion in the case failed, so token files do not pile up in the temp
  // folder.
  ~TempFile() { std::filesystem::remove(path); }
  std::string path;
  static inline int counter = 0;
};

// What the commands build: the URL and credential from the configuration,
// with this process's session variables and the --context `context` applied.
api::Client clientFromEnvironment(std::string url, std::string credential, std::string context = "") {
  // The process environment is read here, at the call, so a case must set its variables before it
  // builds the client, not merely before the request.
  const config::Selection selection{std::move(context), config::Environment::FromProcess()};
  auto connection = config::ResolveConnection(std::move(url), std::move(credential), selection);
  // A credential error goes to the client instead of being thrown, so an unusable token file shows
  // up as the failed status of the first call while the service sees no request at all.
  return api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError));
}

// Which URL and bearer token reach the service, over QV_API_URL,
// QV_TOKEN_FILE, QV_AUTH_TOKEN and the --context flag.
TEST(ResolveConnection, EnvironmentOverridesFollowTheirPrecedence) {
  FakeService service;
  service.on("GET", "/api/v1/ping").replyJSON(200, "{}");
  // Nothing answers on loopback port 1, so a case that still sends here fails the ping; the URL
  // cases pass it as the argument so the request only succeeds if QV_API_URL replaces it, and the
  // --context rows put it in QV_API_URL so the request only succeeds if that variable is ignored.
  const std::string unreachable = "http://127.0.0.1:1";
  struct Case {
    const char* label;
    bool flag;
    bool urlFromEnv;  // the fake service's URL comes from QV_API_URL, not the argument
    std::optional<std::string> tokenFile;  // content; "<missing>" names no file
    std::string authToken;
    std::string passed;
    std::optional<std::string> bearer;  // expected Authorization value; none: no header
  };
  // Read together, the rows give the order: a readable, non-empty token file, then QV_AUTH_TOKEN,
  // then the passed credential, with --context skipping both variables.
  const Case cases[] = {
      {"passed credential", false, false, {}, "", "p", "Bearer p"},
      {"QV_API_URL replaces the URL", false, true, {}, "", "p", "Bearer p"},
      {"QV_AUTH_TOKEN replaces the credential", false, false, {}, "session", "p", "Bearer session"},
      {"token file wins over QV_AUTH_TOKEN", false, false, "from-file", "session", "p", "Bearer from-file"},
      {"one trailing LF stripped", false, false, "from-file\n", "", "p", "Bearer from-file"},
      {"one trailing CRLF stripped", false, false, "from-file\r\n", "", "p", "Bearer from-file"},
      {"missing file falls back to QV_AUTH_TOKEN", false, false, "<missing>", "session", "p", "Bearer session"},
      {"empty file falls back to QV_AUTH_TOKEN", false, false, "", "session", "p", "Bearer session"},
      {"file holding only a line break counts as empty", false, false, "\n", "session", "p", "Bearer session"},
      {"--context ignores QV_AUTH_TOKEN and the file", true, false, "from-file", "session", "p", "Bearer p"},
      {"empty credential sends no header", false, false, {}, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared inside the loop so the variables one case sets go with it at the end of the
    // iteration.
    ClientEnv guard;
    // Cleared per case so the count of one below counts only this case's ping.
    service.clearRequests();
    // Held in an optional so the file exists through the request and is removed at the end of the
    // iteration, and cases without a file create none.
    std::optional<TempFile> file;
    if (c.tokenFile && *c.tokenFile == "<missing>") {
      guard.set("QV_TOKEN_FILE", "/nonexistent/qv-token");
    } else if (c.tokenFile) {
      file.emplace(*c.tokenFile);
      guard.set("QV_TOKEN_FILE", file->path);
    }
    if (!c.authToken.empty()) guard.set("QV_AUTH_TOKEN", c.authToken);
    if (c.flag) guard.set("QV_API_URL", unreachable);  // ignored under --context
    if (c.urlFromEnv) guard.set("QV_API_URL", service.url());
    api::Client client =
        clientFromEnvironment(c.urlFromEnv ? unreachable : service.url(), c.passed, c.flag ? "work" : "");
    auto status = client.callNoResult("GET", "/ping");
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(service.requestCount(), 1u);
    // The optional comparison tells "no Authorization header" (nullopt) apart from a header with
    // some value.
    EXPECT_EQ(service.requests()[0].header("Authorization"), c.bearer);
  }
}

// A process given a session's token file acts as that session or not at all:
// the user's own stored credential never stands in for it.
TEST(ResolveConnection, AnUnusableTokenFileWithoutASessionTokenIsRefusedBeforeAnyRequest) {
  FakeService service;
  service.on("GET", "/api/v1/ping").replyJSON(200, "{}");
  ClientEnv guard;
  TempFile empty("");
  TempFile lineBreak("\n");
  // No regular file, or far too large to be a token: each fails at once
  // instead of hanging (a FIFO nobody writes to, /dev/zero) or filling memory.
  testing_support::TempHome home;
  const std::string fifo = (home.path() / "fifo").string();
  // Opening a FIFO with no writer would block, so this case only ends because the file is rejected
  // as not regular.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // (64u << 10) + 1 is 65537 bytes, one past the 65536-byte limit named in the expected message.
  home.write("big", std::string((64u << 10) + 1, 't'));
  const std::string big = (home.path() / "big").string();
  const std::string folder = home.path().string();
  auto unreadable = [](const std::string& path, std::string_view reason) {
    return fmt::format("cannot read token file \"{}\": {}", path, reason);
  };
  struct Case {
    const char* label;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"missing file", "/nonexistent/qv-token", unreadable("/nonexistent/qv-token", "no such file or directory")},
      {"empty file", empty.path, "token file \"" + empty.path + "\" is empty"},
      {"only a line break", lineBreak.path, "token file \"" + lineBreak.path + "\" is empty"},
      {"a device", "/dev/zero", unreadable("/dev/zero", "not a regular file")},
      {"a FIFO", fifo, unreadable(fifo, "not a regular file")},
      {"a folder", folder, unreadable(folder, "is a directory")},
      {"past 64 KiB", big, unreadable(big, "larger than 65536 bytes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One guard serves all cases; each set replaces the previous case's path, and QV_AUTH_TOKEN
    // stays unset, so the file is the only session source.
    guard.set("QV_TOKEN_FILE", c.path);
    auto status = clientFromEnvironment(service.url(), "users-own-key").callNoResult("GET", "/ping");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.message);
  }
  // Checked after the loop: none of the seven refusals reached the service.
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST(ResolveConnection, ACredentialWithAControlCharacterIsRefusedBeforeAnyRequest) {
  FakeService service;
  service.on("GET", "/api/v1/ping").replyJSON(200, "{}");
  ClientEnv guard;
  // Stripping one LF turns "token\n\n" into "token\n", and the remaining LF is the control
  // character that gets it refused.
  TempFile twoLines("token\n\n");  // only one line break is stripped
  struct Case {
    const char* label;
    std::string passed;
    bool useFile;
  };
  const Case cases[] = {{"header injection in the passed token", "tok\r\nX-Evil: 1", false},
                        {"token file with two line breaks", "p", true},
                        {"escape character", "tok\x1b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The guard lives across cases, so the file case sets QV_TOKEN_FILE and the unset at the end
    // of the iteration keeps it from reaching the next case.
    if (c.useFile) guard.set("QV_TOKEN_FILE", twoLines.path);
    auto status = clientFromEnvironment(service.url(), c.passed).callNoResult("GET", "/ping");
    ASSERT_FALSE(status);
    // The same message whether the bad credential came from the argument or from the file.
    EXPECT_EQ(status.error().message, "invalid credential: it contains a control character");
    guard.unset("QV_TOKEN_FILE");
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

// Context and API URL are not credentials, so rows with only those give nothing; in the last row
// authToken is declared before tokenFile, yet QV_TOKEN_FILE is expected before QV_AUTH_TOKEN,
// which matches the file-over-variable precedence of the first test.
TEST(CredentialsBeforeToken, NamesEverySetVariableThatGoesBeforeALoginTokenInTheOrderApplied) {
  struct Case {
    config::Environment env;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {{}, {}},
      {{.context = "work", .apiURL = "https://x"}, {}},
      {{.token = "t"}, {"QV_TOKEN"}},
      {{.tokenFile = "/f"}, {"QV_TOKEN_FILE"}},
      {{.authToken = "a", .tokenFile = "/f"}, {"QV_TOKEN_FILE", "QV_AUTH_TOKEN"}},
      {{.apiKey = "k", .token = "t", .authToken = "a", .tokenFile = "/f"},
       {"QV_API_KEY", "QV_TOKEN", "QV_TOKEN_FILE", "QV_AUTH_TOKEN"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.env.CredentialsBeforeToken(), c.want) << testing::PrintToString(c.want);
}

}  // namespace
