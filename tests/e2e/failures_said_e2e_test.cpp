// Results that must not read as success: a board preview with a column that
// could not be fetched, a detail view with a part that could not be read,
// and a login whose token a key or a variable keeps out of use.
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
using e2e::ids::A1;
using e2e::ids::kBoardID;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;

// Reads the README named by the build-time QV_README path, whole and in binary mode so line
// endings stay as stored. A file that cannot be opened gives an empty string, so the section
// lookups that follow fail at their ASSERT.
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
    // The board reply lists three columns in display order. The middle name embeds an escape
    // character, to show how a name with control characters is quoted in the error.
    service.on("GET", v1("/kanban/boards/" + kBoardID))
        .replyJSON(200, R"({"id":")" + kBoardID + R"(","name":"Ops","columns":[)"
                        R"({"name":"Todo","query":"todo"},{"name":"Bad\u001b[2J","query":"bad"},)"
                        R"({"name":"Done","query":"done"}]})");
    // Every column's query is sent to the same endpoint, so one responder decides per request
    // whether to refuse it.
    service.on("POST", v1("/kanban/boards/" + kBoardID + "/query"))
        .respond([failing = std::move(failing)](const RecordedRequest& r) {
          // The word is searched with its surrounding JSON quotes. It therefore matches a value
          // equal to the whole query word, not any body that merely contains those letters.
          for (const std::string& word : failing) {
            if (r.body.find("\"" + word + "\"") != std::string::npos)
              return Reply::json(500, R"({"message":"query failed"})");
          }
          // A column that is not refused gets an empty first page, which prints as a count of 0.
          return Reply::json(200, R"({"data":[],"total":0,"page":1})");
        });
  }
};

