// Table-driven checks of endpoint operations against the fake service: for
// each case, the request that reached the service (method, raw target,
// body) and whether the reply decoded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/service_client.h"
#include "util/result.h"

namespace endpoint_table {

template <typename T>
util::Status status(const util::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}
inline util::Status status(const util::Status& result) { return result; }

struct Case {
  std::string label;
  // Calls the operation; it may check what the reply decoded into.
  std::function<util::Status(const api::Client&)> call;
  std::string method;
  std::string target;  // after "/api/v1"
  std::string body;    // exact JSON text sent; empty for no body
  std::string reply = "{}";
  int replyStatus = 200;
};

// Runs each case against a fresh fake service answering every request with
// the case's reply.
inline void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::ServiceClient fixture;
    fixture.service.setFallback([&c](const testing_support::RecordedRequest&) {
      return testing_support::Reply::json(c.replyStatus, c.reply);
    });
    util::Status result = c.call(fixture.client);
    EXPECT_TRUE(result) << result.error().message;
    auto sent = fixture.service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, "/api/v1" + c.target);
    EXPECT_EQ(sent[0].body, c.body);
  }
}

// The single request an operation sent to a service answering `reply`, and
// the operation's outcome.
struct Outcome {
  util::Status result;
  std::vector<testing_support::RecordedRequest> sent;
};

inline Outcome callWith(int replyStatus, const std::string& reply,
                        const std::function<util::Status(const api::Client&)>& call) {
  testing_support::ServiceClient fixture;
  fixture.service.setFallback([&](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(replyStatus, reply);
  });
  util::Status result = call(fixture.client);
  return Outcome{result, fixture.service.requests()};
}

}  // namespace endpoint_table
