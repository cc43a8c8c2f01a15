// Lists of service records inside error messages (ambiguous task prefixes,
// board names, column names) are printed on standard error. Text a shared
// record carries must not drive the user's terminal there either, whatever
// standard output is connected to; a pipe or file gets the bytes as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/service_run.h"
#include "support/temp_home.h"

namespace error_text_e2e_test {

using e2e::ids::kBoardID;
using e2e::v1;
using testing_support::RunOptions;


class ErrorText : public e2e::ServiceRun {
 protected:
  void SetUp() override {
    service.on("GET", v1("/todolist"))
        .replyJSON(200, R"({"items":[{"id":"abc10000-0000-4000-8000-000000000001","title":"one\u001b]0;pwned\u0007"},
                                     {"id":"abc20000-0000-4000-8000-000000000002","title":"two"}]})");
    service.on("GET", v1("/kanban/boards"))
        .replyJSON(200, R"({"owned_boards":[{"id":"b1\u001b[2J","name":"Ops\u0007"}],
                            "shared_boards":[{"id":"b2","name":"OPS\u0007"}]})");
    service.on("GET", v1("/kanban/boards/") + kBoardID)
        .replyJSON(200, R"({"id":")" + kBoardID + R"(","name":"Main\u009b1m",
                            "columns":[{"name":"To Do\u001b[5m","query":"q1"},{"name":"Done","query":"q2"}]})");
  }

  RunOptions options() const {
    RunOptions o;
    o.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    return o;
  }
};

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string raw;   // a piece of the error as stored
  std::string safe;  // the same piece as a terminal shows it
};

const std::string r = "\xEF\xBF\xBD";  // U+FFFD

const std::vector<Case> kCases = {
    {"ambiguous task prefix", {"graph", "abc"}, "abc10000 (one\x1b]0;pwned\x07)", "abc10000 (one" + r + "]0;pwned" + r + ")"},
    {"ambiguous board name", {"query", "board", "ops\x07"}, "b1\x1b[2J (Ops\x07)\n  b2 (OPS\x07)",
     "b1" + r + "[2J (Ops" + r + ")\r\n  b2 (OPS" + r + ")"},
    {"no column matches", {"query", "board", kBoardID, "--column", "x"},
     "in board 'Main\xC2\x9B" "1m'\nAvailable columns: To Do\x1b[5m, Done",
     "in board 'Main" + r + "1m'\r\nAvailable columns: To Do" + r + "[5m, Done"},
    {"ambiguous column", {"query", "board", kBoardID, "--column", "o"}, "matches 2 columns: To Do\x1b[5m, Done",
     "matches 2 columns: To Do" + r + "[5m, Done"},
};

TEST_F(ErrorText, OnATerminalControlCharactersAreReplaced) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto shown = testing_support::runQvInPty(c.args, options(), "");
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    EXPECT_NE(shown.output.find(c.safe), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
  }
}

TEST_F(ErrorText, StandardErrorOnATerminalIsMadeSafeEvenWhenStandardOutputIsNot) {
  RunOptions o = options();
  o.binary = "/bin/sh";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-c", "\"$0\" \"$@\" >/dev/null", QV_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto shown = testing_support::runQvInPty(args, o, "");
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    EXPECT_NE(shown.output.find(c.safe), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
  }
}

TEST_F(ErrorText, APipeGetsTheTextAsStored) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto piped = run(c.args);
    EXPECT_EQ(piped.exitCode, 1) << testing::PrintToString(piped);
    EXPECT_EQ(piped.out, "");
    EXPECT_NE(piped.err.find(c.raw), std::string::npos) << piped.err;
  }
}

