// Results that must not read as success: a board preview with a column that
// could not be fetched, and a login whose token a key or a variable keeps
// out of use.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/context_files.h"
#include "e2e/service_run.h"

#ifndef QV_README
#error "QV_README must name the repository's README.md"
#endif

namespace failures_said_e2e_test {

using e2e::v1;
using e2e::ids::kBoardID;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;

std::string readme() {
  std::ifstream in(QV_README, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// --- query board ---------------------------------------------------------------

class BoardPreview : public e2e::ServiceRun {
 protected:
  // Three columns; each column whose query holds a word of `failing` is
  // refused by the service.
  void script(std::vector<std::string> failing) {
    service.on("GET", v1("/kanban/boards/" + kBoardID))
        .replyJSON(200, R"({"id":")" + kBoardID + R"(","name":"Ops","columns":[)"
                        R"({"name":"Todo","query":"todo"},{"name":"Bad\u001b[2J","query":"bad"},)"
                        R"({"name":"Done","query":"done"}]})");
    service.on("POST", v1("/kanban/boards/" + kBoardID + "/query"))
        .respond([failing = std::move(failing)](const RecordedRequest& r) {
          for (const std::string& word : failing) {
            if (r.body.find("\"" + word + "\"") != std::string::npos)
              return Reply::json(500, R"({"message":"query failed"})");
          }
          return Reply::json(200, R"({"data":[],"total":0,"page":1})");
        });
  }
};

TEST_F(BoardPreview, EveryColumnIsShownAndAnyFailedColumnFailsTheRun) {
  auto column = [](const std::string& name, bool failed) {
    return failed ? "\n── " + name + " (error) ──\n  Failed to fetch tasks: API error: query failed\n"
                  : "\n── " + name + " (0) ──\n";
  };
  struct Case {
    std::vector<std::string> failing;
    std::string error;  // empty: the run succeeds
  };
  const Case cases[] = {
      {{}, ""},
      // The column's name is quoted with its control characters escaped.
      {{"bad"}, R"(the tasks of 1 of 3 columns could not be fetched: "Bad\x1b[2J")"},
      {{"todo", "bad", "done"},
       R"(the tasks of 3 of 3 columns could not be fetched: "Todo", "Bad\x1b[2J" and "Done")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.failing));
    service.clearRequests();
    script(c.failing);
    auto failed = [&](const std::string& word) {
      return std::find(c.failing.begin(), c.failing.end(), word) != c.failing.end();
    };
    const std::string out =
        column("Todo", failed("todo")) + column("Bad\x1b[2J", failed("bad")) + column("Done", failed("done"));
    const RunResult r = run({"query", "board", kBoardID});
    if (c.error.empty()) {
      e2e::expectSuccess(r, out);
    } else {
      e2e::expectPartialFailure(r, out, c.error);
    }
    EXPECT_EQ(service.requestsFor("POST", v1("/kanban/boards/" + kBoardID + "/query")).size(), 3u);
  }
}

// --- login beside an API key -----------------------------------------------------

const std::string kKey = "qv_key_in_force_0123456789";
const std::string kEnvKey = "qv_env_key_0123456789";
const std::string kAccessToken = "acc_new_token_0123456789";
const std::string kEnvToken = "tok_env_token_0123456789";
const std::string kFileToken = "tok_file_token_0123456789";
const std::string kAuthToken = "tok_session_token_0123456789";


class LoginBesideAKey : public testing::Test {
 protected:
  void SetUp() override {
    service.on("POST", "/api/v1/auth/v2/login").replyJSON(200, R"({"accessToken":")" + kAccessToken + R"("})");
    service.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[]})");
  }

  // The Authorization header of the one task listing a later command sent.
  std::string sentCredential(const std::vector<std::pair<std::string, std::string>>& env) {
    service.clearRequests();
    const RunResult r = e2e::runIn(home, {"get", "task"}, env);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    const auto listed = service.requestsFor("GET", "/api/v1/todolist");
    return listed.size() == 1 ? listed[0].header("Authorization").value_or("") : "(no single listing)";
  }

  testing_support::TempHome home;
  testing_support::FakeService service;
};

TEST_F(LoginBesideAKey, TheLoginNamesTheKeyThatStaysInForceAndHowToRemoveIt) {
  const std::string stored =
      "Warning: context \"work\" holds an API key, which goes before the new token: every command with this "
      "context still sends the key; to use the token, remove the api_key line of context \"work\" from "
      "~/.config/qv/config.yaml\n";
  const std::string fromEnv =
      "Warning: QV_API_KEY holds an API key, which goes before the new token: every command run without "
      "--context still sends the key; to use the token, unset QV_API_KEY\n";
  struct Case {
    const char* label;
    std::string key;  // the context's own
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
    std::string sent;  // by the next command
  };
  auto fromVariable = [](const std::string& variable, const std::string& holds, const std::string& sent) {
    return "Warning: " + variable + " " + holds + ", which goes before the new token: every command run without "
           "--context still sends " + sent + "; to use the token, unset " + variable + "\n";
  };
  const std::string fromToken = fromVariable("QV_TOKEN", "holds a token", "that token");
  const std::string fromTokenFile = fromVariable("QV_TOKEN_FILE", "names a token file", "the token in that file");
  const std::string fromAuthToken = fromVariable("QV_AUTH_TOKEN", "holds a session token", "that token");
  home.write("session/token", kFileToken + "\n");
  const std::string tokenFile = (home.path() / "session" / "token").string();
  const Case cases[] = {
      {"a key in the context", kKey, {}, stored, "Bearer " + kKey},
      {"a key in QV_API_KEY", "", {{"QV_API_KEY", kEnvKey}}, fromEnv, "Bearer " + kEnvKey},
      {"both", kKey, {{"QV_API_KEY", kEnvKey}}, stored + fromEnv, "Bearer " + kEnvKey},
      {"no key: the token is used and nothing is said", "", {}, "", "Bearer " + kAccessToken},
      {"a token in QV_TOKEN", "", {{"QV_TOKEN", kEnvToken}}, fromToken, "Bearer " + kEnvToken},
      {"a token file in QV_TOKEN_FILE", "", {{"QV_TOKEN_FILE", tokenFile}}, fromTokenFile, "Bearer " + kFileToken},
      {"a session token in QV_AUTH_TOKEN", "", {{"QV_AUTH_TOKEN", kAuthToken}}, fromAuthToken,
       "Bearer " + kAuthToken},
      // Each in the order it is applied; the file's token goes out, and
      // QV_AUTH_TOKEN stands in whenever the file cannot be read.
      {"a key in the context and every variable", kKey,
       {{"QV_API_KEY", kEnvKey}, {"QV_TOKEN", kEnvToken}, {"QV_TOKEN_FILE", tokenFile}, {"QV_AUTH_TOKEN", kAuthToken}},
       stored + fromEnv + fromToken + fromTokenFile + fromAuthToken, "Bearer " + kFileToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::writeConfig(home, config::Config{"work", {e2e::named("work", service.url(), "old-token", c.key)}});
    const RunResult r = e2e::runIn(home, {"login", "-u", "bob", "-p", "pw"}, c.env);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    EXPECT_TRUE(r.out.starts_with("Login successful!\n")) << r.out;
    EXPECT_EQ(r.err, c.err);
    // Named by where it lives, never shown.
    for (const std::string& secret : {kKey, kEnvKey, kAccessToken, kEnvToken, kFileToken, kAuthToken, tokenFile}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
    // The precedence stands: the warning tells what the next command sends.
    EXPECT_EQ(sentCredential(c.env), c.sent);
  }
}

// The README's signing-in section gives the same advice as the warning.
TEST(LoginBesideAKeyReadme, TheSigningInSectionSaysTheKeyStaysInForceAndHowToRemoveIt) {
  const std::string text = readme();
  const std::size_t from = text.find("## Signing in");
  ASSERT_NE(from, std::string::npos);
  std::string section = text.substr(from, text.find("\n## ", from + 1) - from);
  // Read as prose: a line break is a space.
  std::replace(section.begin(), section.end(), '\n', ' ');
  for (const char* words : {"goes before", "`qv login`", "remove the `api_key` line",
                            "`~/.config/qv/config.yaml`", "unset `QV_API_KEY`", "`QV_TOKEN`", "`QV_TOKEN_FILE`",
                            "`QV_AUTH_TOKEN`: a login beside any of them warns", "unset it to use the new token"}) {
    EXPECT_NE(section.find(words), std::string::npos) << words;
  }
}

}  // namespace failures_said_e2e_test
