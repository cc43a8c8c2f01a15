/*
 * Tests the task calls of the client against a scripted service. `runCases` entries fix the
 * method, path and JSON body each call must send, a canned reply with an optional status, and the
 * expected rendering: `show` renders part of the result as text, and `done` yields "ok" on
 * success. `GrepTasks` is checked for how it builds its query string, and `GetTaskBoard` for
 * treating a 404 as an error. The `Task` record is decoded directly through `wire::fromText` to
 * check every key, missing and null keys, and that any wrongly typed value fails the whole reply.
 */
#include "api/task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/json_value.h"
#include "api/wire.h"
#include "endpoint_check.h"

namespace tasks_test {

using endpoint_check::Case;
using endpoint_check::done;
using endpoint_check::replyTo;
using endpoint_check::show;

// A minimal task reply for the cases that only need the call to succeed.
constexpr const char* kTaskReply = R"({"id":"t1","title":"Reply"})";

// Across these cases, create leaves out empty texts and empty tags. Update sends every field that
// was set, even when set to "", but leaves out an empty tag list.
TEST(TaskEndpoints, EachSendsItsMethodPathAndBody) {
  // Only status is set, so the update body must hold that key alone.
  api::UpdateTaskRequest statusOnly;
  statusOnly.status = "done";
  // Every field is set, with description and derivedFromId set to "", to show that a set-but-empty
  // field is still sent.
  api::UpdateTaskRequest everything;
  everything.title = "T";
  everything.description = "";
  everything.status = "todo";
  everything.tags = {"a", "b"};
  everything.kickoff = "2025-01-02T03:04:05Z";
  everything.deadline = "2025-02-01T00:00:00+02:00";
  everything.derivedFromId = "";
  everything.path = "/work";
  // Tags are set to an empty list, which the update case expects to be dropped from the body.
  api::UpdateTaskRequest emptyTags;
  emptyTags.title = "x";
  emptyTags.tags = {};

  // The fields are query, sort, page and pageSize. Without a sort the body has no "sort" key, but
  // page and pageSize are sent even when they are 0.
  api::QueryTasksRequest sorted{"status:todo", api::SortParam{"deadline", "asc"}, 2, 50};
  api::QueryTasksRequest unsorted{"", std::nullopt, 0, 0};

  // `count` renders a list's size. `boardName` renders the board's name, or "none" when the
  // optional board is empty, as the 204 reply gives.
  auto count = [](const auto& list) { return std::to_string(list.size()); };
  auto boardName = [](const auto& board) -> std::string { return board ? board->name : "none"; };
  endpoint_check::runCases({
      {"list", "GET", "/todolist", "", R"({"items":[{"id":"a"},{"id":"b"}]})",
       [&](const api::Client& c) { return show(c.ListTasks(), count); }, "2"},
      {"list without items reads as none", "GET", "/todolist", "", "{}",
       [&](const api::Client& c) { return show(c.ListTasks(), count); }, "0"},
      {"get", "GET", "/todolist/3f2b-id", "", kTaskReply,
       [](const api::Client& c) { return show(c.GetTask("3f2b-id"), [](const api::Task& t) { return t.title; }); },
       "Reply"},
      {"get with a crafted id stays one segment", "GET", "/todolist/..%2Fboards%3Fx%3D1", "", kTaskReply,
       [](const api::Client& c) { return done(c.GetTask("../boards?x=1")); }, "ok"},
      {"create with only a title", "POST", "/todolist", R"({"title":"Buy milk"})", kTaskReply,
       [](const api::Client& c) { return done(c.CreateTask(api::CreateTaskRequest{"Buy milk", "", "", {}, ""})); },
       "ok"},
      {"create with every field", "POST", "/todolist",
       R"({"title":"T","description":"D","status":"todo","tags":["x","y"],"path":"/p"})", kTaskReply,
       [](const api::Client& c) {
         // The `CreateTaskRequest` fields go in the order title, description, status, tags, path,
         // and the expected body keeps that key order.
         return done(c.CreateTask(api::CreateTaskRequest{"T", "D", "todo", {"x", "y"}, "/p"}));
       },
       "ok"},
      {"update with only the status", "POST", "/todolist/t1", R"({"status":"done"})", kTaskReply,
       [&](const api::Client& c) { return done(c.UpdateTask("t1", statusOnly)); }, "ok"},
      {"update with every field, empty texts kept", "POST", "/todolist/t1",
       R"({"title":"T","description":"","status":"todo","tags":["a","b"],"kickoff":"2025-01-02T03:04:05Z",)"
       R"("deadline":"2025-02-01T00:00:00+02:00","derivedFromId":"","path":"/work"})",
       kTaskReply, [&](const api::Client& c) { return done(c.UpdateTask("t1", everything)); }, "ok"},
      {"update with empty tags leaves them out", "POST", "/todolist/t1", R"({"title":"x"})", kTaskReply,
       [&](const api::Client& c) { return done(c.UpdateTask("t1", emptyTags)); }, "ok"},
      {"delete answered 204", "DELETE", "/todolist/t1", "", "",
       [](const api::Client& c) { return done(c.DeleteTask("t1")); }, "ok", 204},
      {"query with a sort", "POST", "/todolist/query",
       R"({"query":"status:todo","sort":{"column":"deadline","direction":"asc"},"page":2,"pageSize":50})",
       R"({"data":[{"id":"a"}],"total":41,"page":2,"pageSize":50,"totalPages":1})",
       [&](const api::Client& c) {
         // Every count is echoed as the reply gives it, so "page 2 of 1" shows that the client
         // does not check page against totalPages.
         return show(c.QueryTasks(sorted), [](const api::QueryTasksResponse& r) {
           return std::to_string(r.data.size()) + " of " + std::to_string(r.total) + ", page " +
                  std::to_string(r.page) + " of " + std::to_string(r.totalPages) + " by " +
                  std::to_string(r.pageSize);
         });
       },
       "1 of 41, page 2 of 1 by 50"},
      {"query without a sort", "POST", "/todolist/query", R"({"query":"","page":0,"pageSize":0})", "{}",
       [&](const api::Client& c) { return done(c.QueryTasks(unsorted)); }, "ok"},
      {"metadata patch with a value", "PATCH", "/todolist/t1/metadata",
       R"({"key":"cfg","value":{"n":1,"list":[true,null]}})", kTaskReply,
       [](const api::Client& c) {
         // The value is parsed from text and sent inside the body unchanged, in its own key order.
         // In the next case a default `JsonValue` is sent as null.
         auto value = api::JsonValue::parse(R"({"n":1,"list":[true,null]})");
         return done(c.PatchTaskMetadata("t1", "cfg", *value));
       },
       "ok"},
      {"metadata patch without a value removes the key", "PATCH", "/todolist/t1/metadata",
       R"({"key":"cfg","value":null})", kTaskReply,
       [](const api::Client& c) { return done(c.PatchTaskMetadata("t1", "cfg", api::JsonValue())); }, "ok"},
      {"share with a group", "PUT", "/todolist/t1/share-group", R"({"groupId":"g1","permission":"edit"})",
       kTaskReply, [](const api::Client& c) { return done(c.ShareTaskToGroup("t1", std::string("g1"), "edit")); },
       "ok"},
      {"unshare sends a null group", "PUT", "/todolist/t1/share-group", R"({"groupId":null,"permission":"view"})",
       kTaskReply, [](const api::Client& c) { return done(c.ShareTaskToGroup("t1", std::nullopt, "view")); },
       "ok"},
      {"board of a task", "GET", "/todolist/t1/board", "", R"({"id":"b1","name":"Sprint"})",
       [&](const api::Client& c) { return show(c.GetTaskBoard("t1"), boardName); }, "Sprint"},
      {"task on no board", "GET", "/todolist/t1/board", "", "",
       [&](const api::Client& c) { return show(c.GetTaskBoard("t1"), boardName); }, "none", 204},
      {"link peers", "POST", "/todolist/t1/linked-items", R"({"linkedItemIds":["t2","t3"]})", kTaskReply,
       [](const api::Client& c) { return done(c.AddLinkedItems("t1", {"t2", "t3"})); }, "ok"},
      {"unlink a peer", "DELETE", "/todolist/t1/linked-items/t%202", "", "",
       [](const api::Client& c) { return done(c.RemoveLinkedItem("t1", "t 2")); }, "ok", 204},
  });
}

// The query starts with search in every case, even when it is empty. Then come limit, each status
// in turn, each tag, sortBy, sortOrder and cursor, which is not the order of the params fields.
// Empty texts, a zero limit and a negative limit are left out. Spaces become "+", reserved
// characters and "+" are percent-encoded, and é goes out as its two UTF-8 bytes.
TEST(GrepTasks, BuildsTheQueryInItsFixedOrderWithEveryValueEncoded) {
  const std::string page = R"({"items":[{"id":"a"}],"nextCursor":"n2","hasMore":true,"total":9})";
  const std::string read = "1 of 9, more from n2";
  // `params` is captured by value, so each returned `Call` holds its own copy. `read` is how
  // `page` renders: one item of 9, with more from cursor n2.
  auto grep = [](api::GrepTasksParams params) -> endpoint_check::Call {
    return [params](const api::Client& c) {
      return show(c.GrepTasks(params), [](const api::GrepTasksResponse& r) {
        return std::to_string(r.items.size()) + " of " + std::to_string(r.total) +
               (r.hasMore ? ", more from " + r.nextCursor : ", no more");
      });
    };
  };
  endpoint_check::runCases({
      {"nothing but an empty search", "GET", "/todolist/paginated?search=", "", page, grep({}), read},
      {"space and ampersand stay inside the search", "GET", "/todolist/paginated?search=fix+%26+ship+it", "", page,
       grep({"fix & ship it", {}, {}, 0, "", "", ""}), read},
      {"reserved and non-ASCII characters", "GET", "/todolist/paginated?search=a%3Db%2Fc%3Fd%23e%2Bf%25%C3%A9", "",
       page, grep({"a=b/c?d#e+f%é", {}, {}, 0, "", "", ""}), read},
      {"statuses repeat in order, then tags", "GET",
       "/todolist/paginated?search=x&status=todo&status=in+progress&tags=area%2Fweb", "", page,
       grep({"x", {"todo", "in progress"}, {"area/web"}, 0, "", "", ""}), read},
      {"every key", "GET",
       "/todolist/paginated?search=q&limit=25&status=done&tags=a&tags=b&sortBy=updated_at&sortOrder=desc"
       "&cursor=c%26d%3D%3D",
       "", page, grep({"q", {"done"}, {"a", "b"}, 25, "updated_at", "desc", "c&d=="}), read},
      {"negative limit is left out", "GET", "/todolist/paginated?search=", "", page,
       grep({"", {}, {}, -1, "", "", ""}), read},
  });
}

// Unlike the 204 reply that means "no board", a 404 fails. With a JSON body the message carries
// its "error" text; with an empty body it falls back to the status code.
TEST(GetTaskBoard, AnUnknownTaskIsAnErrorNotNone) {
  auto board = [](const api::Client& c) { return c.GetTaskBoard("t9"); };
  auto withMessage = replyTo(board, 404, R"({"error":"task not found"})");
  ASSERT_FALSE(withMessage);
  EXPECT_EQ(withMessage.error().message, "API error: task not found");
  auto bare = replyTo(board, 404, "");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, "API error: status 404");
}