// What the service says in an error reply, and a reply value quoted in a
// decode error: filtered on a terminal by the entry point and the parser's
// report alike. A service message is cut at 4 KiB, so a huge one is not
// printed twice in full.
TEST_F(ErrorText, ServiceTextInAnyErrorIsMadeSafeOnATerminal) {
  const std::string message = "gone\x1b]0;pwned\x07" + std::string(6000, 'z');
  struct Reply {
    std::string name;
    int status;
    std::string body;
    std::string raw;
    std::string safe;
  };
  const Reply replies[] = {
      {"a service error message", 404, nlohmann::json{{"message", message}}.dump(),
       "API error: gone\x1b]0;pwned\x07" + std::string(4093 - 14, 'z') + "...\n",
       "API error: gone" + r + "]0;pwned" + r + "zzz"},
      {"a time that is no time", 200, R"({"data":[{"id":"t1","created_at":"\u001b]0;pwned\u0007"}]})",
       "invalid RFC 3339 time \"\x1b]0;pwned\x07\"", "invalid RFC 3339 time \"" + r + "]0;pwned" + r + "\""},
  };
  const std::vector<std::string> args = {"query", "status = todo"};
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.name);
    service.setFallback([&](const testing_support::RecordedRequest&) {
      return testing_support::Reply::json(reply.status, reply.body);
    });
    auto piped = run(args);
    EXPECT_EQ(piped.exitCode, 1) << testing::PrintToString(piped);
    EXPECT_NE(piped.err.find(reply.raw), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find(std::string(4096, 'z')), std::string::npos);

    auto shown = testing_support::runQvInPty(args, options(), "");
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    EXPECT_NE(shown.output.find(reply.safe), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x07'), std::string::npos) << shown.output;
  }
}

// A value a flag cannot take is refused in the program's own words, after
// the flag's name, before anything is sent.
TEST_F(ErrorText, AFlagValueIsRefusedInPlainWords) {
  struct FlagCase {
    std::vector<std::string> args;
    std::string message;
  };
  const FlagCase cases[] = {
      {{"grep", "task", "x", "--limit", "abc"}, "invalid argument \"abc\" for \"--limit\" flag: not a whole number"},
      {{"graph", "x", "-d", "0x8000000000000000"},
       "invalid argument \"0x8000000000000000\" for \"-d, --depth\" flag: "
       "out of range: a whole number from -9223372036854775808 to 9223372036854775807"},
      {{"link", "task", "a", "b", "--parent=maybe"},
       "invalid argument \"maybe\" for \"--parent\" flag: not true or false"},
      {{"local-sync", "notes", "--interval", "5"},
       "invalid argument \"5\" for \"--interval\" flag: "
       "a number without a unit: durations take ns, us, ms, s, m or h (as in 30s)"},
      {{"grep", "task", "x", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"--tags\" flag: "
       "stray \" at character 2: a value holding \" is quoted whole, each \" inside it doubled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    e2e::expectFailure(run(c.args), c.message);
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

// The terminal UI reports its own failure, so the entry point's filter never
// sees it; what the failure quotes must be made safe all the same. Here it
// quotes the configuration's path, under a HOME whose name carries control
// characters.
TEST(TuiErrorText, TheTerminalUIsOwnFailureIsMadeSafeOnATerminal) {
  testing_support::TempHome base;
  const std::string home = (base.path() / "home\x1b]0;pwned\x07").string();
  // A folder where the file should be: the configuration cannot be read.
  std::filesystem::create_directories(home + "/.config/qv/config.yaml");
  RunOptions o;
  o.env = {{"HOME", home}};
  const std::vector<std::string> args = {"tui"};

  auto piped = testing_support::runQv(args, o);
  EXPECT_EQ(piped.exitCode, 1) << testing::PrintToString(piped);
  EXPECT_EQ(piped.err, "failed to load config (run 'qv login' first): read " + home +
                           "/.config/qv/config.yaml: is a directory\n");

  auto shown = testing_support::runQvInPty(args, o, "");
  EXPECT_EQ(shown.exitCode, 1) << shown.output;
  EXPECT_NE(shown.output.find("home" + r + "]0;pwned" + r + "/.config/qv/config.yaml: is a directory"),
            std::string::npos)
      << shown.output;
  EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('\x07'), std::string::npos) << shown.output;
}

}  // namespace

