#include "util/result.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