// Every key a task reply can hold, with nested records, null times, mixed offsets and one key
// unknown to the record, which decoding must skip without failing.
constexpr const char* kFullTask = R"({
  "id": "0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01",
  "title": "Write the report",
  "description": "## Body",
  "status": "in_progress",
  "tags": ["work", "q3"],
  "kickoff": "2025-06-01T09:30:00+02:00",
  "deadline": null,
  "created_at": "2025-05-30T22:15:07.250Z",
  "updated_at": "2025-05-31T08:00:00-04:30",
  "derivedFromId": "p1",
  "derivedFrom": {"id": "p1", "title": "Parent", "status": "todo", "tags": ["x"],
                  "kickoff": null, "created_at": "2025-01-01T00:00:00Z"},
  "linkedToIds": ["l1", "l2"],
  "linkedTo": [{"id": "l1", "title": "Peer"}, {"id": "l2", "deadline": "2025-07-01T00:00:00Z"}],
  "subtasks": [{"id": "s1", "title": "Child", "description": "d"}],
  "checkInCount": 3,
  "lastCheckedInAt": "2025-06-02T10:00:00+05:45",
  "metadata": {"priority": 2, "owner": {"name": "ann"}},
  "notes": [{"id": "n1", "task_id": "t", "content": "note", "created_at": "2025-06-01T00:00:00Z",
             "created_by": "u1", "updated_at": "2025-06-01T00:00:00Z", "updated_by": "u2"}],
  "shareLinks": [{"id": "sh1", "token": "tok", "expiresAt": null, "isActive": true,
                  "allowAttachments": false, "created_at": "2025-06-01T12:00:00Z"}],
  "groupId": null,
  "groupPermission": "view",
  "path": "/projects/q3",
  "created_by": "u1",
  "updated_by": "u2",
  "somethingNew": {"ignored": true}
})";

