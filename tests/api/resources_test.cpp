/*
 * Tests the resource calls of api::Client against a stub service and how ListResourcesFiltered
 * builds its query. It covers how wire::fromText decodes resource records and rejects wrong types,
 * and how ReadsConfirmed and WhyNotConfirmed judge a record from its processingStatus text and
 * uploadedAt time. The last test shows that metadata and processingStatus of another type read as
 * none inside a listing instead of failing it.
 */
#include "api/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_value.h"
#include "api/wire.h"
#include "endpoint_check.h"

namespace resources_test {

using endpoint_check::done;
using endpoint_check::show;

constexpr const char* kResourceReply = R"({"id":"r1","originalName":"a.pdf"})";

TEST(ResourceEndpoints, EachSendsItsMethodPathAndBody) {
  // Every field is set; a fileSize of 5'000'000'000 is past the 32-bit range, so the expected body
  // shows it sent whole.
  api::PrepareUploadRequest full;
  full.originalName = "report.pdf";
  full.mimeType = "application/pdf";
  full.fileSize = 5'000'000'000;
  full.entityType = "todolist";
  full.entityId = "t1";
  full.uploadMethod = "cli_upload";
  full.path = "/docs";
  full.metadata = *api::JsonValue::parse(R"({"sha256":"ab","size":3})");
  // entityType and entityId stay unset and are left out; the expected body also shows fileSize 0
  // sent and the empty metadata object left out.
  api::PrepareUploadRequest migrated;
  migrated.originalName = "x";
  migrated.mimeType = "text/plain";
  migrated.fileSize = 0;
  migrated.uploadMethod = "cli_migration";
  migrated.path = "";  // set but empty: still sent
  migrated.metadata = api::JsonValue::object();

  auto count = [](const auto& list) { return std::to_string(list.size()); };
  // ListResources form-encodes its query values ("a&b" to a%26b, "t 1" to t+1) and reads a null
  // resources list as none; an empty tag list is sent as null; ConfirmUpload sends no body and
  // accepts a 204 without one.
  endpoint_check::runCases({
      {"by entity", "GET", "/resources?entityType=todolist&entityId=t1", "", R"({"resources":[{"id":"a"},{"id":"b"}]})",
       [&](const api::Client& c) { return show(c.ListResources("todolist", "t1"), count); }, "2"},
      {"by entity, null list reads as none", "GET", "/resources?entityType=a%26b&entityId=t+1", "",
       R"({"resources":null})", [&](const api::Client& c) { return show(c.ListResources("a&b", "t 1"), count); },
       "0"},
      {"by path", "GET", "/resources?path=%2Fdocs%2Fa+b&page=2&limit=100", "",
       R"({"resources":[{"id":"a"}],"total":120,"page":2,"limit":100,"totalPages":2})",
       [](const api::Client& c) {
         // The path travels as a query value, so "/docs/a b" becomes %2Fdocs%2Fa+b, and the
         // reply's total, page, limit and totalPages fill the result read back here.
         return show(c.ListResourcesByPath("/docs/a b", 2, 100), [](const auto& r) {
           return std::to_string(r.resources.size()) + " of " + std::to_string(r.total) + ", page " +
                  std::to_string(r.page) + " of " + std::to_string(r.totalPages) + " by " + std::to_string(r.limit);
         });
       },
       "1 of 120, page 2 of 2 by 100"},
      {"all", "GET", "/resources?page=1&limit=50", "", "{}",
       [](const api::Client& c) { return done(c.ListAllResources(1, 50)); }, "ok"},
      {"one with its download URL", "GET", "/resources/r1", "",
       R"({"id":"r1","originalName":"a.pdf","presignedUrl":"https://store/x?sig=1"})",
       [](const api::Client& c) {
         return show(c.GetResource("r1"),
                     [](const auto& r) { return r.id + " " + r.originalName + " " + r.presignedUrl; });
       },
       "r1 a.pdf https://store/x?sig=1"},
      {"metadata", "PATCH", "/resources/r1/metadata", R"({"metadata":{"synced":true,"mtime":"x"}})", "{}",
       [](const api::Client& c) {
         // The metadata object is sent nested under "metadata", with its keys in their parsed
         // order.
         return done(c.UpdateResourceMetadata("r1", *api::JsonValue::parse(R"({"synced":true,"mtime":"x"})")));
       },
       "ok"},
      {"tags", "PATCH", "/resources/r1/tags", R"({"tags":["a","b c"]})", "{}",
       [](const api::Client& c) { return done(c.UpdateResourceTags("r1", {"a", "b c"})); }, "ok"},
      {"no tags travel as null", "PATCH", "/resources/r1/tags", R"({"tags":null})", "{}",
       [](const api::Client& c) { return done(c.UpdateResourceTags("r1", {})); }, "ok"},
      {"entity link", "PATCH", "/resources/r%2F1/entity", R"({"entityType":"budget","entityId":"b1"})", "{}",
       [](const api::Client& c) { return done(c.AttachResourceToEntity("r/1", "budget", "b1")); }, "ok"},
      {"prepare with every field", "POST", "/resources/upload",
       R"({"originalName":"report.pdf","mimeType":"application/pdf","fileSize":5000000000,"entityType":"todolist",)"
       R"("entityId":"t1","uploadMethod":"cli_upload","path":"/docs","metadata":{"sha256":"ab","size":3}})",
       R"({"resource":{"id":"r1"},"uploadUrl":"https://store/k?sig","fileKey":"k"})",
       [&](const api::Client& c) {
         // full and migrated are captured by reference, so their fields as set above are what the
         // calls send.
         return show(c.PrepareUpload(full),
                     [](const auto& r) { return r.resource.id + " " + r.uploadUrl + " " + r.fileKey; });
       },
       "r1 https://store/k?sig k"},
      {"prepare with a set empty path and empty metadata", "POST", "/resources/upload",
       R"({"originalName":"x","mimeType":"text/plain","fileSize":0,"uploadMethod":"cli_migration","path":""})", "{}",
       [&](const api::Client& c) { return done(c.PrepareUpload(migrated)); }, "ok"},
      {"confirm sends an empty body", "POST", "/resources/r1/confirm", "", "",
       [](const api::Client& c) { return done(c.ConfirmUpload("r1")); }, "ok", 204},
  });
}

TEST(ListResourcesFiltered, SendsOnlyTheKeysThatSaySomethingInTheirOrder) {
  const std::string none = R"({"resources":[],"total":0})";
  // Builds a call that copies the filter into the lambda and renders its success as "ok".
  auto filtered = [](api::ResourceFilter filter) -> endpoint_check::Call {
    return [filter](const api::Client& c) { return done(c.ListResourcesFiltered(filter)); };
  };
  // The filter's fields go, in aggregate order, entityType, entityId, dateFrom, dateTo, search,
  // tags, path, sortBy, sortOrder, page and limit, and the query keeps that order. Empty texts and
  // a page or limit of 0 are left out, and with nothing left there is no "?" at all. "x&page=9" is
  // encoded as one value, so it cannot add a page key.
  endpoint_check::runCases({
      {"empty filter has no query at all", "GET", "/resources", "", none, filtered({}), "ok"},
      {"search and page", "GET", "/resources?search=annual+report&page=2", "", none,
       filtered({"", "", "", "", "annual report", "", "", "", "", 2, 0}), "ok"},
      {"page and limit of 0 are left out", "GET", "/resources?entityType=todolist", "", none,
       filtered({"todolist", "", "", "", "", "", "", "", "", 0, 0}), "ok"},
      {"every key in order", "GET",
       "/resources?entityType=todolist&entityId=t1&dateFrom=2025-01-01&dateTo=2025-12-31&search=q&tags=a%2Cb"
       "&path=%2Fdocs&sortBy=createdAt&sortOrder=desc&page=3&limit=25",
       "", none, filtered({"todolist", "t1", "2025-01-01", "2025-12-31", "q", "a,b", "/docs", "createdAt", "desc", 3, 25}),
       "ok"},
      {"reserved characters stay inside their value", "GET", "/resources?search=x%26page%3D9&limit=5", "", none,
       filtered({"", "", "", "", "x&page=9", "", "", "", "", 0, 5}), "ok"},
  });
}

TEST(ResourceRecord, DecodesEveryKey) {
  api::ResourceWithURLResponse r;
  // The "extra" key matches no field and is skipped without failing; fileSize decodes whole as
  // 5'000'000'000.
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
  // DateTime shows the clock time written with the +03:00 offset, 04:05, not a converted one;
  // Format gives back the Z times as written, nine fraction digits included.
  EXPECT_EQ(r.uploadedAt.DateTime(), "2025-02-03 04:05");
  EXPECT_EQ(r.createdAt.Format(), "2025-02-03T01:05:06Z");
  EXPECT_EQ(r.updatedAt.Format(), "2025-02-04T00:00:00.123456789Z");
  EXPECT_EQ(r.presignedUrl, "https://store/u1/r1/report.pdf?sig=1");
}

TEST(ResourceRecord, WrongTypesFail) {
  // Each body puts one field in a type it cannot hold (text or a fraction for the integer
  // fileSize, an object for the list, a date without a time, a boolean for text), and each fails
  // the whole decode.
  const char* bad[] = {
      R"({"fileSize":"12"})",
      R"({"fileSize":1.5})",
      R"({"entityLinks":{"entityType":"x"}})",
      R"({"uploadedAt":"2025-02-03"})",
      R"({"presignedUrl":false})",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    api::ResourceWithURLResponse r;
    EXPECT_FALSE(api::wire::fromText(body, r));
  }
  api::PrepareUploadResponse prepared;
  // A resource given as text instead of an object fails the decode of the response that wraps it.
  EXPECT_FALSE(api::wire::fromText(R"({"resource":"r1","uploadUrl":"u"})", prepared));
}

// Only a record that names when its upload was completed and a state that
// names no step before or instead of completion reads as confirmed, in
// whatever case and spelling the service words its state: one pending,
// uploading, awaiting or waiting for something, failed or in error does not,
// nor one that names no state (or no text for it) or no time.
TEST(ResourceRecord, ReadsConfirmedOnlyWithATimeAndAStatePastEveryStepBeforeCompletion) {
  // Each state is spliced in as raw JSON, so the non-text states 1, true, null, an object and an
  // array decode too and must still read as not confirmed.
  const struct {
    const char* state;  // the JSON value of processingStatus; nullptr: none
    bool confirmed;
  } rows[] = {
      {R"("ready")", true},
      {R"("processed")", true},
      {R"("READY")", true},
      {R"("uploaded")", true},
      {R"("upload_complete")", true},
      {R"("pending")", false},
      {R"("PENDING")", false},
      {R"("Pending")", false},
      {R"("uploading")", false},
      {R"("Uploading")", false},
      {R"("awaiting_upload")", false},
      {R"("AWAITING-CONFIRMATION")", false},
      {R"("awaitingUpload")", false},
      {R"("waiting for scan")", false},
      {R"("pending_upload")", false},
      {R"("failed")", false},
      {R"("FAILED")", false},
      {R"("uploadFailed")", false},
      {R"("failure")", false},
      {R"("error")", false},
      {R"("Error")", false},
      {R"("processing_error")", false},
      {R"("")", false},
      {nullptr, false},
      {"null", false},
      {"1", false},
      {"true", false},
      {R"({"state":"ready"})", false},
      {R"(["ready"])", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state ? row.state : "(none)");
    const std::string state = row.state ? std::string(R"("processingStatus":)") + row.state + "," : "";
    api::ResourceResponse record;
    // Every body carries an upload time, so the state alone decides each row.
    auto read = api::wire::fromText("{" + state + R"("uploadedAt":"2025-02-03T04:05:06Z"})", record);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(api::ReadsConfirmed(record), row.confirmed);
  }
  // Without uploadedAt even "ready" is not confirmed.
  api::ResourceResponse untimed;
  ASSERT_TRUE(api::wire::fromText(R"({"processingStatus":"ready"})", untimed));
  EXPECT_FALSE(api::ReadsConfirmed(untimed));
}

// A record stamped with an upload time counts as confirmed only when a word
// of its state says the upload is complete, in any case or spelling, and no
// word negates it or names a step before or instead of completion. Words
// that say neither (a record just made, a step not named) are no proof.
TEST(ResourceRecord, ReadsConfirmedOnlyWhenAWordOfItsStateSaysCompleteAndNoneTakesItBack) {
  // Case changes divide words, so "fileStored" and "HTTPReady" each hold a complete word, while
  // all-capital "UPLOADCOMPLETE" and "PENDINGUPLOAD" stay single unknown words and prove nothing.
  // Only whole words count, so "readiness" does not, and one failure, negation or pending word
  // anywhere, as in "uploadCompleteFAILED", outweighs every complete word.
  const struct {
    const char* state;
    bool confirmed;
  } rows[] = {
      // Not yet, or not at all: no word says complete, or one takes it back.
      {"unconfirmed", false},
      {"not_uploaded", false},
      {"notUploaded", false},
      {"created", false},
      {"initiated", false},
      {"new", false},
      {"incomplete", false},
      {"in_progress", false},
      {"PENDINGUPLOAD", false},
      {"UPLOADPENDING", false},
      {"failed", false},
      {"processing_failed", false},
      {"thumbnailFailed", false},
      {"processing", false},
      {"not complete", false},
      {"no-upload-done", false},
      {"Unavailable", false},
      {"complete_unverified", false},
      {"ready_pending_scan", false},
      {"queued", false},
      {"completed-with-errors", false},
      {"WaitingForScan", false},
      {"awaitConfirm", false},
      {"stored, in progress", false},
      {"partially_stored", false},
      {"uploadCompleteFAILED", false},
      {"UPLOADCOMPLETE", false},
      {"readiness", false},
      {"-", false},
      // "never" negates; "for" or "to", or "to be", followed by the upload
      // or its confirmation names a step still ahead...
      {"never_uploaded", false},
      {"neverCompleted", false},
      {"ready_for_upload", false},
      {"READY_TO_UPLOAD", false},
      {"readyForUpload", false},
      {"to_be_uploaded", false},
      {"Ready for processing", false},
      // ... only when what follows is the upload or a step of it before
      // completion, whatever stands between.
      {"ready_for_uploading", false},
      {"ready_to_confirm", false},
      {"READY_FOR_CONFIRMATION", false},
      {"available_for_upload", false},
      {"ok_to_upload", false},
      {"ready_to_be_uploaded", false},
      {"ready for the upload", false},
      {"ready_for_file_upload", false},
      {"ready_for_reupload", false},
      {"readyToReprocess", false},
      {"ready_to_process", false},
      {"readyForScan", false},
      {"ready_for_verification", false},
      {"ready_for_completion", false},
      {"to_be_confirmed", false},
      {"to_be_processed", false},
      {"to_be_verified", false},
      {"uploaded_to_be_scanned", false},
      {"uploaded, sent for processing", false},
      // A complete word after "to be" is still ahead, whatever it is.
      {"to_be_published", false},
      {"TO_BE_LIVE", false},
      // The finished record's own words, each with its natural negations and
      // its neighbours that are other words.
      {"not_ok", false},
      {"NOT_OK", false},
      {"notOk", false},
      {"notok", false},
      {"broken", false},
      {"not_live", false},
      {"notLive", false},
      {"non-live", false},
      {"offline", false},
      {"delivered", false},
      {"unpublished", false},
      {"Unpublished", false},
      {"not_published", false},
      {"publishing", false},
      {"invalid", false},
      {"INVALID", false},
      {"not_valid", false},
      {"nonvalid", false},
      {"uploaded_invalid", false},
      {"validating", false},
      {"validation", false},
      {"unverified", false},
      {"not_verified", false},
      {"notVerified", false},
      {"non_verified", false},
      {"uploaded_unverified", false},
      {"verifying", false},
      {"verification", false},
      {"uploaded_inactive", false},
      {"uploaded_incomplete", false},
      {"live_pending_scan", false},
      // Complete, in whatever case or separator.
      {"ready", true},
      {"complete", true},
      {"completed", true},
      {"confirmed", true},
      {"uploaded", true},
      {"available", true},
      {"processed", true},
      {"done", true},
      {"stored", true},
      {"active", true},
      {"succeeded", true},
      {"Upload Complete", true},
      {"UPLOAD_COMPLETED", true},
      {"processing-done", true},
      {"fileStored", true},
      {"HTTPReady", true},
      {"  READY  ", true},
      {"scan.succeeded", true},
      {"uploaded, then ready", true},
      // "for" or "to" followed by what comes after completion: what the
      // finished record is for.
      {"ready_for_download", true},
      {"READY_FOR_DOWNLOAD", true},
      {"readyForDownload", true},
      {"ready_to_use", true},
      {"ReadyToUse", true},
      {"ready to be used", true},
      {"available_for_download", true},
      {"Available for download", true},
      {"ok_to_download", true},
      {"uploaded_to_storage", true},
      {"ready for the download", true},
      {"ready_for_file_download", true},
      {"ready_to_read", true},
      // Words of a finished record beside those of an upload.
      {"ok", true},
      {"OK", true},
      {"live", true},
      {"LIVE", true},
      {"published", true},
      {"Published", true},
      {"valid", true},
      {"VALID", true},
      {"verified", true},
      {"upload_verified", true},
      {"scan.ok", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    api::ResourceResponse record;
    // The state is always wrapped in quotes and an upload time is added, so each row tests one
    // text state.
    const std::string body =
        std::string(R"({"processingStatus":")") + row.state + R"(","uploadedAt":"2025-02-03T04:05:06Z"})";
    auto read = api::wire::fromText(body, record);
    ASSERT_TRUE(read) << read.error().message;
    // The word after "for" or "to" decides: "uploaded_to_storage" reads as confirmed, while
    // "uploaded_to_be_scanned" names a step still ahead and does not.
    EXPECT_EQ(api::ReadsConfirmed(record), row.confirmed);
    // WhyNotConfirmed must be empty on exactly the rows that read as confirmed, and the stream
    // prints the reason when the two disagree.
    EXPECT_EQ(api::WhyNotConfirmed(record).empty(), row.confirmed) << api::WhyNotConfirmed(record);
  }
}

// What a message says of a record that does not read as confirmed: its state
// as text a terminal shows as it is, or that it has none, or what else it
// lacks.
TEST(ResourceRecord, WhyNotConfirmedNamesTheStateOrWhatTheRecordLacks) {
  const struct {
    const char* body;
    const char* why;
  } rows[] = {
      {R"({"processingStatus":"created","uploadedAt":"2025-02-03T04:05:06Z"})",
       R"(in state "created", which does not say its upload is complete)"},
      {R"({"processingStatus":"thumbnailFailed","uploadedAt":"2025-02-03T04:05:06Z"})",
       R"(in state "thumbnailFailed", which does not say its upload is complete)"},
      {R"({"processingStatus":"","uploadedAt":"2025-02-03T04:05:06Z"})",
       "with no processing state, which does not say its upload is complete"},
      {R"({"uploadedAt":"2025-02-03T04:05:06Z"})", "with no processing state, which does not say its upload is complete"},
      {R"({"processingStatus":"ready"})", R"(in state "ready" but with no upload time)"},
      {R"({"processingStatus":"new\u001b[2J"})", R"(in state "new\x1b[2J", which does not say its upload is complete)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    api::ResourceResponse record;
    ASSERT_TRUE(api::wire::fromText(row.body, record));
    EXPECT_EQ(api::WhyNotConfirmed(record), row.why);
  }
}

// A record's metadata and processing state are anyone's free data: one
// record holding another type there (metadata that is no object, a state
// that is no text) reads as having none, so a listing with it stays
// readable, and such a state never reads as confirmed.
TEST(ResourceRecord, FreeFieldsOfAnotherTypeReadAsNoneAndTheListingStaysReadable) {
  // key is the record field under test, odd holds values of other types for it, and sound is a
  // value of its own type.
  const struct {
    const char* key;
    std::vector<const char*> odd;
    const char* sound;
  } fields[] = {
      {"metadata", {R"([1])", R"("synced")", "7", "true", "null"}, R"({"synced":true})"},
      {"processingStatus", {"7", "true", R"({"step":"ready"})", R"(["ready"])", "null"}, R"("ready")"},
  };
  // Renders what a record holds for key, as empty text when it holds nothing: metadata through
  // dump, the state quoted as in its JSON.
  auto held = [](const api::ResourceResponse& r, std::string_view key) {
    if (key == "metadata") return r.metadata.isNull() ? std::string() : r.metadata.dump();
    return r.processingStatus.empty() ? std::string() : "\"" + r.processingStatus + "\"";
  };
  for (const auto& field : fields) {
    for (const char* odd : field.odd) {
      SCOPED_TRACE(std::string(field.key) + ": " + odd);
      api::ListResourcesResponse list;
      const std::string key = std::string("\"") + field.key + "\":";
      // The odd record comes first and a sound one after it, so the checks show the odd value
      // neither fails the listing nor spills into the next record.
      const std::string body = R"({"resources":[{"id":"r1",)" + key + odd + R"(},{"id":"r2",)" + key + field.sound +
                               R"(}],"total":2})";
      auto read = api::wire::fromText(body, list);
      ASSERT_TRUE(read) << read.error().message;
      ASSERT_EQ(list.resources.size(), 2u);
      // null is among the odd values, so a JSON null in either field reads as none just like a
      // value of another type.
      EXPECT_EQ(held(list.resources[0], field.key), "");
      EXPECT_EQ(held(list.resources[1], field.key), field.sound);
    }
  }
}

}  // namespace
