/*
 * Checks each note call of api::Client against a stub service. Each runCases row gives a case
 * name, the method, path and body the client must send, the reply body, a call, the text the call
 * must produce and, where given, the reply status. show renders a success through a formatter, and
 * done renders one as "ok".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "api/wire.h"
#include "endpoint_check.h"

namespace notes_test {

using endpoint_check::done;
using endpoint_check::show;

// created_at carries a +01:00 offset; the add case expects DateTime to show 05:06, the clock time
// as written, not 04:06 in UTC.
constexpr const char* kNoteReply =
    R"({"id":"n1","task_id":"t1","content":"hello","created_at":"2025-03-04T05:06:07+01:00","created_by":"u1",)"
    R"("updated_at":"2025-03-05T00:00:00Z","updated_by":"u2"})";

TEST(NoteEndpoints, EachSendsItsMethodPathAndBody) {
  // Renders a list by its size, so a "null" reply that reads as an empty list shows 0.
  auto count = [](const auto& list) { return std::to_string(list.size()); };
  // In the last case the crafted id's slashes are percent-encoded, so it stays one segment under
  // /notes/ instead of reaching a task path.
  endpoint_check::runCases({
      {"list is a bare array", "GET", "/todolist/t1/notes", "", R"([{"id":"n1"},{"id":"n2"}])",
       [&](const api::Client& c) { return show(c.ListNotes("t1"), count); }, "2"},
      {"list answered null reads as none", "GET", "/todolist/t1/notes", "", "null",
       [&](const api::Client& c) { return show(c.ListNotes("t1"), count); }, "0"},
      {"add", "POST", "/todolist/t1/notes", R"({"content":"line 1\n\"quoted\""})", kNoteReply,
       [](const api::Client& c) {
         // The expected body shows the newline and the quotes escaped inside the JSON text.
         return show(c.AddNote("t1", "line 1\n\"quoted\""), [](const api::Note& n) {
           return n.id + " on " + n.task_id + ": " + n.content + ", by " + n.created_by + " at " +
                  n.created_at.DateTime() + ", by " + n.updated_by + " on " + n.updated_at.Date();
         });
       },
       "n1 on t1: hello, by u1 at 2025-03-04 05:06, by u2 on 2025-03-05"},
      {"update uses POST", "POST", "/todolist/t1/notes/n1", R"({"content":""})", kNoteReply,
       [](const api::Client& c) { return done(c.UpdateNote("t1", "n1", "")); }, "ok"},
      {"delete", "DELETE", "/todolist/t1/notes/n1", "", "",
       [](const api::Client& c) { return done(c.DeleteNote("t1", "n1")); }, "ok", 204},
      {"get without its task", "GET", "/notes/n1", "", kNoteReply,
       [](const api::Client& c) { return done(c.GetNoteByID("n1")); }, "ok"},
      {"delete without its task, crafted id encoded", "DELETE", "/notes/n1%2F..%2F..%2Ftodolist%2Ft1", "", "",
       [](const api::Client& c) { return done(c.DeleteNoteByID("n1/../../todolist/t1")); }, "ok", 204},
  });
}

TEST(NoteEndpoints, ARefusedSegmentSendsNothing) {
  endpoint_check::ServiceFixture fixture;
  // ".." is refused while the request is built, so the call fails with that message prefix and the
  // recording service receives nothing.
  auto got = fixture.client.UpdateNote("t1", "..", "x");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("failed to create request: ")) << got.error().message;
  EXPECT_TRUE(fixture.service.requests().empty());
}

}  // namespace
