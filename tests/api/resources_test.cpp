#include "api/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/json_value.h"
#include "api/wire.h"
#include "endpoint_table.h"

namespace {

using endpoint_table::Case;
using endpoint_table::status;

constexpr const char* kResourceReply = R"({"id":"r1","originalName":"a.pdf"})";

TEST(ResourceEndpoints, EachSendsItsMethodPathAndBody) {
  api::PrepareUploadRequest full;
  full.originalName = "report.pdf";
  full.mimeType = "application/pdf";
  full.fileSize = 5'000'000'000;
  full.entityType = "todolist";
  full.entityId = "t1";
  full.uploadMethod = "cli_upload";
  full.path = "/docs";
  full.metadata = *api::JsonValue::parse(R"({"sha256":"ab","size":3})");
  api::PrepareUploadRequest migrated;
  migrated.originalName = "x";
  migrated.mimeType = "text/plain";
  migrated.fileSize = 0;
  migrated.uploadMethod = "cli_migration";
  migrated.path = "";  // set but empty: still sent
  migrated.metadata = api::JsonValue::object();

  std::vector<Case> cases = {
      {"by entity", [](const api::Client& c) {
         auto r = c.ListResources("todolist", "t1");
         if (r) {
           EXPECT_EQ(r->size(), 2u);
         }
         return status(r);
       },
       "GET", "/resources?entityType=todolist&entityId=t1", "", R"({"resources":[{"id":"a"},{"id":"b"}]})"},
      {"by entity, null list reads as none", [](const api::Client& c) {
         auto r = c.ListResources("a&b", "t 1");
         if (r) {
           EXPECT_TRUE(r->empty());
         }
         return status(r);
       },
       "GET", "/resources?entityType=a%26b&entityId=t+1", "", R"({"resources":null})"},
      {"by path", [](const api::Client& c) {
         auto r = c.ListResourcesByPath("/docs/a b", 2, 100);
         if (r) {
           EXPECT_EQ(r->total, 120);
           EXPECT_EQ(r->page, 2);
           EXPECT_EQ(r->limit, 100);
           EXPECT_EQ(r->totalPages, 2);
           EXPECT_EQ(r->resources.size(), 1u);
         }
         return status(r);
       },
       "GET", "/resources?path=%2Fdocs%2Fa+b&page=2&limit=100", "",
       R"({"resources":[{"id":"a"}],"total":120,"page":2,"limit":100,"totalPages":2})"},
      {"all", [](const api::Client& c) { return status(c.ListAllResources(1, 50)); }, "GET",
       "/resources?page=1&limit=50", "", "{}"},
      {"one with its download URL", [](const api::Client& c) {
         auto r = c.GetResource("r1");
         if (r) {
           EXPECT_EQ(r->id, "r1");
           EXPECT_EQ(r->originalName, "a.pdf");
           EXPECT_EQ(r->presignedUrl, "https://store/x?sig=1");
         }
         return status(r);
       },
       "GET", "/resources/r1", "", R"({"id":"r1","originalName":"a.pdf","presignedUrl":"https://store/x?sig=1"})"},
      {"metadata", [](const api::Client& c) {
         return c.UpdateResourceMetadata("r1", *api::JsonValue::parse(R"({"synced":true,"mtime":"x"})"));
       },
       "PATCH", "/resources/r1/metadata", R"({"metadata":{"synced":true,"mtime":"x"}})", "{}"},
      {"tags", [](const api::Client& c) { return c.UpdateResourceTags("r1", {"a", "b c"}); }, "PATCH",
       "/resources/r1/tags", R"({"tags":["a","b c"]})", "{}"},
      {"no tags travel as null", [](const api::Client& c) { return c.UpdateResourceTags("r1", {}); }, "PATCH",
       "/resources/r1/tags", R"({"tags":null})", "{}"},
      {"entity link", [](const api::Client& c) { return c.AttachResourceToEntity("r/1", "budget", "b1"); },
       "PATCH", "/resources/r%2F1/entity", R"({"entityType":"budget","entityId":"b1"})", "{}"},
      {"prepare with every field", [&](const api::Client& c) {
         auto r = c.PrepareUpload(full);
         if (r) {
           EXPECT_EQ(r->resource.id, "r1");
           EXPECT_EQ(r->uploadUrl, "https://store/k?sig");
           EXPECT_EQ(r->fileKey, "k");
         }
         return status(r);
       },
       "POST", "/resources/upload",
       R"({"originalName":"report.pdf","mimeType":"application/pdf","fileSize":5000000000,"entityType":"todolist",)"
       R"("entityId":"t1","uploadMethod":"cli_upload","path":"/docs","metadata":{"sha256":"ab","size":3}})",
       R"({"resource":{"id":"r1"},"uploadUrl":"https://store/k?sig","fileKey":"k"})"},
      {"prepare with a set empty path and empty metadata", [&](const api::Client& c) {
         return status(c.PrepareUpload(migrated));
       },
       "POST", "/resources/upload",
       R"({"originalName":"x","mimeType":"text/plain","fileSize":0,"uploadMethod":"cli_migration","path":""})", "{}"},
      {"confirm sends an empty body", [](const api::Client& c) { return c.ConfirmUpload("r1"); }, "POST",
       "/resources/r1/confirm", "", "", 204},
  };
  endpoint_table::run(cases);
}

TEST(ListResourcesFiltered, SendsOnlyTheKeysThatSaySomethingInTheirOrder) {
  struct QueryCase {
    const char* label;
    api::ResourceFilter filter;
    std::string target;
  };
  const QueryCase cases[] = {
      {"empty filter has no query at all", {}, "/resources"},
      {"search and page", {"", "", "", "", "annual report", "", "", "", "", 2, 0},
       "/resources?search=annual+report&page=2"},
      {"page and limit of 0 are left out", {"todolist", "", "", "", "", "", "", "", "", 0, 0},
       "/resources?entityType=todolist"},
      {"every key in order",
       {"todolist", "t1", "2025-01-01", "2025-12-31", "q", "a,b", "/docs", "createdAt", "desc", 3, 25},
       "/resources?entityType=todolist&entityId=t1&dateFrom=2025-01-01&dateTo=2025-12-31&search=q&tags=a%2Cb"
       "&path=%2Fdocs&sortBy=createdAt&sortOrder=desc&page=3&limit=25"},
      {"reserved characters stay inside their value", {"", "", "", "", "x&page=9", "", "", "", "", 0, 5},
       "/resources?search=x%26page%3D9&limit=5"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto outcome = endpoint_table::callWith(200, R"({"resources":[],"total":0})", [&](const api::Client& client) {
      return status(client.ListResourcesFiltered(c.filter));
    });
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    ASSERT_EQ(outcome.sent.size(), 1u);
    EXPECT_EQ(outcome.sent[0].method, "GET");
    EXPECT_EQ(outcome.sent[0].target, "/api/v1" + c.target);
  }
}

TEST(ResourceRecord, DecodesEveryKey) {
  api::ResourceWithURLResponse r;
  auto decoded = api::wire::fromText(R"({
    "id": "r1", "ownerId": "u1", "fileKey": "u1/r1/report.pdf", "originalName": "report.pdf",
    "mimeType": "application/pdf", "fileSize": 5000000000, "tags": ["q3", "finance"],
    "entityLinks": [{"entityType": "todolist", "entityId": "t1"}, {"entityType": "budget", "entityId": "b1"}],
    "uploadMethod": "cli_upload", "processingStatus": "ready", "path": "/docs",
    "metadata": {"sha256": "ab", "size": 3}, "uploadedAt": "2025-02-03T04:05:06+03:00",
    "createdAt": "2025-02-03T01:05:06Z", "updatedAt": "2025-02-04T00:00:00.123456789Z",
    "presignedUrl": "https://store/u1/r1/report.pdf?sig=1", "extra": 1
  })", r);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(r.id, "r1");
  EXPECT_EQ(r.ownerId, "u1");
  EXPECT_EQ(r.fileKey, "u1/r1/report.pdf");
  EXPECT_EQ(r.originalName, "report.pdf");
  EXPECT_EQ(r.mimeType, "application/pdf");
  EXPECT_EQ(r.fileSize, 5'000'000'000);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"q3", "finance"}));
  ASSERT_EQ(r.entityLinks.size(), 2u);
  EXPECT_EQ(r.entityLinks[1].entityType, "budget");
  EXPECT_EQ(r.entityLinks[1].entityId, "b1");
  EXPECT_EQ(r.uploadMethod, "cli_upload");
  EXPECT_EQ(r.processingStatus, "ready");
  EXPECT_EQ(r.path, "/docs");
  EXPECT_EQ(r.metadata.dump(), R"({"sha256":"ab","size":3})");
  EXPECT_EQ(r.uploadedAt.DateTime(), "2025-02-03 04:05");
  EXPECT_EQ(r.createdAt.Format(), "2025-02-03T01:05:06Z");
  EXPECT_EQ(r.updatedAt.Format(), "2025-02-04T00:00:00.123456789Z");
  EXPECT_EQ(r.presignedUrl, "https://store/u1/r1/report.pdf?sig=1");
}

TEST(ResourceRecord, WrongTypesFail) {
  const char* bad[] = {
      R"({"fileSize":"12"})",
      R"({"fileSize":1.5})",
      R"({"entityLinks":{"entityType":"x"}})",
      R"({"metadata":[1]})",
      R"({"uploadedAt":"2025-02-03"})",
      R"({"presignedUrl":false})",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    api::ResourceWithURLResponse r;
    EXPECT_FALSE(api::wire::fromText(body, r));
  }
  api::PrepareUploadResponse prepared;
  EXPECT_FALSE(api::wire::fromText(R"({"resource":"r1","uploadUrl":"u"})", prepared));
}

}  // namespace
