// login as the built binary runs it: the request it sends, the context it
// saves, what it prints, and what a failed login leaves behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_files.h"
#include "support/fake_service.h"
#include "support/run_qv.h"

namespace login_e2e_test {

using e2e::configFile;
using e2e::named;
using e2e::readConfig;
using e2e::writeConfig;
using testing_support::FakeService;
using testing_support::PtyResult;
using testing_support::PtyStep;
using testing_support::RecordedRequest;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::runQv;
using testing_support::runQvInPty;
using testing_support::TempHome;

// The reply registered in SetUp hands out this token; the success cases expect it saved in the
// chosen context, and the failure tests check that it never reaches standard error.
const std::string kAccessToken = "acc_0123456789abcdefghijklmnopqrstuv";
// Every reply and every request check uses this one path, so a request sent anywhere else finds no
// registered reply and fails the request checks.
const std::string kLoginPath = "/api/v1/auth/v2/login";
// The path is relative to the temporary home, so TempHome::read can compare the saved file's bytes
// before and after a run.
const std::string kConfigFile = ".config/qv/config.yaml";

// The last line always names the path with ~ rather than the temporary home's real path, so one
// expected string fits every home.
std::string successOutput(const std::string& url, const std::string& context) {
  return "Login successful!\nAPI URL: " + url + "\nContext: " + context +
         "\nConfig saved to: ~/.config/qv/config.yaml\n";
}

// What a login beside the context's own API key says: the key stays in force.
std::string keyInForce(const std::string& context) {
  // The cases expect this text on standard error, while the success lines still go to standard
  // output.
  return "Warning: context \"" + context + "\" holds an API key, which goes before the new token: every command "
         "with this context still sends the key; to use the token, remove the api_key line of context \"" +
         context + "\" from ~/.config/qv/config.yaml\n";
}

// The login call carries the user's name and password and nothing that
// authenticates: no stored token or key goes along.
void expectLoginRequest(const FakeService& service, const std::string& body) {
  auto requests = service.requests();
  // ASSERT here returns only from this helper, so the caller's later checks on the config and file
  // modes still run when the count is wrong.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, kLoginPath);
  EXPECT_EQ(r.body, body);
  // Printing the whole recorded request on failure shows which credential header was sent.
  EXPECT_FALSE(r.hasHeader("Authorization")) << testing::PrintToString(r);
  EXPECT_EQ(r.header("X-QV-Channel"), "cli:qv-cli");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
}

// The directory must be exactly owner rwx and the file exactly owner rw: any group or other bit
// makes the comparison fail, including when the file existed before the run.
void expectPrivateModes(const TempHome& home) {
  EXPECT_EQ(e2e::modeOf(home.configDir()), std::filesystem::perms::owner_all);
  EXPECT_EQ(e2e::modeOf(configFile(home)), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Each test gets a fresh fixture, so the registered replies and recorded requests of one test
// never leak into another.
class Login : public testing::Test {
 protected:
  void SetUp() override {
    // The reply also carries a refresh token, but every expected config after a login holds only
    // the access token, so that token must not show up in any compared field.
    service_.on("POST", kLoginPath)
        .replyJSON(200, R"({"accessToken":")" + kAccessToken + R"(","refreshToken":"ref_never_kept"})");
  }

  // Collects home, environment and standard input into RunOptions so each table case can pass all
  // three in one call.
  RunResult run(const TempHome& home, const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {},
                std::optional<std::string> stdinData = std::nullopt) {
    RunOptions options;
    options.home = &home;
    options.env = std::move(env);
    options.stdinData = std::move(stdinData);
    return runQv(args, options);
  }

  FakeService service_;
};

TEST_F(Login, SavesTheTokenUnderTheChosenContextAndMakesItCurrent) {
  const std::string url = service_.url();
  // Elsewhere: a URL no request may reach.
  const std::string elsewhere = "http://127.0.0.1:1";
  // "work" is current and holds a token, the API key "key-kept" and a user; "ci" holds nothing
  // beyond its URL; "lab" holds only a token, so each case shows which context a login overwrites
  // and which it leaves alone.
  const config::Config existing{
      "work",
      {named("work", url, "old-token", "key-kept", "old-user"), named("ci", url), named("lab", url, "lab-token")}};

  // err defaults to empty, so any case that does not name a warning expects nothing at all on
  // standard error.
  struct Case {
    const char* label;
    std::optional<config::Config> before;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> stdinData;
    std::string body;
    std::string out;
    config::Config after;
    std::string err = "";
  };
  // In the two standard-input cases the prompt "Username: " has no line end in the output because
  // piped input is not echoed, so the success lines follow it directly.
  const Case cases[] = {
      {"no file: the context is default",
       std::nullopt,
       {"login", "--api-url", url, "-u", "ann", "-p", "pw"},
       {},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "default"),
       {"default", {named("default", url, kAccessToken, "", "ann")}}},
      {"the current context keeps its API key, which still takes precedence",
       existing,
       {"login", "-u", "bob", "-p", "pw"},
       {},
       std::nullopt,
       R"({"username":"bob","password":"pw"})",
       successOutput(url, "work"),
       {"work", {named("work", url, kAccessToken, "key-kept", "bob"), existing.contexts[1], existing.contexts[2]}},
       keyInForce("work")},
      {"-n names a new context, which becomes current",
       existing,
       {"login", "-n", "fresh", "--api-url", url, "-u", "ann", "-p", "pw"},
       {},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "fresh"),
       {"fresh",
        {existing.contexts[0], existing.contexts[1], existing.contexts[2],
         named("fresh", url, kAccessToken, "", "ann")}}},
      {"login's --context names the context and beats QV_CONTEXT",
       existing,
       {"login", "--context", "ci", "-u", "ann", "-p", "pw"},
       {{"QV_CONTEXT", "lab"}},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "ci"),
       {"ci", {existing.contexts[0], named("ci", url, kAccessToken, "", "ann"), existing.contexts[2]}}},
      {"--name wins over login's --context",
       existing,
       {"login", "--context", "ci", "--name", "lab", "-u", "ann", "-p", "pw"},
       {},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "lab"),
       {"lab", {existing.contexts[0], existing.contexts[1], named("lab", url, kAccessToken, "", "ann")}}},
      {"QV_CONTEXT selects the context without flags",
       existing,
       {"login", "-u", "ann", "-p", "pw"},
       {{"QV_CONTEXT", "lab"}},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "lab"),
       {"lab", {existing.contexts[0], existing.contexts[1], named("lab", url, kAccessToken, "", "ann")}}},
      // The token belongs to the server that issued it: the context saves
      // the URL the request went to, and the line printed says so.
      {"QV_API_URL carries the request, and the context saves its URL over --api-url",
       std::nullopt,
       {"login", "--api-url", elsewhere, "-u", "ann", "-p", "pw"},
       {{"QV_API_URL", url}},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "default"),
       {"default", {named("default", url, kAccessToken, "", "ann")}},
       "Warning: QV_API_URL overrides --api-url: logging in to " + url + "\n"},
      {"QV_API_URL the same as --api-url is no override",
       std::nullopt,
       {"login", "--api-url", url, "-u", "ann", "-p", "pw"},
       {{"QV_API_URL", url}},
       std::nullopt,
       R"({"username":"ann","password":"pw"})",
       successOutput(url, "default"),
       {"default", {named("default", url, kAccessToken, "", "ann")}}},
      {"QV_API_URL carries the request, and the named context saves its URL over the stored one",
       config::Config{"work", {named("work", url), named("ci", elsewhere, "ci-token", "ci-key", "ci-user")}},
       {"login", "--context", "ci", "-u", "bob", "-p", "pw"},
       {{"QV_API_URL", url}},
       std::nullopt,
       R"({"username":"bob","password":"pw"})",
       successOutput(url, "ci"),
       {"ci", {named("work", url), named("ci", url, kAccessToken, "ci-key", "bob")}},
       keyInForce("ci")},
      {"the user name is read from standard input and trimmed",
       std::nullopt,
       {"login", "--api-url", url, "-p", " spaced pw "},
       {},
       " \tann  \r\nrest-of-input\n",
       R"({"username":"ann","password":" spaced pw "})",
       "Username: " + successOutput(url, "default"),
       {"default", {named("default", url, kAccessToken, "", "ann")}}},
      {"a typed user name loses Unicode white space too",
       std::nullopt,
       {"login", "--api-url", url, "-p", "pw"},
       {},
       "\u00a0ann\u3000\n",
       R"({"username":"ann","password":"pw"})",
       "Username: " + successOutput(url, "default"),
       {"default", {named("default", url, kAccessToken, "", "ann")}}},
  };
  // Each case uses a new home and starts from no recorded requests, so expectLoginRequest sees
  // exactly the one request this case sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service_.clearRequests();
    TempHome home;
    // A case without a starting config runs with no config file at all, which is how the "default"
    // context name gets tested.
    if (c.before) writeConfig(home, *c.before);
    RunResult r = run(home, c.args, c.env, c.stdinData);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    expectLoginRequest(service_, c.body);
    EXPECT_EQ(readConfig(home), c.after);
    expectPrivateModes(home);
  }
}

