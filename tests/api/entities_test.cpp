/*
 * Checks the entity lookup by UUID. A table pass confirms the GET target and that the entity's
 * type, id and free data object decode as sent. A second test feeds malformed replies, which must
 * fail with the unmarshal prefix, while null data is accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "endpoint_check.h"

namespace entities_test {

using endpoint_check::done;
using endpoint_check::replyTo;
using endpoint_check::show;

TEST(EntityEndpoints, LookupByUUIDKeepsTheEntityDataAsSent) {
  // The second row passes "a b/c" and expects the target "/entity/a%20b%2Fc", so the ID stays one
  // encoded path segment.
  endpoint_check::runCases({
      {"any kind", "GET", "/entity/0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01", "",
       R"({"type":"budget","id":"0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01",)"
       R"("data":{"name":"Food","amount":{"value":12.5,"currency":"EUR"},"z":null}})",
       [](const api::Client& c) {
         return show(c.GetEntityByUUID("0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01"),
                     [](const api::Entity& e) { return e.type + " " + e.id + " " + e.data.dump(); });
       },
       R"(budget 0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01 {"name":"Food","amount":{"value":12.5,"currency":"EUR"},"z":null})"},
      {"crafted uuid stays one segment", "GET", "/entity/a%20b%2Fc", "", R"({"type":"task","id":"x"})",
       [](const api::Client& c) { return done(c.GetEntityByUUID("a b/c")); }, "ok"},
  });
}

TEST(EntityEndpoints, DataOtherThanAnObjectFailsTheReply) {
  auto lookup = [](const api::Client& c) { return c.GetEntityByUUID("x"); };
  // Array data, text data and a numeric type must each fail the read.
  const char* bad[] = {R"({"type":"t","id":"x","data":[1,2]})", R"({"type":"t","id":"x","data":"text"})",
                       R"({"type":5})"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    auto got = replyTo(lookup, 200, body);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
  }
  // Null data is read as a null value, unlike the other non-object kinds.
  auto null = replyTo(lookup, 200, R"({"type":"t","id":"x","data":null})");
  ASSERT_TRUE(null) << null.error().message;
  EXPECT_TRUE(null->data.isNull());
}

}  // namespace
