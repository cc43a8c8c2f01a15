// whoami as the built binary prints it: one report per source of the URL
// and the credential, with secrets masked and no call to the service.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_files.h"
#include "support/fake_service.h"
#include "support/run_qv.h"

namespace whoami_e2e_test {

using e2e::named;
using e2e::runIn;
using e2e::writeConfig;
using testing_support::FakeService;
using testing_support::RunResult;
using testing_support::TempHome;

// A std::string copy of the library's default URL, so the cases can build expected text with +
// such as kDefaultURL + " (auth: none)".
const std::string kDefaultURL(config::kDefaultAPIURL);

// Current context "work" and three contexts: work has a token and the user ann, keyed has only its
// other credential and no user, and bare has no credential but the user eve. The cases below lean
// on exactly these differences.
config::Config fixture() {
  return config::Config{"work",
                        {named("work", "https://work.example/api/v1", "tok-work", "", "ann"),
                         named("keyed", "https://keyed.example/api/v1", "", "key-keyed"),
                         named("bare", "https://bare.example/api/v1", "", "", "eve")}};
}

// Builds the stdout whoami is expected to print, with labels padded to one width and a blank line
// before Effective. The User line appears only for a non-empty user, so report("bare", u,
// "(none)", "", e) gives three lines, a blank line, then "Effective: " + e.
std::string report(const std::string& context, const std::string& urlLine, const std::string& auth,
                   const std::string& user, const std::string& effective) {
  std::string text = "Context:   " + context + "\nAPI URL:   " + urlLine + "\nAuth:      " + auth + "\n";
  if (!user.empty()) text += "User:      " + user + "\n";
  return text + "\nEffective: " + effective + "\n";
}

using Env = std::vector<std::pair<std::string, std::string>>;

// A nullopt file means no configuration file is written at all, which is different from an empty
// one.
struct Case {
  const char* label;
  std::optional<config::Config> file;
  std::vector<std::string> args;
  Env env;
  std::string out;
  // The error a failing run ends with; none for a run that succeeds.
  std::string err = {};
};

// Runs the case in a home of its own holding the case's file.
void check(const Case& c) {
  // All cases run in one loop, so the trace is what names the failing case.
  SCOPED_TRACE(c.label);
  // A fresh home for each case keeps one case's file from being seen by the next.
  TempHome home;
  if (c.file) writeConfig(home, *c.file);
  RunResult r = runIn(home, c.args, c.env);
  // Stdout is compared even for failing cases, because whoami prints its report before it fails.
  EXPECT_EQ(r.out, c.out);
  if (c.err.empty()) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  } else {
    // A failing run must exit with 1, and its stderr must both begin with "Error: " plus the
    // message line and end with the message line alone. The message therefore appears twice, and
    // whatever lies between is not checked.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("Error: " + c.err + "\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + c.err + "\n")) << r.err;
  }
}

