// Runs of the built binary against the fake service: what each run sent, in
// the form the tests compare (method, raw target, body), and the two shapes a
// run ends in (success on standard output, or the parser's error report).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_service.h"
#include "support/run_qv.h"
#include "support/sent.h"

namespace e2e {

using testing_support::Sent;

inline std::vector<Sent> sent(const testing_support::FakeService& service) {
  return testing_support::sentRequests(service);
}

// A path of the service's API as it reaches the fake service.
inline std::string v1(const std::string& path) { return "/api/v1" + path; }

// Full IDs the runs script, named for their heads so a reader of an expected
// output sees at a glance which record a line is.
namespace ids {
inline const std::string A1 = "a1a1a1a1-0000-4000-8000-000000000001";
inline const std::string A2 = "a2a2a2a2-0000-4000-8000-000000000002";
inline const std::string A3 = "a3a3a3a3-0000-4000-8000-000000000003";
inline const std::string B1 = "b1b1b1b1-0000-4000-8000-000000000001";
inline const std::string A = "aaaaaaaa-1111-4111-8111-111111111111";
inline const std::string B = "bbbbbbbb-2222-4222-8222-222222222222";
inline const std::string C = "cccccccc-3333-4333-8333-333333333333";
inline const std::string D = "dddddddd-4444-4444-8444-444444444444";
inline const std::string kBoardID = "b0a4d000-6666-4666-8666-666666666666";
inline const std::string kProjectID = "9a0e0000-7777-4777-8777-777777777777";
}  // namespace ids

// A task as the service sends it: enough fields for every view and message.
inline std::string taskJSON(const std::string& id, const std::string& title, const std::string& status = "todo",
                            const std::string& tagsJSON = "[]") {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","status":")" + status + R"(","tags":)" + tagsJSON +
         "}";
}

// The reply of the task list that prefix resolution reads.
inline std::string taskListJSON(const std::vector<std::string>& tasks) {
  std::string out = R"({"items":[)";
  for (std::size_t i = 0; i < tasks.size(); ++i) out += (i ? "," : "") + tasks[i];
  return out + "]}";
}

class ServiceRun : public ::testing::Test {
 protected:
  // A run with a credential pointed at the fake service.
  testing_support::RunResult run(const std::vector<std::string>& args) const {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    return testing_support::runQv(args, options);
  }

  // A run with no configuration and no credential at all.
  static testing_support::RunResult runUnconfigured(const std::vector<std::string>& args) {
    return testing_support::runQv(args);
  }

  testing_support::FakeService service;
};

// The run failed with `message`: the parser's report (message, then usage)
// and the entry point's repetition of the message, nothing on standard output
// beyond `out`.
inline void expectFailure(const testing_support::RunResult& result, const std::string& message,
                          const std::string& out = "") {
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  EXPECT_EQ(result.out, out);
  EXPECT_TRUE(result.err.starts_with("Error: " + message + "\nUsage:\n")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n\n" + message + "\n")) << result.err;
}

// A command that did all its work but part of it failed: what it printed
// stands, one line names the failures, and the status is 1 (no usage text).
inline void expectPartialFailure(const testing_support::RunResult& result, const std::string& out,
                                 const std::string& what) {
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "Error: " + what + "\n");
}

inline void expectSuccess(const testing_support::RunResult& result, const std::string& out) {
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "");
}

// A table row's outcome: success printing `out` when `error` is empty, else
// the failure with that message after `out`.
inline void expectOutcome(const testing_support::RunResult& result, const std::string& out,
                          const std::string& error) {
  if (error.empty()) {
    expectSuccess(result, out);
  } else {
    expectFailure(result, error, out);
  }
}

}  // namespace e2e
