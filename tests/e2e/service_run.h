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
