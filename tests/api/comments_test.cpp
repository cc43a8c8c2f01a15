/*
 * Checks the client's comment calls against a recording service, then decodes comment records
 * straight from JSON. In each runCases entry, a call is paired with the HTTP method, path and body
 * it must send, the reply the service gives, and the text the call's result must render to. The
 * write calls and the recent feed go through that table. The record tests use api::wire::fromText
 * to check that every key is read, including nested replies and timestamps with offsets, and that
 * a wrongly typed value fails the whole decode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "api/wire.h"
#include "endpoint_check.h"

namespace comments_test {

using endpoint_check::done;
using endpoint_check::show;

// One comment record serves as the success reply for every write that returns a comment; those
// cases render through done, so only success is checked, not the fields.
constexpr const char* kCommentReply = R"({"id":"c1","todolist_item_id":"t1","content":"ok"})";

TEST(CommentEndpoints, EachSendsItsMethodPathAndBody) {
  // Only content is set, so the request body must leave out all five anchor keys, giving
  // {"content":"Looks good"}.
  api::CreateCommentRequest general{"Looks good", "", "", "", "", ""};
  // The fields fill anchor_target, anchor_target_id, quoted_text, anchor_prefix and anchor_suffix
  // in that order. The space at the end of "fix " and at the start of " cat" must reach the body
  // unchanged.
  api::CreateCommentRequest anchored{"Typo here", "note", "n1", "teh", "fix ", " cat"};
  // The number of threads, and the replies of the first.
  auto threads = [](const std::vector<api::Comment>& list) {
    // One thread with two replies renders "1/2". An empty list renders "0" with no slash, which is
    // how the null-reply case shows it decoded to no threads rather than failing.
    return std::to_string(list.size()) + (list.empty() ? "" : "/" + std::to_string(list.front().replies.size()));
  };
  // The list reply is a bare array, and a literal null reads as an empty list. An update with
  // empty content still sends "content":"". A delete of "c#1" escapes the id to c%231, and its
  // trailing 204 makes the service answer with that status and an empty body.
  endpoint_check::runCases({
      {"list is a bare array of threads", "GET", "/todolist/t1/comments", "",
       R"([{"id":"c1","replies":[{"id":"r1"},{"id":"r2"}]}])",
       [&](const api::Client& c) { return show(c.ListComments("t1"), threads); }, "1/2"},
      {"list answered null reads as none", "GET", "/todolist/t1/comments", "", "null",
       [&](const api::Client& c) { return show(c.ListComments("t1"), threads); }, "0"},
      {"add a general comment leaves the anchor out", "POST", "/todolist/t1/comments", R"({"content":"Looks good"})",
       kCommentReply, [&](const api::Client& c) { return done(c.AddComment("t1", general)); }, "ok"},
      {"add an anchored comment", "POST", "/todolist/t1/comments",
       R"({"content":"Typo here","anchor_target":"note","anchor_target_id":"n1","quoted_text":"teh",)"
       R"("anchor_prefix":"fix ","anchor_suffix":" cat"})",
       kCommentReply, [&](const api::Client& c) { return done(c.AddComment("t1", anchored)); }, "ok"},
      {"reply", "POST", "/todolist/t1/comments/c1/replies", R"({"content":"Agreed"})", kCommentReply,
       [](const api::Client& c) { return done(c.AddReply("t1", "c1", "Agreed")); }, "ok"},
      {"update uses PUT", "PUT", "/todolist/t1/comments/c1", R"({"content":""})", kCommentReply,
       [](const api::Client& c) { return done(c.UpdateComment("t1", "c1", "")); }, "ok"},
      {"delete", "DELETE", "/todolist/t1/comments/c%231", "", "",
       [](const api::Client& c) { return done(c.DeleteComment("t1", "c#1")); }, "ok", 204},
  });
}

TEST(ListRecentComments, SendsPagingAndAnEncodedStatusOnlyWhenGiven) {
  // Every case gets this same reply, so all of them render alike; only the query string sent
  // differs between them.
  const std::string feed =
      R"({"comments":[{"id":"c1","content":"x","task_title":"T","task_status":"todo","task_tags":["a"]}],)"
      R"("total":7,"page":1,"pageSize":20,"totalPages":1})";
  const std::string read = "1 of 7, page 1 of 1 by 20";
  // The returned call captures page, pageSize and status by copy, because it runs after this
  // factory has returned.
  auto recent = [](std::int64_t page, std::int64_t pageSize, std::string status) -> endpoint_check::Call {
    return [=](const api::Client& c) {
      return show(c.ListRecentComments(page, pageSize, status), [](const api::RecentCommentsResponse& r) {
        return std::to_string(r.comments.size()) + " of " + std::to_string(r.total) + ", page " +
               std::to_string(r.page) + " of " + std::to_string(r.totalPages) + " by " + std::to_string(r.pageSize);
      });
    };
  };
  // page and pageSize are always sent, even when zero. status is added only when it is non-empty,
  // and it is form-encoded: space becomes +, & becomes %26 and / becomes %2F.
  endpoint_check::runCases({
      {"first page, any status", "GET", "/todolist/comments/recent?page=1&pageSize=20", "", feed,
       recent(1, 20, ""), read},
      {"a status", "GET", "/todolist/comments/recent?page=3&pageSize=50&status=open", "", feed,
       recent(3, 50, "open"), read},
      {"a status with reserved characters, zero paging", "GET",
       "/todolist/comments/recent?page=0&pageSize=0&status=open+%26+new%2Fold", "", feed,
       recent(0, 0, "open & new/old"), read},
  });
}

TEST(CommentRecord, DecodesThreadsWithAnchorsAndReplies) {
  api::Comment c;
  // A null parent_id reads as an empty string. The created_at value carries a fraction of a second
  // and a -07:00 offset.
  auto decoded = api::wire::fromText(R"({
    "id": "c1", "todolist_item_id": "t1", "parent_id": null, "content": "Top", "status": "open",
    "resolved": true, "anchor_target": "description", "anchor_target_id": "", "quoted_text": "the part",
    "created_at": "2025-04-01T23:59:59.5-07:00", "created_by": "u1",
    "updated_at": "2025-04-02T00:00:00Z", "updated_by": "u2",
    "replies": [{"id": "r1", "parent_id": "c1", "content": "Reply", "resolved": false,
                 "created_at": "2025-04-02T01:02:03+09:00", "replies": null}]
  })", c);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.todolist_item_id, "t1");
  EXPECT_EQ(c.parent_id, "");
  EXPECT_EQ(c.content, "Top");
  EXPECT_EQ(c.status, "open");
  EXPECT_TRUE(c.resolved);
  EXPECT_EQ(c.anchor_target, "description");
  EXPECT_EQ(c.quoted_text, "the part");
  // The time stays in its own offset rather than shifting to UTC, and the .5 fraction is dropped.
  // In UTC it would be 06:59:59 on the next day.
  EXPECT_EQ(c.created_at.DateTimeSeconds(), "2025-04-01 23:59:59");
  EXPECT_EQ(c.created_at.offsetSeconds(), -7 * 3600);
  EXPECT_EQ(c.created_by, "u1");
  // A time given with Z formats back with Z.
  EXPECT_EQ(c.updated_at.Format(), "2025-04-02T00:00:00Z");
  EXPECT_EQ(c.updated_by, "u2");
  ASSERT_EQ(c.replies.size(), 1u);
  EXPECT_EQ(c.replies[0].parent_id, "c1");
  // DateTime stops at minutes, so 01:02:03 at +09:00 shows as 2025-04-02 01:02.
  EXPECT_EQ(c.replies[0].created_at.DateTime(), "2025-04-02 01:02");
  // A reply whose own replies are null decodes to an empty list.
  EXPECT_TRUE(c.replies[0].replies.empty());
}

TEST(CommentRecord, RecentFeedCarriesTheTaskSummaryBesideTheCommentKeys) {
  api::RecentCommentsResponse feed;
  // The task keys sit at the same level as the comment keys in one object, not in a nested one.
  ASSERT_TRUE(api::wire::fromText(
      R"({"comments":[{"id":"c1","todolist_item_id":"t1","resolved":true,"task_title":"Ship",)"
      R"("task_status":"done","task_tags":["a","b"],"replies":[{"id":"r1"}]}]})",
      feed));
  ASSERT_EQ(feed.comments.size(), 1u);
  const api::CommentWithTask& c = feed.comments[0];
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.todolist_item_id, "t1");
  EXPECT_TRUE(c.resolved);
  EXPECT_EQ(c.replies.size(), 1u);
  EXPECT_EQ(c.task_title, "Ship");
  EXPECT_EQ(c.task_status, "done");
  EXPECT_EQ(c.task_tags, (std::vector<std::string>{"a", "b"}));
}

// Each body has one bad value: a string where a bool belongs, an object for the replies array, a
// date with no time inside a reply, and a comma string for the tag array. Any one of these must
// fail the decode.
TEST(CommentRecord, WrongTypesFail) {
  const char* bad[] = {
      R"({"resolved":"true"})",
      R"({"replies":{"id":"r1"}})",
      R"({"replies":[{"created_at":"2025-04-02"}]})",
      R"({"task_tags":"a,b"})",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    api::CommentWithTask c;
    EXPECT_FALSE(api::wire::fromText(body, c));
  }
}

}  // namespace
