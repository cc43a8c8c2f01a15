/*
 * Tests the saved-query calls of the client against a scripted service. Each `runCases` entry
 * gives the HTTP method, path and JSON body the call must send, a canned reply, and the text
 * expected once `show` renders the result. `replyTo` feeds one full record back through
 * `ListSavedQueries` to check that every key is read. The last test hands a metadata-reading call
 * to the shared helper that checks metadata is taken only as an object.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/json_value.h"
#include "api/saved_query.h"
#include "endpoint_check.h"

namespace saved_queries_test {

using api::Client;
using endpoint_check::show;

// Renders each query as name=query_string, joined by commas with no leading comma; an empty list
// gives "", which is what the "list without its key" case expects.
std::string names(const std::vector<api::SavedQuery>& list) {
  std::string out;
  for (const auto& q : list) out += (out.empty() ? "" : ",") + q.name + "=" + q.query_string;
  return out;
}

TEST(SavedQueryEndpoints, EachSendsItsMethodPathAndBody) {
  endpoint_check::runCases({
      {"list", "GET", "/saved-queries", "",
       R"({"saved_queries":[{"id":"q-1","name":"Open","query_string":"status:open","order":2}],"total":1})",
       [](const Client& c) { return show(c.ListSavedQueries(), names); }, "Open=status:open"},
      {"list without its key", "GET", "/saved-queries", "", R"({})",
       [](const Client& c) { return show(c.ListSavedQueries(), names); }, ""},
      {"create", "POST", "/saved-queries", R"({"name":"Open","query_string":"status:open"})",
       R"({"id":"q-1","name":"Open"})",
       [](const Client& c) { return show(c.CreateSavedQuery({"Open", "status:open"}), [](auto& q) { return q.id; }); },
       "q-1"},
      {"create with empty texts", "POST", "/saved-queries", R"({"name":"","query_string":""})", R"({"id":"q-1"})",
       [](const Client& c) { return show(c.CreateSavedQuery({}), [](auto& q) { return q.id; }); }, "q-1"},
      {"update metadata", "PUT", "/saved-queries/q-1", R"({"metadata":{"pinned":true}})", R"({"id":"q-1"})",
       [](const Client& c) {
         return show(c.UpdateSavedQuery("q-1", {*api::JsonValue::parse(R"({"pinned":true})")}),
                     [](auto& q) { return q.id; });
       },
       "q-1"},
      {"update with empty metadata", "PUT", "/saved-queries/q%3F1", "{}", R"({"id":"q-1"})",
       [](const Client& c) {
         // The id "q?1" must reach the path as q%3F1, so it stays one path segment. An empty
         // object as metadata is still sent as "{}" rather than being left out.
         return show(c.UpdateSavedQuery("q?1", {api::JsonValue::object()}), [](auto& q) { return q.id; });
       },
       "q-1"},
  });
}

// A single listed record carrying every key is decoded field by field.
TEST(SavedQueryEndpoints, ReadEveryKeyOfTheRecord) {
  auto got = endpoint_check::replyTo([](const Client& c) { return c.ListSavedQueries(); }, 200, R"({
    "saved_queries":[{"id":"q-1","name":"Open","query_string":"status:open","order":4,"metadata":{"color":"red"},
                      "created_at":"2025-01-01T08:00:00+09:00","updated_at":"2025-01-02T08:00:00Z","owner_id":"u-1"}]})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  const api::SavedQuery& q = (*got)[0];
  EXPECT_EQ(q.order, 4);
  EXPECT_EQ(q.metadata.dump(), R"({"color":"red"})");
  // The time keeps its own +09:00 offset, so the wall clock reads 08:00 and is not shifted to UTC.
  EXPECT_EQ(q.created_at.DateTime(), "2025-01-01 08:00");
  EXPECT_EQ(q.updated_at.Date(), "2025-01-02");
  EXPECT_EQ(q.owner_id, "u-1");
}

// The call reads the metadata back from an `UpdateSavedQuery` made with a default request.
TEST(SavedQueryEndpoints, MetadataIsReadOnlyAsAnObject) {
  endpoint_check::expectMetadataMustBeAnObject({
      {"saved query",
       [](const Client& c) { return endpoint_check::metadataOf(c.UpdateSavedQuery("q-1", {})); }, {}},
  });
}

}  // namespace
