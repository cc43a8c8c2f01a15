// The copy of file resources, run in process where the test sets what the
// run is given.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "migrate/migrate.h"
#include "support/object_store.h"
#include "support/service_client.h"

namespace migrate_resources_test {

using testing_support::Reply;

// A store that never stops sending is cut off at the ceiling on what a copy
// may hold (an input here, so that no test streams gigabytes): the record
// fails with the ceiling named, and nothing is sent to the target.
TEST(MigrateResources, AStoreThatNeverStopsSendingFailsItsRecordAtTheCeiling) {
  testing_support::ServiceClient source("src-key");
  testing_support::ServiceClient target("dst-key");
  testing_support::ObjectStore store;
  auto endless = store.on("GET", "/src/a.bin").stream(200, "application/octet-stream");
  endless.send(std::string(1 << 20, 'x'));
  source.service.on("GET", "/api/v1/resources")
      .replyJSON(200, R"({"resources":[{"id":"58000001-0000-4000-8000-000000000001","originalName":"a.bin",)"
                      R"("mimeType":"application/octet-stream","fileSize":3}],"total":1,"totalPages":1})");
  source.service.on("GET", "/api/v1/resources/58000001-0000-4000-8000-000000000001")
      .replyJSON(200, R"({"id":"58000001-0000-4000-8000-000000000001","presignedUrl":")" +
                          store.presignedURL("/src/a.bin") + R"("})");
  target.service.on("GET", "/api/v1/resources").replyJSON(200, R"({"resources":[],"total":0,"totalPages":0})");
  target.service.setFallback([](const testing_support::RecordedRequest&) { return Reply::json(500, "{}"); });

  migrate::idMap ids = migrate::newIDMap();
  std::ostringstream out;
  std::ostringstream err;
  const migrate::migrationIO io{out, err};
  const migrate::migrationRun run{.source = source.client,
                                  .target = target.client,
                                  .ids = ids,
                                  .io = io,
                                  .maxResourceBytes = 64 * 1024};
  auto stats = migrate::migrateResources(run);
  endless.close();
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ(stats->created, 0);
  EXPECT_EQ(stats->failed, 1);
  EXPECT_EQ(stats->errors, std::vector<std::string>{"resource \"a.bin\" (58000001): download failed: failed to read "
                                                    "download response: longer than the 65536 bytes a copy may hold"});
  for (const auto& request : target.service.requests()) EXPECT_EQ(request.method, "GET") << request.target;
}

}  // namespace migrate_resources_test
