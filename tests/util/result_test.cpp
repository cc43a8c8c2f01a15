/*
 * Checks that util::wrap puts context before an error's message, joined by ": ". It also checks
 * that the HTTP status and the reported mark survive nested wraps, while a plain fail leaves both
 * unset.
 */
#include "util/result.h"

#include <gtest/gtest.h>

namespace result_test {

// Fails for zero or below; any other value converts directly into a successful Result.
util::Result<int> parsePositive(int n) {
  if (n <= 0) return util::fail("not positive");
  return n;
}

TEST(Result, WrapPrefixesTheCauseWithContext) {
  auto inner = parsePositive(-1);
  ASSERT_FALSE(inner);
  util::Status outer = util::wrap("failed to list tasks", inner.error());
  EXPECT_EQ(outer.error().message, "failed to list tasks: not positive");
  EXPECT_EQ(*parsePositive(3), 3);
}

TEST(Result, WrapKeepsTheHTTPStatusAndTheReportedMark) {
  util::Error cause = util::failHTTP(404, "API error: task not found").error();
  cause.reported = true;
  util::Error outer = util::wrap("failed to sync", util::wrap("failed to get task", cause).error()).error();
  EXPECT_EQ(outer.message, "failed to sync: failed to get task: API error: task not found");
  EXPECT_EQ(outer.httpStatus, 404);
  EXPECT_TRUE(outer.reported);
  EXPECT_EQ(util::fail("no reply").error().httpStatus, std::nullopt);
  EXPECT_FALSE(util::fail("no reply").error().reported);
}

}  // namespace