// A failed column still gets its block in board order, and the other columns are still shown. Any
// failure turns the run into a partial failure.
TEST_F(BoardPreview, EveryColumnIsShownAndAnyFailedColumnFailsTheRun) {
  // Builds the expected block of one column. A failed column shows "(error)" and the service's
  // message; any other shows its count of 0.
  auto column = [](const std::string& name, bool failed) {
    return failed ? "\n── " + name + " (error) ──\n  Failed to fetch tasks: API error: query failed\n"
                  : "\n── " + name + " (0) ──\n";
  };
  struct Case {
    std::vector<std::string> failing;
    std::string error;  // empty: the run succeeds
  };
  // The rows cover no failure, one failure in the middle column, and every column failing. The
  // error counts the failed columns out of the total and joins their quoted names with commas and
  // a final "and".
  const Case cases[] = {
      {{}, ""},
      // The column's name is quoted with its control characters escaped.
      {{"bad"}, R"(the tasks of 1 of 3 columns could not be fetched: "Bad\x1b[2J")"},
      {{"todo", "bad", "done"},
       R"(the tasks of 3 of 3 columns could not be fetched: "Todo", "Bad\x1b[2J" and "Done")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.failing));
    // Clears earlier cases' requests, so the count checked at the end covers only this case's run.
    service.clearRequests();
    // Registers this case's routes with this case's list of failing words.
    script(c.failing);
    // True when the named query word is refused in this case. It keeps the expected output in step
    // with the script.
    auto failed = [&](const std::string& word) {
      return std::find(c.failing.begin(), c.failing.end(), word) != c.failing.end();
    };
    // The expected standard output is the three column blocks concatenated in board order,
    // whatever their outcome.
    const std::string out =
        column("Todo", failed("todo")) + column("Bad\x1b[2J", failed("bad")) + column("Done", failed("done"));
    // Runs the board preview command against the scripted board.
    const RunResult r = run({"query", "board", kBoardID});
    // An empty error marks the case that must succeed outright.
    if (c.error.empty()) {
      e2e::expectSuccess(r, out);
    } else {
      // A partial failure shows the whole output together with the error.
      e2e::expectPartialFailure(r, out, c.error);
    }
    // Three queries are sent in every case, so a refused column does not stop the columns after
    // it.
    EXPECT_EQ(service.requestsFor("POST", v1("/kanban/boards/" + kBoardID + "/query")).size(), 3u);
  }
}

// --- detail views with a part that could not be read ------------------------------

class UnreadPart : public e2e::ServiceRun {
 protected:
  // A task on the board "Ops" with one attachment; `board` and `files` are
  // the statuses of those two reads (200 as described, else refused).
  void scriptTask(int board, int files, const std::string& refusal = R"({"message":"boom"})") {
    // The task itself is always read, so only the two secondary reads can fail.
    service.on("GET", v1("/todolist/" + A1)).replyJSON(200, e2e::taskJSON(A1, "One"));
    // A 200 returns the board named "Ops"; any other status returns the refusal body with that
    // status.
    service.on("GET", v1("/todolist/" + A1 + "/board"))
        .replyJSON(board, board == 200 ? R"({"id":")" + kBoardID + R"(","name":"Ops"})" : refusal);
    // A 200 lists one three-byte text attachment; any other status returns the refusal body.
    service.on("GET", v1("/resources"))
        .replyJSON(files, files == 200 ? R"({"resources":[{"id":"r1r1r1r1-0000","originalName":"f.txt",)"
                                         R"("mimeType":"text/plain","fileSize":3}]})"
                                       : refusal);
  }
};

// A failed secondary read is shown in place as "(could not be read)". The rest of the view is
// still printed, and the run ends with status 1.
TEST_F(UnreadPart, DescribeTaskSaysWhichPartCouldNotBeReadAndEndsWithStatusOne) {
  const std::string head = "ID:          " + A1 + "\nTitle:       One\nStatus:      todo\nTags:        \n"
                           "Created:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\n";
  // The board line shows the board's name and a shortened ID in parentheses.
  const std::string board = "Board:       Ops (b0a4d000)\n";
  // The attachment's ID is cut to its first eight characters, so "r1r1r1r1-0000" prints as
  // "r1r1r1r1". The size prints in bytes.
  const std::string files = "\nAttachments:\n  [r1r1r1r1] f.txt (text/plain, 3 B)\n";
  // Stands in the board line when the board read fails.
  const std::string unreadBoard = "Board:       (could not be read)\n";
  // Stands in the attachment list when the attachments read fails.
  const std::string unreadFiles = "\nAttachments:\n  (could not be read)\n";
  struct Case {
    const char* label;
    int board;
    int files;
    std::string out;
    std::string error;  // empty: the run succeeds
  };
  // When both reads fail, both messages appear, board first, joined by "; ". The statuses 500 and
  // 503 give the same wording, so any refused status is treated alike.
  const Case cases[] = {
      {"both read", 200, 200, head + board + files, ""},
      {"the board read fails", 500, 200, head + unreadBoard + files,
       "failed to get the task's board: API error: boom"},
      {"the attachments read fails", 200, 500, head + board + unreadFiles,
       "failed to list the task's attachments: API error: boom"},
      {"both fail", 500, 503, head + unreadBoard + unreadFiles,
       "failed to get the task's board: API error: boom; failed to list the task's attachments: API error: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Registers this case's routes with this case's statuses for the two reads.
    scriptTask(c.board, c.files);
    // Describes the scripted task.
    const RunResult r = run({"describe", "task", A1});
    if (c.error.empty()) {
      e2e::expectSuccess(r, c.out);
    } else {
      e2e::expectPartialFailure(r, c.out, c.error);
    }
  }
}

// The combined view prints the same task view, and fails the same way.
TEST_F(UnreadPart, TheWorkspaceContextFailsWhenItsTaskViewCouldNotReadAPart) {
  // Only the attachments read is refused here.
  scriptTask(200, 500);
  // "wctx" is the short name of the workspace-context resource, whose describe view embeds the
  // task view.
  const RunResult r = run({"describe", "wctx", A1});
  EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(r);
  // The task view comes first, under its own section header.
  EXPECT_TRUE(r.out.starts_with("--- Task ---\nID:          " + A1 + "\n")) << r.out;
  // The view ends with the unread attachment list, so nothing is printed after it.
  EXPECT_TRUE(r.out.ends_with("\nAttachments:\n  (could not be read)\n")) << r.out;
  // Standard error holds exactly one error line, with the same wording as the plain task view.
  EXPECT_EQ(r.err, "Error: failed to list the task's attachments: API error: boom\n");
}

TEST_F(UnreadPart, AScheduledJobWhoseRecentRunsCouldNotBeReadSaysSoAndEndsWithStatusOne) {
  const std::string id = "5c4e9f2a-0000-4000-8000-000000000001";
  // The job listing is read to resolve the short prefix passed on the command line to this one
  // job.
  service.on("GET", v1("/scheduled-jobs"))
      .replyJSON(200, R"({"items":[{"id":")" + id + R"(","name":"Nightly","jobType":"database_backup"}]})");
  // The refusal uses an "error" key instead of "message", and its text still reaches the error
  // line.
  service.on("GET", v1("/scheduled-jobs/" + id + "/runs")).replyJSON(500, R"({"error":"runs unavailable"})");
  // The job is named by a four-character prefix of its ID. Fields the listing lacks print empty,
  // or as zero, false or "0s".
  e2e::expectPartialFailure(
      run({"describe", "sjob", "5c4e"}),
      "ID:            " + id + "\nName:          Nightly\nJob Type:      database_backup\nCron:          \n"
      "Schedule:      \nTimezone:      \nEnabled:       false\nNext Run:      \nRun Count:     0\n"
      "Max Runtime:   0s\n\nPayload:\n\nRecent Runs:\n  (could not be read)\n",
      "failed to get the job's recent runs: API error: runs unavailable");
}

// The service's words reach a terminal only through the terminal-safe filter.
TEST_F(UnreadPart, TheErrorOfAnUnreadPartIsTerminalSafeOnATerminal) {
  // The refusal message embeds an escape character and a bell character between ordinary letters.
  scriptTask(500, 200, R"({"message":"bo\u001b]0;owned\u0007om"})");
  // Only the service and the key are set here.
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  // Runs in a pseudo-terminal, so standard error is a terminal and line endings arrive as "\r\n".
  const testing_support::PtyResult r = testing_support::runQvInPty({"describe", "task", A1}, options, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Each control character is replaced by U+FFFD. The text around and between them is kept as it
  // came.
  EXPECT_NE(r.output.find("Error: failed to get the task's board: API error: bo\uFFFD]0;owned\uFFFDom\r\n"),
            std::string::npos)
      << r.output;
  // No escape byte appears anywhere in what the terminal received.
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
}

// The README's exit-status section says it.
TEST(UnreadPartReadme, TheExitStatusSectionSaysAnUnreadPartEndsWithStatusOne) {
  // Fails at the ASSERT below when the README could not be read.
  const std::string text = readme();
  const std::size_t from = text.find("## Exit status");
  ASSERT_NE(from, std::string::npos);
  // Takes the text from the heading to the next level-two heading. When none follows, find returns
  // npos, and substr clamps the huge count to the end of the text.
  std::string section = text.substr(from, text.find("\n## ", from + 1) - from);
  // Replacing line breaks with spaces lets a phrase wrapped across lines still match.
  std::replace(section.begin(), section.end(), '\n', ' ');
  // Each phrase is checked on its own, so a failure names the phrase that is missing.
  for (const char* words : {"a task's board or attachments", "a scheduled job's recent runs",
                            "\"(could not be read)\"", "ends with status 1"}) {
    EXPECT_NE(section.find(words), std::string::npos) << words;
  }
}

// --- login beside an API key -----------------------------------------------------

const std::string kKey = "qv_key_in_force_0123456789";
// Every credential value differs, so the Authorization header that is sent tells which source won.
// Each value is also searched for in the output to show that none is printed.
const std::string kEnvKey = "qv_env_key_0123456789";
const std::string kAccessToken = "acc_new_token_0123456789";
const std::string kEnvToken = "tok_env_token_0123456789";
const std::string kFileToken = "tok_file_token_0123456789";
const std::string kAuthToken = "tok_session_token_0123456789";


// Uses its own home and service, because each case writes its own configuration and environment
// instead of the shared ones.
class LoginBesideAKey : public testing::Test {
 protected:
  // The login endpoint returns a new access token, and the task listing serves the follow-up
  // command that reveals which credential is used.
  void SetUp() override {
    service.on("POST", "/api/v1/auth/v2/login").replyJSON(200, R"({"accessToken":")" + kAccessToken + R"("})");
    service.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[]})");
  }

  // The Authorization header of the one task listing a later command sent.
  std::string sentCredential(const std::vector<std::pair<std::string, std::string>>& env) {
    // Clears the login's requests, so only the listing of this command is counted.
    service.clearRequests();
    // Runs with the same environment the login had, so the precedence is tested under the same
    // variables.
    const RunResult r = e2e::runIn(home, {"get", "task"}, env);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    const auto listed = service.requestsFor("GET", "/api/v1/todolist");
    // Gives an empty string when the header is absent. When not exactly one listing was sent, it
    // returns a marker that matches no expected header, so the check fails.
    return listed.size() == 1 ? listed[0].header("Authorization").value_or("") : "(no single listing)";
  }

  testing_support::TempHome home;
  testing_support::FakeService service;
};

TEST_F(LoginBesideAKey, TheLoginNamesTheKeyThatStaysInForceAndHowToRemoveIt) {
  // Warning for a key stored in the context. It names the context and the line to remove.
  const std::string stored =
      "Warning: context \"work\" holds an API key, which goes before the new token: every command with this "
      "context still sends the key; to use the token, remove the api_key line of context \"work\" from "
      "~/.config/qv/config.yaml\n";
  // Warning for a key in QV_API_KEY. It applies to commands run without --context.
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
  // Builds the warning for one variable. For example, QV_TOKEN gives "Warning: QV_TOKEN holds a
  // token, which goes before the new token: ... still sends that token; to use the token, unset
  // QV_TOKEN".
  auto fromVariable = [](const std::string& variable, const std::string& holds, const std::string& sent) {
    return "Warning: " + variable + " " + holds + ", which goes before the new token: every command run without "
           "--context still sends " + sent + "; to use the token, unset " + variable + "\n";
  };
  const std::string fromToken = fromVariable("QV_TOKEN", "holds a token", "that token");
  const std::string fromTokenFile = fromVariable("QV_TOKEN_FILE", "names a token file", "the token in that file");
  const std::string fromAuthToken = fromVariable("QV_AUTH_TOKEN", "holds a session token", "that token");
  // The file ends with a newline. The expected header has the token without it, so the newline is
  // dropped when the file is read.
  home.write("session/token", kFileToken + "\n");
  const std::string tokenFile = (home.path() / "session" / "token").string();
  // When both keys are present, the variable's key is sent, and the context warning prints before
  // the variable's. With no key or variable, the new token is sent and standard error stays empty.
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
    // Rewrites the configuration for each case: context "work" points at the service, with an old
    // token and this case's key. An empty key means the context has none.
    e2e::writeConfig(home, config::Config{"work", {e2e::named("work", service.url(), "old-token", c.key)}});
    // The login always succeeds; only the warnings differ between cases.
    const RunResult r = e2e::runIn(home, {"login", "-u", "bob", "-p", "pw"}, c.env);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    EXPECT_TRUE(r.out.starts_with("Login successful!\n")) << r.out;
    EXPECT_EQ(r.err, c.err);
    // Named by where it lives, never shown.
    for (const std::string& secret : {kKey, kEnvKey, kAccessToken, kEnvToken, kFileToken, kAuthToken, tokenFile}) {
      // The token file's path counts as a secret too, so the warning names only the variable.
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
    // The precedence stands: the warning tells what the next command sends.
    EXPECT_EQ(sentCredential(c.env), c.sent);
  }
}

// The README's signing-in section gives the same advice as the warning.
TEST(LoginBesideAKeyReadme, TheSigningInSectionSaysTheKeyStaysInForceAndHowToRemoveIt) {
  // Fails at the ASSERT below when the README could not be read.
  const std::string text = readme();
  const std::size_t from = text.find("## Signing in");
  ASSERT_NE(from, std::string::npos);
  // The section ends at the next level-two heading, or at the end of the text when none follows.
  std::string section = text.substr(from, text.find("\n## ", from + 1) - from);
  // Read as prose: a line break is a space.
  std::replace(section.begin(), section.end(), '\n', ' ');
  // The last phrases require one combined sentence for the three token variables, not one per
  // variable.
  for (const char* words : {"goes before", "`qv login`", "remove the `api_key` line",
                            "`~/.config/qv/config.yaml`", "unset `QV_API_KEY`", "`QV_TOKEN`", "`QV_TOKEN_FILE`",
                            "`QV_AUTH_TOKEN`: a login beside any of them warns", "unset it to use the new token"}) {
    EXPECT_NE(section.find(words), std::string::npos) << words;
  }
}

}  // namespace failures_said_e2e_test