// The password is distinctive so that a search of standard error for it cannot match by chance.
TEST_F(Login, AFailedLoginSavesNothingAndNeverShowsThePassword) {
  const std::string password = "pw-SECRET-9z";
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string message;
  };
  // Each case replaces only the login reply, so one test covers a refused status, an unreadable
  // body, a missing token and a token that holds a CRLF.
  const Case cases[] = {
      {"refused with a message", 401, R"({"error":"unauthorized","message":"invalid credentials"})",
       "login failed: API error: invalid credentials"},
      {"refused with an error only", 403, R"({"error":"forbidden"})", "login failed: API error: forbidden"},
      {"refused without a body the client understands", 500, "<html>oops</html>",
       "login failed: API error: status 500"},
      {"a success without a token", 200, R"({"refreshToken":"r"})",
       "login failed: the service returned no access token"},
      {"a token holding control characters", 200, R"({"accessToken":"tok\r\nX-Evil: 1"})",
       "login failed: the service returned an invalid access token"},
  };
  const config::Config existing{"work", {named("work", service_.url(), "old-token", "", "old-user")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The reply is registered again on each pass, so every case runs against its own status and
    // body.
    service_.on("POST", kLoginPath).replyJSON(c.status, c.body);

    // A home with no config must still have no .config directory after a failed login.
    TempHome empty;
    RunResult r = run(empty, {"login", "--api-url", service_.url(), "-u", "ann", "-p", password});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Together with the check below, the message has to appear twice: once after "Error: " on the
    // first line and again on a line of its own at the end.
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + c.message + "\n")) << r.err;
    EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(empty.path() / ".config"));

    // Without --api-url this run logs in through the stored "work" context's URL, which is the
    // same service; the file must come back byte for byte unchanged.
    TempHome kept;
    writeConfig(kept, existing);
    const auto before = kept.read(kConfigFile);
    RunResult again = run(kept, {"login", "-u", "ann", "-p", password});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(kept.read(kConfigFile), before);
  }
}

