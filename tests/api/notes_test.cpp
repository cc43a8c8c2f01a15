#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "api/wire.h"
#include "endpoint_table.h"

namespace {

using endpoint_table::Case;
using endpoint_table::status;

constexpr const char* kNoteReply =
    R"({"id":"n1","task_id":"t1","content":"hello","created_at":"2025-03-04T05:06:07+01:00","created_by":"u1",)"
    R"("updated_at":"2025-03-05T00:00:00Z","updated_by":"u2"})";

TEST(NoteEndpoints, EachSendsItsMethodPathAndBody) {
  std::vector<Case> cases = {
      {"list is a bare array", [](const api::Client& c) {
         auto r = c.ListNotes("t1");
         if (r) {
           EXPECT_EQ(r->size(), 2u);
         }
         return status(r);
       },
       "GET", "/todolist/t1/notes", "", R"([{"id":"n1"},{"id":"n2"}])"},
      {"list answered null reads as none", [](const api::Client& c) {
         auto r = c.ListNotes("t1");
         if (r) {
           EXPECT_TRUE(r->empty());
         }
         return status(r);
       },
       "GET", "/todolist/t1/notes", "", "null"},
      {"add", [](const api::Client& c) {
         auto r = c.AddNote("t1", "line 1\n\"quoted\"");
         if (r) {
           EXPECT_EQ(r->id, "n1");
           EXPECT_EQ(r->task_id, "t1");
           EXPECT_EQ(r->content, "hello");
           EXPECT_EQ(r->created_at.DateTime(), "2025-03-04 05:06");
           EXPECT_EQ(r->created_by, "u1");
           EXPECT_EQ(r->updated_at.Date(), "2025-03-05");
           EXPECT_EQ(r->updated_by, "u2");
         }
         return status(r);
       },
       "POST", "/todolist/t1/notes", R"({"content":"line 1\n\"quoted\""})", kNoteReply},
      {"update uses POST", [](const api::Client& c) { return status(c.UpdateNote("t1", "n1", "")); }, "POST",
       "/todolist/t1/notes/n1", R"({"content":""})", kNoteReply},
      {"delete", [](const api::Client& c) { return c.DeleteNote("t1", "n1"); }, "DELETE", "/todolist/t1/notes/n1",
       "", "", 204},
      {"get without its task", [](const api::Client& c) { return status(c.GetNoteByID("n1")); }, "GET", "/notes/n1",
       "", kNoteReply},
      {"delete without its task, crafted id encoded",
       [](const api::Client& c) { return c.DeleteNoteByID("n1/../../todolist/t1"); }, "DELETE",
       "/notes/n1%2F..%2F..%2Ftodolist%2Ft1", "", "", 204},
  };
  endpoint_table::run(cases);
}

TEST(NoteEndpoints, ARefusedSegmentSendsNothing) {
  auto outcome = endpoint_table::callWith(200, kNoteReply, [](const api::Client& c) {
    return status(c.UpdateNote("t1", "..", "x"));
  });
  ASSERT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.result.error().message.starts_with("failed to create request: "))
      << outcome.result.error().message;
  EXPECT_TRUE(outcome.sent.empty());
}

}  // namespace
