/*
 * Exercises ObjectStore, a fake storage server. A PUT stores the raw body under the path with the
 * query dropped, and a GET of that path serves it back whatever query it carries. get() and put()
 * reach the storage directly, requests are recorded the same way as in FakeService, and a scripted
 * route answers in place of storage.
 */
#include "support/object_store.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

namespace testing_support {
namespace object_store_test {

TEST(ObjectStore, PutStoresTheRawBytesAndGetReturnsThem) {
  ObjectStore store;
  // The explicit length of 16 keeps the embedded NUL bytes and the text after them.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0binary", 16);
  httplib::Client client(store.url());
  auto put = client.Put("/bucket/uploads/a.png?X-Amz-Signature=abc", bytes, "image/png");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);

  EXPECT_EQ(store.get("/bucket/uploads/a.png"), bytes);
  auto got = client.Get("/bucket/uploads/a.png?X-Amz-Signature=other");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, bytes);

  auto recorded = store.requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "PUT");
  EXPECT_EQ(recorded[0].target, "/bucket/uploads/a.png?X-Amz-Signature=abc");
  EXPECT_EQ(recorded[0].header("Content-Type"), "image/png");
  EXPECT_EQ(recorded[0].header("Content-Length"), std::to_string(bytes.size()));
  // A plain upload is expected to carry neither header. The next test shows they are recorded when
  // sent, so a leak would be seen.
  EXPECT_FALSE(recorded[0].hasHeader("Authorization"));
  EXPECT_FALSE(recorded[0].hasHeader("X-QV-Channel"));
}

TEST(ObjectStore, RecordsServiceHeadersThatLeakIntoAnUpload) {
  ObjectStore store;
  httplib::Client client(store.url());
  client.Put("/k", httplib::Headers{{"Authorization", "Bearer secret"}, {"X-QV-Channel", "cli:qv-cli"}}, "x",
             "text/plain");
  auto recorded = store.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].header("authorization"), "Bearer secret");
  EXPECT_EQ(recorded[0].header("x-qv-channel"), "cli:qv-cli");
}

TEST(ObjectStore, SeededObjectsDownloadAndMissingOnesAnswer404) {
  ObjectStore store;
  store.put("/files/report.pdf", "%PDF-1.7");
  httplib::Client client(store.url());
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/files/report.pdf", 200, "%PDF-1.7"},
      {"/files/report.pdf?X-Amz-Expires=900", 200, "%PDF-1.7"},
      {"/files/other.pdf", 404, "NoSuchKey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = client.Get(c.target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
  EXPECT_EQ(store.get("/files/other.pdf"), std::nullopt);
}

TEST(ObjectStore, ScriptedRouteOverridesStorage) {
  ObjectStore store;
  store.on("PUT", "/denied").reply(403, "<Error><Code>AccessDenied</Code></Error>", {{"Content-Type", "application/xml"}});
  httplib::Client client(store.url());
  // presignedURL returns a full URL starting with store.url(); removing that prefix leaves the
  // path and query for the client.
  auto res = client.Put(store.presignedURL("/denied").substr(store.url().size()), "bytes", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "<Error><Code>AccessDenied</Code></Error>");
  // The scripted 403 answered instead of storage, so nothing was stored.
  EXPECT_EQ(store.get("/denied"), std::nullopt);
}

}  // namespace
}  // namespace testing_support
