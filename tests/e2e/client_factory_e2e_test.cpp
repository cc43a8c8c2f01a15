// Which server and which credential a networked command really uses, seen
// from two fake services: the context flag, QV_CONTEXT, the QV_* overrides
// and the session variables, in their order of precedence. And the other side
// of the client factory: commands that need no client never open the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "context_files.h"
#include "support/fake_service.h"
#include "support/run_qv.h"

namespace client_factory_e2e_test {

using e2e::named;
using e2e::runIn;
using e2e::writeConfig;
using testing_support::FakeService;
using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::runQv;
using testing_support::TempHome;

const std::string kTaskID = "0f8b7c2e-1d3a-4e5b-9c7d-123456789abc";
const std::string kNotLoggedIn = "not logged in. Run 'qv login' first or set QV_API_KEY environment variable";

class Precedence : public testing::Test {
 protected:
  void SetUp() override {
    for (FakeService* service : {&a_, &b_}) {
      service->onPrefix("GET", "/api/v1/todolist/")
          .respond([](const auto&) {
            return Reply::json(200, R"({"id":")" + kTaskID + R"(","title":"Root","status":"open"})");
          });
    }
  }

  // a is current; b lives on the other service; k holds a token and a key;
  // u names a user and nothing to authenticate with.
  config::Config file() const {
    return config::Config{"a",
                          {named("a", a_.url(), "tok-a"), named("b", b_.url(), "tok-b", "", "bob"),
                           named("k", a_.url(), "tok-k", "key-k"), named("u", a_.url(), "", "", "ursula")}};
  }

  FakeService a_;
  FakeService b_;
};

TEST_F(Precedence, FlagThenEnvironmentThenFileDecideServerAndCredential) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* label;
    std::vector<std::string> flags;  // put before the command
    Env env;
    char server;  // 'a' or 'b'
    std::string bearer;
  };
  TempHome home;
  writeConfig(home, file());
  home.write("token-file", "file-tok\n");
  home.write("empty-token-file", "");
  const std::string tokenFile = (home.path() / "token-file").string();
  const std::string emptyFile = (home.path() / "empty-token-file").string();
  const std::string missingFile = (home.path() / "no-such-file").string();
  const std::string urlA = a_.url();
  const std::string urlB = b_.url();

  const Case cases[] = {
      {"the file's current context", {}, {}, 'a', "Bearer tok-a"},
      {"QV_CONTEXT names another context", {}, {{"QV_CONTEXT", "b"}}, 'b', "Bearer tok-b"},
      {"--context beats QV_CONTEXT", {"--context", "b"}, {{"QV_CONTEXT", "k"}}, 'b', "Bearer tok-b"},
      {"an API key beats the token beside it", {}, {{"QV_CONTEXT", "k"}}, 'a', "Bearer key-k"},
      {"QV_API_URL and QV_TOKEN replace the context's fields", {},
       {{"QV_API_URL", urlB}, {"QV_TOKEN", "env-tok"}}, 'b', "Bearer env-tok"},
      {"QV_API_KEY beats QV_TOKEN", {}, {{"QV_API_KEY", "env-key"}, {"QV_TOKEN", "env-tok"}}, 'a',
       "Bearer env-key"},
      {"QV_AUTH_TOKEN replaces a present credential", {}, {{"QV_AUTH_TOKEN", "sess"}}, 'a', "Bearer sess"},
      {"a token file beats QV_AUTH_TOKEN, without its line end", {}, {{"QV_TOKEN_FILE", tokenFile}, {"QV_AUTH_TOKEN", "sess"}}, 'a',
       "Bearer file-tok"},
      // The session's own token, never the user's stored one, when the
      // session's token file cannot be read.
      {"a missing token file falls back to QV_AUTH_TOKEN", {},
       {{"QV_TOKEN_FILE", missingFile}, {"QV_AUTH_TOKEN", "sess"}}, 'a', "Bearer sess"},
      {"an empty token file falls back to QV_AUTH_TOKEN", {}, {{"QV_TOKEN_FILE", emptyFile}, {"QV_AUTH_TOKEN", "sess"}},
       'a', "Bearer sess"},
      {"--context naming a context shuts out every variable",
       {"--context", "a"},
       {{"QV_API_URL", urlB},
        {"QV_API_KEY", "env-key"},
        {"QV_TOKEN", "env-tok"},
        {"QV_AUTH_TOKEN", "sess"},
        {"QV_TOKEN_FILE", tokenFile}},
       'a',
       "Bearer tok-a"},
      {"--context naming no context takes QV_API_URL and QV_TOKEN only",
       {"--context", "nowhere"},
       {{"QV_API_URL", urlB}, {"QV_TOKEN", "env-tok"}, {"QV_AUTH_TOKEN", "sess"}, {"QV_TOKEN_FILE", tokenFile}},
       'b',
       "Bearer env-tok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    a_.clearRequests();
    b_.clearRequests();
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"graph", kTaskID, "--depth", "1"});
    RunResult r = runIn(home, args, c.env);
    ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    const FakeService& used = c.server == 'a' ? a_ : b_;
    const FakeService& unused = c.server == 'a' ? b_ : a_;
    auto sent = used.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/v1/todolist/" + kTaskID);
    EXPECT_EQ(sent[0].header("Authorization"), c.bearer);
    EXPECT_EQ(unused.requestCount(), 0u);
  }
}

