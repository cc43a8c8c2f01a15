/*
 * Checks how cmd::getClient picks a server URL and a credential from the configuration file, the
 * process environment and the --context flag. Each case builds a FactoryEnv, writes YAML under the
 * temporary home and sets variables. It then calls clientOfRun, which attaches a config::Selection
 * to a fresh root command before asking for the client. Successful clients make one real call to a
 * FakeService, whose recorded Authorization header shows which credential won. Refusals are
 * checked by their exact error message.
 */
#include "cmd/client_factory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/temp_home.h"

namespace client_factory_test {

using testing_support::FakeService;
using testing_support::TempHome;

// A home of its own with every variable the configuration and the client
// read cleared.
struct FactoryEnv {
  // Places the YAML at .config/qv/config.yaml inside the temporary home; cases that skip this call
  // check the behaviour with no file at all.
  void writeConfig(const std::string& yaml) const { home.write(".config/qv/config.yaml", yaml); }

  // Declared before env because members are built in declaration order, so the home already exists
  // when HomeEnv is constructed from it.
  TempHome home;
  // Tests call set() on this member to add variables for one case only; it has to stay declared
  // after home.
  testing_support::HomeEnv env{home};
};

// Each body must already be indented six spaces and end in a line feed to sit under its context
// key. Example: contextYAML("w", {{"w", "      token: t\n"}}) gives "current-context:
// w\ncontexts:\n  - name: w\n    context:\n      token: t\n".
std::string contextYAML(const std::string& current, const std::vector<std::pair<std::string, std::string>>& contexts) {
  std::string out = "current-context: " + current + "\ncontexts:\n";
  // Names go in verbatim, so a quoted name, as in the hostile-names case, is read by the YAML
  // parser with its escapes.
  for (const auto& [name, body] : contexts) out += "  - name: " + name + "\n    context:\n" + body;
  return out;
}

// The client a command of a run gets, the run started with `contextFlag` as
// its --context in this process's environment.
util::Result<api::Client> clientOfRun(const std::string& contextFlag = "") {
  // A fresh root per call, so no selection from an earlier case carries over.
  cli::Command root;
  // FromProcess reads the variables as they are at this moment, so every fenv.env.set call for a
  // case must come before clientOfRun.
  cmd::setSelection(root, config::Selection{contextFlag, config::Environment::FromProcess()});
  return cmd::getClient(root);
}

// Which server and which bearer token a command's client uses, as the fake
// service sees them on a real request.
TEST(GetClient, UsesTheCurrentContextsURLAndCredential) {
  FakeService service;
  // One canned reply for the list call each case makes; every case points its context or
  // QV_API_URL at this same service.
  service.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[]})");
  const std::string url = "      api_url: " + service.url() + "\n";
  struct Case {
    const char* label;
    std::string yaml;
    std::vector<std::pair<std::string, std::string>> env;
    std::string contextFlag;
    std::string bearer;
  };
  // Each case pins one precedence rule. An api_key beats a token in the same context, QV_CONTEXT
  // switches the current context, and QV_API_KEY and QV_AUTH_TOKEN override the file's credential.
  // A --context flag makes the named context win over the variables set. In that case context a
  // and QV_API_URL both name an address other than the service, so reaching the service shows both
  // were passed over.
  const Case cases[] = {
      {"token", contextYAML("work", {{"work", url + "      token: tok-1\n"}}), {}, "", "Bearer tok-1"},
      {"API key over token", contextYAML("work", {{"work", url + "      token: tok-1\n      api_key: key-1\n"}}), {},
       "", "Bearer key-1"},
      {"QV_CONTEXT picks another context",
       contextYAML("a", {{"a", url + "      token: tok-a\n"}, {"b", url + "      token: tok-b\n"}}),
       {{"QV_CONTEXT", "b"}}, "", "Bearer tok-b"},
      {"QV_API_KEY over the file", contextYAML("work", {{"work", url + "      token: tok-1\n"}}),
       {{"QV_API_KEY", "env-key"}}, "", "Bearer env-key"},
      {"QV_AUTH_TOKEN replaces a present credential", contextYAML("work", {{"work", url + "      token: tok-1\n"}}),
       {{"QV_AUTH_TOKEN", "session"}}, "", "Bearer session"},
      {"--context ignores the environment",
       contextYAML("a", {{"a", "      api_url: http://127.0.0.1:1\n      token: tok-a\n"}, {"b", url + "      token: tok-b\n"}}),
       {{"QV_API_URL", "http://127.0.0.1:1"}, {"QV_AUTH_TOKEN", "session"}, {"QV_TOKEN", "t"}}, "b", "Bearer tok-b"},
      {"no file, credential and URL from the environment", "",
       {{"QV_API_URL", service.url()}, {"QV_TOKEN", "env-token"}}, "", "Bearer env-token"},
  };
  for (const auto& c : cases) {
    // Built inside the loop, so the files and variables of one case are gone when the iteration
    // ends.
    FactoryEnv fenv;
    if (!c.yaml.empty()) fenv.writeConfig(c.yaml);
    for (const auto& [name, value] : c.env) fenv.env.set(name, value);
    // The service outlives the loop, so its log is emptied here to count only this case's
    // requests.
    service.clearRequests();

    auto client = clientOfRun(c.contextFlag);
    ASSERT_TRUE(client) << c.label << ": " << client.error().message;
    // A real request, so the credential is checked as the client sends it rather than as it is
    // stored.
    auto tasks = client->ListTasks();
    ASSERT_TRUE(tasks) << c.label << ": " << tasks.error().message;
    auto sent = service.requests();
    // Exactly one request, so sent[0] is the list call made above.
    ASSERT_EQ(sent.size(), 1u) << c.label;
    EXPECT_EQ(sent[0].header("Authorization"), c.bearer) << c.label;
  }
}