// Each time keeps the offset it was sent with, instead of being converted.
TEST(TaskRecord, DecodesEveryKeyKeepingTheOffsetOfEachTime) {
  api::Task t;
  auto decoded = api::wire::fromText(kFullTask, t);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(t.id, "0b7c6a52-1111-4c1e-9a0e-5d2f8a9b0c01");
  EXPECT_EQ(t.title, "Write the report");
  EXPECT_EQ(t.description, "## Body");
  EXPECT_EQ(t.status, "in_progress");
  EXPECT_EQ(t.tags, (std::vector<std::string>{"work", "q3"}));
  EXPECT_EQ(t.kickoff.DateTime(), "2025-06-01 09:30");
  // The +02:00 offset of kickoff is 2 × 3600 = 7200 seconds.
  EXPECT_EQ(t.kickoff.offsetSeconds(), 7200);
  EXPECT_FALSE(t.deadline.isSet());
  // The fraction .250 is formatted back as .25, with the trailing zero dropped.
  EXPECT_EQ(t.created_at.Format(), "2025-05-30T22:15:07.25Z");
  EXPECT_EQ(t.updated_at.Format(), "2025-05-31T08:00:00-04:30");
  EXPECT_EQ(t.derivedFromId, "p1");
  ASSERT_TRUE(t.derivedFrom.has_value());
  EXPECT_EQ(t.derivedFrom->title, "Parent");
  EXPECT_EQ(t.derivedFrom->tags, std::vector<std::string>{"x"});
  EXPECT_FALSE(t.derivedFrom->kickoff.isSet());
  EXPECT_EQ(t.derivedFrom->created_at.Date(), "2025-01-01");
  EXPECT_EQ(t.linkedToIds, (std::vector<std::string>{"l1", "l2"}));
  ASSERT_EQ(t.linkedTo.size(), 2u);
  EXPECT_EQ(t.linkedTo[0].title, "Peer");
  EXPECT_EQ(t.linkedTo[1].deadline.Date(), "2025-07-01");
  ASSERT_EQ(t.subtasks.size(), 1u);
  EXPECT_EQ(t.subtasks[0].description, "d");
  EXPECT_EQ(t.checkInCount, 3);
  EXPECT_EQ(t.lastCheckedInAt.DateTime(), "2025-06-02 10:00");
  EXPECT_EQ(t.metadata.dump(), R"({"priority":2,"owner":{"name":"ann"}})");
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_EQ(t.notes[0].id, "n1");
  EXPECT_EQ(t.notes[0].task_id, "t");
  EXPECT_EQ(t.notes[0].created_by, "u1");
  EXPECT_EQ(t.notes[0].updated_by, "u2");
  ASSERT_EQ(t.shareLinks.size(), 1u);
  EXPECT_EQ(t.shareLinks[0].token, "tok");
  EXPECT_FALSE(t.shareLinks[0].expiresAt.isSet());
  EXPECT_TRUE(t.shareLinks[0].isActive);
  EXPECT_FALSE(t.shareLinks[0].allowAttachments);
  EXPECT_EQ(t.shareLinks[0].created_at.Format(), "2025-06-01T12:00:00Z");
  // A null groupId reads as an empty string.
  EXPECT_EQ(t.groupId, "");
  EXPECT_EQ(t.groupPermission, "view");
  EXPECT_EQ(t.path, "/projects/q3");
  EXPECT_EQ(t.created_by, "u1");
  EXPECT_EQ(t.updated_by, "u2");
}

