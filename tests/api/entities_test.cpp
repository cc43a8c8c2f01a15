#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "endpoint_table.h"

namespace {

using endpoint_table::Case;
using endpoint_table::status;

TEST(EntityEndpoints, LookupByUUIDKeepsTheEntityDataAsSent) {
  std::vector<Case> cases = {
      {"any kind", [](const api::Client& c) {
         auto r = c.GetEntityByUUID("0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01");
         if (r) {
           EXPECT_EQ(r->type, "budget");
           EXPECT_EQ(r->id, "0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01");
           EXPECT_EQ(r->data.dump(), R"({"name":"Food","amount":{"value":12.5,"currency":"EUR"},"z":null})");
         }
         return status(r);
       },
       "GET", "/entity/0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01", "",
       R"({"type":"budget","id":"0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01",)"
       R"("data":{"name":"Food","amount":{"value":12.5,"currency":"EUR"},"z":null}})"},
      {"crafted uuid stays one segment", [](const api::Client& c) { return status(c.GetEntityByUUID("a b/c")); },
       "GET", "/entity/a%20b%2Fc", "", R"({"type":"task","id":"x"})"},
  };
  endpoint_table::run(cases);
}

TEST(EntityEndpoints, DataOtherThanAnObjectFailsTheReply) {
  const char* bad[] = {R"({"type":"t","id":"x","data":[1,2]})", R"({"type":"t","id":"x","data":"text"})",
                       R"({"type":5})"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    auto outcome = endpoint_table::callWith(200, body, [](const api::Client& c) {
      return status(c.GetEntityByUUID("x"));
    });
    ASSERT_FALSE(outcome.result);
    EXPECT_TRUE(outcome.result.error().message.starts_with("failed to unmarshal response: "))
        << outcome.result.error().message;
  }
  auto null = endpoint_table::callWith(200, R"({"type":"t","id":"x","data":null})", [](const api::Client& c) {
    auto r = c.GetEntityByUUID("x");
    if (r) {
      EXPECT_TRUE(r->data.isNull());
    }
    return status(r);
  });
  EXPECT_TRUE(null.result);
}

}  // namespace