TEST_F(Precedence, WithoutACredentialNothingIsSent) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* label;
    bool withFile;
    std::vector<std::string> flags;
    Env env;
    std::string message = kNotLoggedIn;
  };
  const std::string urlA = a_.url();
  const Case cases[] = {
      {"no file", false, {}, {{"QV_API_URL", urlA}}},
      // The environment it falls back to holds no credential: the name may
      // be a typo, and the error says so.
      {"--context naming no context", true, {"--context", "nowhere"}, {{"QV_AUTH_TOKEN", "sess"}},
       kNotLoggedIn + R"(; no context named "nowhere" exists (contexts: "a", "b", "k", "u"))"},
      {"--context naming no context, no file", false, {"--context", "nowhere"}, {{"QV_API_URL", urlA}},
       kNotLoggedIn + R"(; no context named "nowhere" exists (there are no contexts))"},
      {"QV_CONTEXT naming no context", true, {}, {{"QV_CONTEXT", "wrk"}, {"QV_AUTH_TOKEN", "sess"}},
       kNotLoggedIn + R"(; no context named "wrk" exists (contexts: "a", "b", "k", "u"))"},
      {"QV_CONTEXT naming no context, no file", false, {}, {{"QV_CONTEXT", "wrk"}, {"QV_API_URL", urlA}},
       kNotLoggedIn + R"(; no context named "wrk" exists (there are no contexts))"},
      // The flag wins: the variable's name is not the one asked about.
      {"--context naming no context over QV_CONTEXT", true, {"--context", "nowhere"}, {{"QV_CONTEXT", "a"}},
       kNotLoggedIn + R"(; no context named "nowhere" exists (contexts: "a", "b", "k", "u"))"},
      // The session variables replace a credential; they are not one.
      {"a context with a user only", true, {}, {{"QV_CONTEXT", "u"}, {"QV_AUTH_TOKEN", "sess"}}},
      {"QV_TOKEN does not reach a context named by --context", true, {"--context", "u"}, {{"QV_TOKEN", "env-tok"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    if (c.withFile) writeConfig(home, file());
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"graph", kTaskID});
    RunResult r = runIn(home, args, c.env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + c.message + "\n")) << r.err;
  }
  EXPECT_EQ(a_.requestCount() + b_.requestCount(), 0u);
}

TEST_F(Precedence, NoFileTakesURLAndKeyFromTheEnvironment) {
  TempHome home;
  RunResult r = runIn(home, {"graph", kTaskID}, {{"QV_API_URL", b_.url()}, {"QV_API_KEY", "env-key"}});
  ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(r);
  auto sent = b_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer env-key");
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

// A configuration file that is a FIFO without a writer blocks whoever opens
// it: commands that need no client must finish without touching it.
TEST(ClientFactory, CommandsWithoutAClientNeverOpenTheConfigurationFile) {
  TempHome home;
  home.write(".config/qv/placeholder", "");
  const std::string fifo = (home.configDir() / "config.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunOptions options;
  options.home = &home;
  options.timeout = std::chrono::seconds(20);
  const std::vector<std::vector<std::string>> commands = {
      {"completion", "bash"}, {"completion", "zsh"}, {"config"}, {"config", "view", "--help"},
      {"login", "--help"},    {"help", "whoami"},    {"--context", "work", "graph", "--help"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = runQv(args, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.out.empty());
  }
  // A networked command refused by its argument rule fails before its handler.
  RunResult refused = runQv({"graph"}, options);
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: accepts 1 arg(s), received 0\n")) << refused.err;
}

}  // namespace