// A null list, optional record, metadata or number reads as though the key were missing: an empty
// list, no value, null metadata and 0.
TEST(TaskRecord, MissingAndNullKeysLeaveFieldsEmpty) {
  api::Task t;
  ASSERT_TRUE(api::wire::fromText(
      R"({"id":"t","tags":null,"derivedFrom":null,"metadata":null,"notes":null,"checkInCount":null})", t));
  EXPECT_EQ(t.id, "t");
  EXPECT_TRUE(t.tags.empty());
  EXPECT_FALSE(t.derivedFrom.has_value());
  EXPECT_TRUE(t.metadata.isNull());
  EXPECT_TRUE(t.notes.empty());
  EXPECT_EQ(t.checkInCount, 0);
  EXPECT_FALSE(t.created_at.isSet());
  EXPECT_TRUE(t.linkedTo.empty());
}

// Each body has one value of the wrong type, a time that is not in the expected form (a space in
// place of T, month 13), or metadata that is not an object, at the top level or in a nested
// record. Any one of these fails the whole `GetTask` with the unmarshal prefix, rather than
// leaving that field empty.
TEST(TaskRecord, WrongTypesAndBadTimesFailTheWholeReply) {
  const char* bad[] = {
      R"({"id":7})",
      R"({"tags":"work"})",
      R"({"tags":["ok",3]})",
      R"({"checkInCount":"3"})",
      R"({"created_at":"yesterday"})",
      R"({"kickoff":"2025-06-01 09:30:00"})",
      R"({"derivedFrom":"p1"})",
      R"({"linkedTo":[{"created_at":12}]})",
      R"({"shareLinks":[{"isActive":"yes"}]})",
      R"({"notes":[{"updated_at":"2025-13-01T00:00:00Z"}]})",
      R"({"metadata":["not","an","object"]})",
      R"({"metadata":"k=v"})",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    auto got = replyTo([](const api::Client& c) { return c.GetTask("t"); }, 200, body);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
  }
}

// A 200 with an empty body fails to decode, while the 204 replies above with empty bodies read as
// "ok".
TEST(TaskRecord, AnEmptySuccessReplyDoesNotDecode) {
  auto got = replyTo([](const api::Client& c) { return c.GetTask("t"); }, 200, "");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: "));
}

}  // namespace