TEST(GetClient, ContextWithoutURLUsesTheDefaultEndpoint) {
  FactoryEnv fenv;
  // An empty quoted api_url counts as absent, so the client falls back to the default endpoint
  // instead of an empty one.
  fenv.writeConfig(contextYAML("work", {{"work", "      api_url: \"\"\n      api_key: key\n"}}));
  auto client = clientOfRun();
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ(client->BaseURL(), config::kDefaultAPIURL);
}

TEST(GetClient, RefusesAContextWithoutCredential) {
  // One message for every way of lacking a credential, a run with no file included.
  const std::string notLoggedIn = "not logged in. Run 'qv login' first or set QV_API_KEY environment variable";
  struct Case {
    const char* label;
    std::string yaml;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"no file", "", {}},
      {"user only", contextYAML("work", {{"work", "      api_url: http://127.0.0.1:1\n      user: ann\n"}}), {}},
      // Session variables replace a credential; they do not stand in for one.
      {"user only with session token",
       contextYAML("work", {{"work", "      api_url: http://127.0.0.1:1\n      user: ann\n"}}),
       {{"QV_AUTH_TOKEN", "session"}, {"QV_TOKEN_FILE", "/etc/hostname"}}},
      {"current context missing", contextYAML("gone", {{"work", "      api_url: x\n      token: t\n"}}), {}},
  };
  for (const auto& c : cases) {
    FactoryEnv fenv;
    if (!c.yaml.empty()) fenv.writeConfig(c.yaml);
    for (const auto& [name, value] : c.env) fenv.env.set(name, value);
    // No --context flag, so the current-context line decides which context is used.
    auto client = clientOfRun();
    ASSERT_FALSE(client) << c.label;
    EXPECT_EQ(client.error().message, notLoggedIn) << c.label;
  }
}

TEST(GetClient, AContextFlagNamingNoContextNamesItAndTheContextsWhenTheEnvironmentHoldsNoCredentialEither) {
  const std::string notLoggedIn = "not logged in. Run 'qv login' first or set QV_API_KEY environment variable";
  const std::string userOnly = "      api_url: http://127.0.0.1:1\n      user: ann\n";
  struct Case {
    const char* label;
    std::string yaml;
    std::string contextFlag;
    std::string message;
  };
  // When the flag names no context, the refusal gains the missing name and the known names, sorted
  // whatever their order in the file. A flag naming an existing context that lacks a credential
  // gets the bare message. Names appear in double quotes with control characters written as
  // escapes, as the hostile-names expectation spells out.
  const Case cases[] = {
      {"names listed sorted", contextYAML("b", {{"b", userOnly}, {"a", userOnly}}), "nowhere",
       notLoggedIn + R"(; no context named "nowhere" exists (contexts: "a", "b"))"},
      {"no file", "", "nowhere", notLoggedIn + R"(; no context named "nowhere" exists (there are no contexts))"},
      // Names from the file and the command line cannot forge a line or
      // drive the terminal.
      {"hostile names", contextYAML("a", {{"\"evil\\e[2J\\u202Egnp.exe\"", userOnly}}), "x\ny",
       notLoggedIn + R"(; no context named "x\ny" exists (contexts: "evil\x1b[2J\u202egnp.exe"))"},
      {"an existing context without a credential", contextYAML("b", {{"a", userOnly}}), "a", notLoggedIn},
  };
  for (const auto& c : cases) {
    FactoryEnv fenv;
    if (!c.yaml.empty()) fenv.writeConfig(c.yaml);
    // No variables are set, so the environment offers no credential to fall back on.
    auto client = clientOfRun(c.contextFlag);
    ASSERT_FALSE(client) << c.label;
    EXPECT_EQ(client.error().message, c.message) << c.label;
  }
}

TEST(GetClient, WrapsAConfigurationThatCannotBeParsed) {
  FactoryEnv fenv;
  // An unclosed flow sequence makes the YAML parse fail.
  fenv.writeConfig("contexts: [unclosed\n");
  auto client = clientOfRun();
  ASSERT_FALSE(client);
  // Only the prefix is pinned: the two wrapping layers are fixed, while the parser's own text
  // after them is not checked.
  EXPECT_TRUE(client.error().message.starts_with("failed to load config: failed to parse config: "))
      << client.error().message;
}

}  // namespace