// The login itself succeeds (one request is recorded), but the save fails, so the whole command
// has to fail without printing the token.
TEST_F(Login, ATokenThatCannotBeSavedIsAFailedLogin) {
  TempHome home;
  // Writing a placeholder creates .config/qv, so the symlink can be made inside it.
  home.write(".config/qv/placeholder", "");
  // The config path becomes a dangling link into the missing directory "gone", so saving through
  // it fails.
  std::filesystem::create_symlink(home.path() / "gone" / "config.yaml", configFile(home));
  RunResult r = run(home, {"login", "--api-url", service_.url(), "-u", "ann", "-p", "pw"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: failed to save config: ")) << r.err;
  EXPECT_EQ(r.err.find(kAccessToken), std::string::npos) << r.err;
  EXPECT_EQ(service_.requestCount(), 1u);
}

// QV_API_URL points at the live service, so a zero request count after all cases shows that each
// failure came before any request was sent.
TEST_F(Login, InputThatCannotBeReadFailsBeforeAnyRequest) {
  const std::string kNoTerminal =
      "failed to read password: standard input is not a terminal; run qv login in a terminal or give the "
      "password with --password (-p)";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> stdinData;
    std::string out;
    std::string message;
  };
  // Piped input is refused for the password just as missing input is; a user name needs a full
  // line, so both empty input and "ann" without a line end fail with EOF.
  const Case cases[] = {
      {"password without a terminal", {"login", "-u", "ann"}, std::nullopt, "Password: \n", kNoTerminal},
      {"password piped in", {"login", "-u", "ann"}, "pw\n", "Password: \n", kNoTerminal},
      {"user name at end of input", {"login", "-p", "pw"}, "", "Username: ", "failed to read username: EOF"},
      {"user name without a line end", {"login"}, "ann", "Username: ", "failed to read username: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    RunResult r = run(home, c.args, {{"QV_API_URL", service_.url()}}, c.stdinData);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + c.message + "\n")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Through a pseudo-terminal the typed user name is echoed with a CR LF, while the password line
// shows only the CR LF; the user name is trimmed but the password keeps its spaces.
TEST_F(Login, PromptsOnTheTerminalWithoutEchoingThePassword) {
  const std::string url = service_.url();
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<PtyStep> steps;
    std::string output;
    std::string body;
    std::vector<std::pair<std::string, std::string>> env = {};
  };
  const Case cases[] = {
      {"both prompted",
       {"login", "--api-url", url},
       {{"Username: ", "  ann \n", false}, {"Password: ", " Sw0rd fish \n", true}},
       "Username:   ann \r\nPassword: \r\n",
       R"({"username":"ann","password":" Sw0rd fish "})"},
      // Ctrl-D ends the line without a line feed, a second one ends input.
      {"password ended by end of input",
       {"login", "--api-url", url, "-u", "ann"},
       {{"Password: ", "Sw0rdfish\x04\x04", true}},
       "Password: \r\n",
       R"({"username":"ann","password":"Sw0rdfish"})"},
      {"empty password line",
       {"login", "--api-url", url, "-u", "ann"},
       {{"Password: ", "\n", true}},
       "Password: \r\n",
       R"({"username":"ann","password":""})"},
      // Told before the password is asked for, so before it is sent.
      {"QV_API_URL over --api-url",
       {"login", "--api-url", "http://127.0.0.1:1", "-u", "ann"},
       {{"Password: ", "pw\n", true}},
       "Warning: QV_API_URL overrides --api-url: logging in to " + url + "\r\nPassword: \r\n",
       R"({"username":"ann","password":"pw"})",
       {{"QV_API_URL", url}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service_.clearRequests();
    TempHome home;
    RunOptions options;
    options.home = &home;
    options.env = c.env;
    PtyResult r = runQvInPty(c.args, options, c.steps);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, c.output + "Login successful!\r\nAPI URL: " + url +
                            "\r\nContext: default\r\nConfig saved to: ~/.config/qv/config.yaml\r\n");
    // "Sw0rd" is part of every password typed here, so this check catches an echo in any case.
    EXPECT_EQ(r.output.find("Sw0rd"), std::string::npos);
    expectLoginRequest(service_, c.body);
    // A home with no config ends up with one context, the first, holding the issued token.
    EXPECT_EQ(readConfig(home).contexts.at(0).context.token, kAccessToken);
  }
}

// The shell stays to report how login ended and how it left the terminal.
TEST_F(Login, InterruptedPasswordPromptEndsByTheSignalWithEchoBackOn) {
  // The shell receives the binary as $0 and the URL as $1, runs login, prints its status, then
  // prints which of "echo" or "-echo" stty reports.
  TempHome home;
  RunOptions options;
  options.home = &home;
  options.binary = "/bin/sh";
  // trap : INT keeps the shell itself alive when Ctrl-C (0x03) interrupts the foreground login, so
  // it can go on to report.
  const std::string script =
      "trap : INT; \"$0\" login --api-url \"$1\" -u ann; echo \"status $?\"; "
      "stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo";
  PtyResult r = runQvInPty({"-c", script, QV_BINARY, service_.url()}, options,
                           std::vector<PtyStep>{{"Password: ", "Sw0rd\x03", true}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Status 130 is 128 plus SIGINT's number 2, the shell's code for a command ended by that signal;
  // "echo" shows the terminal's echo was turned back on; nothing follows the prompt before the
  // status.
  EXPECT_EQ(r.output, "Password: status 130\r\necho\r\n");
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

}  // namespace