TEST(Whoami, ReportsEachSourceOfTheURLAndTheCredential) {
  // The service is there to show that whoami never calls it.
  FakeService service;
  // The environment URL points at the fake service, so any request whoami made would be counted by
  // it.
  const std::string envURL = service.url();
  const std::string work = "https://work.example/api/v1";
  // Masked to its first nine characters followed by "...". Two cases below set the boundary: 24
  // bytes is still masked that way, while 23 bytes is shown only as "****".
  const std::string session = "sess_ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 30 bytes
  // The arrow marks a URL taken from the environment. With --context, the URL and token variables,
  // and QV_CONTEXT too, are reported as ignored and the auth source becomes flag-context. An
  // unknown --context name still succeeds when QV_API_URL and QV_TOKEN are set, unlike the failing
  // --context case in the next test.
  const Case cases[] = {
      {"the file's current context", fixture(), {"whoami"}, {},
       report("work", work, "config token", "ann", work + " (auth: config)")},
      {"an API key counts as a config token", fixture(), {"whoami"}, {{"QV_CONTEXT", "keyed"}},
       report("keyed", "https://keyed.example/api/v1", "config token", "",
              "https://keyed.example/api/v1 (auth: config)")},
      {"session variables", fixture(), {"whoami"}, {{"QV_API_URL", envURL}, {"QV_AUTH_TOKEN", session}},
       report("work", envURL + "  \u2190 env QV_API_URL=" + envURL, "env QV_AUTH_TOKEN (sess_ABCD...)", "ann",
              envURL + " (auth: env)")},
      {"a session token of 24 bytes is masked", fixture(), {"whoami"},
       {{"QV_AUTH_TOKEN", "sess_0123456789abcdefghi"}},
       report("work", work, "env QV_AUTH_TOKEN (sess_0123...)", "ann", work + " (auth: env)")},
      {"a shorter session token is hidden whole", fixture(), {"whoami"},
       {{"QV_AUTH_TOKEN", "sess_0123456789abcdefgh"}},
       report("work", work, "env QV_AUTH_TOKEN (****)", "ann", work + " (auth: env)")},
      {"--context wins over the session variables", fixture(), {"whoami", "--context", "work"},
       {{"QV_API_URL", envURL}, {"QV_AUTH_TOKEN", session}, {"QV_CONTEXT", "bare"}},
       report("work", work + "  (env QV_API_URL=" + envURL + " ignored, --context flag wins)",
              "config token (env QV_AUTH_TOKEN ignored, --context flag wins)", "ann",
              work + " (auth: flag-context)")},
      {"--context naming no context still takes the URL and token variables", fixture(),
       {"--context", "nowhere", "whoami"}, {{"QV_API_URL", envURL}, {"QV_TOKEN", "t"}},
       report("nowhere", envURL + "  \u2190 env QV_API_URL=" + envURL, "config token", "",
              envURL + " (auth: flag-context)")},
      {"QV_TOKEN counts as a config token", fixture(), {"whoami"}, {{"QV_CONTEXT", "bare"}, {"QV_TOKEN", "t"}},
       report("bare", "https://bare.example/api/v1", "config token", "eve",
              "https://bare.example/api/v1 (auth: config)")},
      {"a context without credential", fixture(), {"whoami"}, {{"QV_CONTEXT", "bare"}},
       report("bare", "https://bare.example/api/v1", "(none)", "eve", "https://bare.example/api/v1 (auth: none)")},
      {"--context on a context without credential", fixture(), {"whoami", "--context", "bare"},
       {{"QV_AUTH_TOKEN", session}},
       report("bare", "https://bare.example/api/v1", "(none)", "eve", "https://bare.example/api/v1 (auth: none)")},
      {"no configuration file", std::nullopt, {"whoami"}, {},
       report("default", kDefaultURL, "(none)", "", kDefaultURL + " (auth: none)")},
      {"no current context", config::Config{"", {named("other", "https://other.example", "t", "", "olga")}},
       {"whoami"}, {}, report("(none)", kDefaultURL, "(none)", "", kDefaultURL + " (auth: none)")},
  };
  for (const auto& c : cases) check(c);
  // Zero after every case has run: whoami sends nothing, even when QV_API_URL names the service.
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST(Whoami, AContextNamedButNotThereFailsNamingTheContextsThereAre) {
  const std::string none = kDefaultURL + " (auth: none)";
  // A missing context still gets a report, with the named context and the default URL, before the
  // error. The error lists the existing names sorted, although the fixture holds them as work,
  // keyed, bare. Without a file the Context line reads "default" and the error says there are no
  // contexts.
  const Case cases[] = {
      {"by QV_CONTEXT", fixture(), {"whoami"}, {{"QV_CONTEXT", "wrk"}}, report("wrk", kDefaultURL, "(none)", "", none),
       R"(no context named "wrk" exists (contexts: "bare", "keyed", "work"))"},
      {"by --context", fixture(), {"--context", "wrk", "whoami"}, {{"QV_CONTEXT", "work"}},
       report("wrk", kDefaultURL, "(none)", "", none),
       R"(no context named "wrk" exists (contexts: "bare", "keyed", "work"))"},
      {"by QV_CONTEXT without a file", std::nullopt, {"whoami"}, {{"QV_CONTEXT", "wrk"}},
       report("default", kDefaultURL, "(none)", "", none), R"(no context named "wrk" exists (there are no contexts))"},
  };
  for (const auto& c : cases) check(c);
}

TEST(Whoami, UnreadableConfigurationIsReported) {
  TempHome home;
  // YAML left open at a brace fails to parse. Unlike a missing context, this prints no report on
  // stdout at all.
  home.write(".config/qv/config.yaml", "contexts: {\n");
  RunResult r = runIn(home, {"whoami"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: failed to load config: failed to parse config: ")) << r.err;
}

}  // namespace
