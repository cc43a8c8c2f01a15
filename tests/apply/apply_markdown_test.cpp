// Markdown documents through apply: which applier a document reaches, the
// note and comment documents with their identifier resolution, and the
// inputs refused before anything is sent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apply/apply_markdown.h"
#include "resolve/resolve.h"
#include "cmd/client_factory.h"
#include "cmd/service_client.h"
#include "support/sent.h"

namespace apply_markdown_test {

using cmd_testing::LoggedInHome;
using testing_support::Reply;

// Runs markdown documents through applyMarkdownContent against a recording fake service and checks
// the requests sent, the printed text and any error. The fixture routes the task list, one task's
// comment thread and its notes to fixed JSON, so ID prefixes in frontmatter resolve against them.
// Every other request gets one stored record back. apply() builds a fresh ApplyContext per
// document, collects the recorded requests with lookups left out, then clears the recording, so
// several calls in one test each see only their own traffic.
const std::string kTask = "7a1b2c3d-0000-4000-8000-000000000001";
const std::string kTasks = R"({"items":[{"id":")" + kTask + R"(","title":"T"}]})";
// The comment and its reply agree up to the character after the last dash, where the reply has f.
// So the prefix c0000000-0000-4000-8000-f picks the reply alone, while c0 or c0000000 matches
// both; kOther alone starts with d0.
const std::string kComment = "c0000000-0000-4000-8000-000000000001";
const std::string kReply = "c0000000-0000-4000-8000-f00000000002";
const std::string kOther = "d0000000-0000-4000-8000-000000000003";
// A thread: a comment whose reply shares its prefix, and another comment.
const std::string kThread = R"([{"id":")" + kComment + R"(","replies":[{"id":")" + kReply + R"("}]},{"id":")" +
                            kOther + R"("}])";

using testing_support::Sent;

class ApplyMarkdown : public ::testing::Test {
 protected:
  ApplyMarkdown() {
    h.service.on("GET", "/api/v1/todolist").replyJSON(200, kTasks);
    h.service.on("GET", "/api/v1/todolist/" + kTask + "/comments").replyJSON(200, kThread);
    // Both notes begin with n, so the prefix n is ambiguous between them, while n1234 matches only
    // the first.
    h.service.on("GET", "/api/v1/todolist/" + kTask + "/notes")
        .replyJSON(200, R"([{"id":"n1234567-0000"},{"id":"n9999999-0000"}])");
    // Any request without its own route, such as a note or comment being created or updated, gets
    // this record back. Its ID is why each expected output names e0000000: notes print it cut to
    // eight characters and comments print it whole.
    h.service.setFallback([](const testing_support::RecordedRequest&) {
      return Reply::json(200, R"({"id":"e0000000-0000-4000-8000-00000000000e","title":"T","status":"todo"})");
    });
  }

  struct Applied {
    util::Status status;
    std::string out;
    std::vector<Sent> sent;
  };

  Applied apply(const std::string& text) {
    std::ostringstream out;
    apply::ApplyContext ctx;
    // The client is built only when the applier connects, from a default selection that relies on
    // the logged-in home in h.
    ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
    ctx.out = &out;
    ctx.toTerminal = false;
    auto status = apply::applyMarkdownContent(text, "doc.md", ctx);
    // The true argument leaves lookups out, so the GETs that resolve prefixes or read a note do
    // not show up in sent.
    auto sent = testing_support::sentRequests(h.service, true);
    // Without clearing, a second apply in the same test would report the first one's requests as
    // well.
    h.service.clearRequests();
    return {std::move(status), out.str(), std::move(sent)};
  }

  LoggedInHome h;
};

TEST_F(ApplyMarkdown, NotesAreCreatedAndUpdatedOnTheirTask) {
  // The prefix 7a1b resolves through the task list to kTask, and the body loses its final line
  // feed before it is sent.
  auto created = apply("---\ntask_id: 7a1b\n---\nMeasured: 40 ms\n");
  ASSERT_TRUE(created.status) << created.status.error().message;
  EXPECT_EQ(created.sent, (std::vector<Sent>{{"POST", "/api/v1/todolist/" + kTask + "/notes",
                                               R"({"content":"Measured: 40 ms"})"}}));
  EXPECT_EQ(created.out, "Note created: e0000000\n");

  // The note prefix n1234 resolves through the notes list to n1234567-0000, and the update is a
  // POST to that note's own path.
  auto updated = apply("---\ntask_id: " + kTask + "\nnote_id: n1234\n---\nEdited\n");
  ASSERT_TRUE(updated.status) << updated.status.error().message;
  EXPECT_EQ(updated.sent, (std::vector<Sent>{{"POST", "/api/v1/todolist/" + kTask + "/notes/n1234567-0000",
                                               R"({"content":"Edited"})"}}));
  EXPECT_EQ(updated.out, "Note updated: e0000000\n");

  // A note with an empty body is not refused and still posts empty content, whereas a blank
  // comment is refused.
  auto empty = apply("---\ntask_id: 7a1b\n---\n");
  ASSERT_TRUE(empty.status);
  EXPECT_EQ(empty.sent[0].body, R"({"content":""})");
}

// The note is read right before its update, to weigh the body against it:
// when that read fails, nothing is sent.
TEST_F(ApplyMarkdown, ANoteThatCannotBeReadIsNotUpdated) {
  // Only the note read fails; the task and notes lists still answer.
  h.service.on("GET", "/api/v1/notes/n1234567-0000").replyJSON(500, R"({"message":"down"})");
  auto r = apply("---\ntask_id: " + kTask + "\nnote_id: n1234\n---\nEdited\n");
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message, "failed to get note: API error: down");
  EXPECT_EQ(r.sent, std::vector<Sent>{});
  EXPECT_EQ(r.out, "");
}

TEST_F(ApplyMarkdown, CommentsUpdateReplyOrCreateWithTheirAnchor) {
  struct Case {
    std::string name;
    std::string document;
    Sent sent;
    std::string out;
  };
  // Each case sends exactly one change. parent_id d0 resolves to kOther, and the reply goes to
  // that comment's replies path with its body trimmed of spaces. Anchor fields pass into the
  // create body as written, and a quoted empty parent_id still creates a top-level comment. A full
  // ID followed by more text is sent as written, where a lookup in this thread would have found no
  // match.
  const Case cases[] = {
      {"update by a prefix that only a reply matches", "---\ntask_id: 7a1b\ncomment_id: c0000000-0000-4000-8000-f\n---\nNew\n",
       {"PUT", "/api/v1/todolist/" + kTask + "/comments/" + kReply, R"({"content":"New"})"},
       "Comment updated: e0000000-0000-4000-8000-00000000000e\n"},
      {"reply", "---\ntask_id: 7a1b\nparent_id: d0\n---\n  Agreed  \n",
       {"POST", "/api/v1/todolist/" + kTask + "/comments/" + kOther + "/replies", R"({"content":"Agreed"})"},
       "Reply created: e0000000-0000-4000-8000-00000000000e\n"},
      {"anchored comment", "---\ntask_id: 7a1b\nanchor_target: description\nquoted_text: ship it\nanchor_prefix: p\n---\nWhen?\n",
       {"POST", "/api/v1/todolist/" + kTask + "/comments",
        R"({"content":"When?","anchor_target":"description","quoted_text":"ship it","anchor_prefix":"p"})"},
       "Comment created: e0000000-0000-4000-8000-00000000000e\n"},
      {"an empty parent still makes a comment document", "---\ntask_id: 7a1b\nparent_id: \"\"\n---\nTop\n",
       {"POST", "/api/v1/todolist/" + kTask + "/comments", R"({"content":"Top"})"},
       "Comment created: e0000000-0000-4000-8000-00000000000e\n"},
      {"a full comment ID is not looked up", "---\ntask_id: 7a1b\ncomment_id: " + kOther + "-and-more\n---\nX\n",
       {"PUT", "/api/v1/todolist/" + kTask + "/comments/" + kOther + "-and-more", R"({"content":"X"})"},
       "Comment updated: e0000000-0000-4000-8000-00000000000e\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = apply(c.document);
    ASSERT_TRUE(r.status) << r.status.error().message;
    EXPECT_EQ(r.sent, std::vector<Sent>{c.sent});
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ApplyMarkdown, RefusalsSendNothing) {
  // c0 matches the comment and its reply, so replies count among comments, and zz matches nothing.
  // The ambiguous note prefix lists each match by its first eight characters, followed by empty
  // parentheses.
  const std::pair<std::string, std::string> cases[] = {
      {"---\ntask_id: \"\"\n---\nx\n", "task_id required in frontmatter"},
      // A note's own key makes a note document even without its task.
      {"---\nnote_id: n1234\n---\nnote text\n", "task_id required in frontmatter"},
      {"---\ntask_id: 7a1b\nanchor_target: description\n---\n  \n", "comment content is empty"},
      {"---\ntask_id: 7a1b\ncomment_id: c0\n---\nx\n", "ambiguous ID prefix 'c0' matches 2 comments"},
      {"---\ntask_id: 7a1b\ncomment_id: zz\n---\nx\n", "no comment found with ID prefix 'zz'"},
      {"---\ntask_id: 7a1b\nnote_id: n\n---\nx\n", "ambiguous ID prefix 'n' matches 2 notes:\n  n1234567 ()\n  n9999999 ()\nPlease use a longer prefix"},
      {"", "nothing to apply: the markdown input is empty"},
      {" \n\t\n", "nothing to apply: the markdown input is empty"},
      // Document markers and blank lines only: a stream of empty documents.
      {"---\n", "nothing to apply: the markdown input is empty"},
      {"---\n---\n\n", "nothing to apply: the markdown input is empty"},
      {"\xEF\xBB\xBF---\r\n \t\r\n...\r\n", "nothing to apply: the markdown input is empty"},
      // What a list prints with -o apply: several documents in a row.
      {"---\nid: a\ntitle: A\n---\none\n---\n---\nid: b\ntitle: B\n---\ntwo\n",
       "the markdown input holds more than one document: apply each from a file of its own"},
      {"---\ntask_id: 7a1b\nnote_id: n1234\n---\n---\ntask_id: 7a1b\nnote_id: n9999\n---\n",
       "the markdown input holds more than one document: apply each from a file of its own"},
      // A code block that closes does not hide what follows it.
      {"---\nid: a\n---\n```\nx\n```\n---\nid: b\n---\ntwo\n",
       "the markdown input holds more than one document: apply each from a file of its own"},
      {"---\nid: a\n---\n~~~~\nx\n~~~~~\n---\nid: b\n---\n",
       "the markdown input holds more than one document: apply each from a file of its own"},
  };
  // A refusal must come before any write and any output, so sent and out stay empty for every
  // case.
  for (const auto& [document, message] : cases) {
    auto r = apply(document);
    ASSERT_FALSE(r.status) << document;
    EXPECT_EQ(r.status.error().message, message);
    EXPECT_TRUE(r.sent.empty()) << document;
    EXPECT_EQ(r.out, "");
  }
}

// Beside an input of document markers alone, which applies nothing: an
// empty frontmatter with a body, and a thematic break that is not a marker,
// are still tasks.
TEST_F(ApplyMarkdown, MarkersWithTextAfterThemAreStillATask) {
  // An empty frontmatter followed by Body gives a task titled and described by Body. Four dashes
  // are not a marker, so the whole input is body: the title is that line, and the description
  // keeps its line feed.
  for (const auto& [document, sent] : std::vector<std::pair<std::string, std::string>>{
           {"---\n---\nBody\n", R"({"title":"Body","description":"Body"})"},
           {"----\n", R"({"title":"----","description":"----\n"})"},
       }) {
    auto r = apply(document);
    ASSERT_TRUE(r.status) << document << r.status.error().message;
    EXPECT_EQ(r.sent, (std::vector<Sent>{{"POST", "/api/v1/todolist", sent}}));
  }
}

TEST_F(ApplyMarkdown, TaskDocumentsKeepTheirHorizontalRules) {
  auto r = apply("---\ntitle: Plan\n---\nIntro\n\n---\n\nDetails: many\n\n---\nEnd\n");
  ASSERT_TRUE(r.status) << r.status.error().message;
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].body, R"({"title":"Plan","description":"Intro\n\n---\n\nDetails: many\n\n---\nEnd"})");

  // An example document inside a fenced code block is description text, so
  // an exported task showing one applies again.
  const std::string fenced[] = {
      "Example:\n\n```yaml\n---\nid: x\ntitle: Example\n---\n```\n",
      "~~~\n---\ntask_id: 7a1b\n---\n```\n---\nid: y\n---\n~~~\nafter\n",
      "````\n```\n---\nid: z\n---\n````\n",
  };
  // A fence closes only on its own kind of marker. A tilde fence holds a backtick line, and a
  // four-backtick fence holds a three-backtick one, so each body applies as one task.
  for (const std::string& body : fenced) {
    auto example = apply("---\ntitle: Doc\n---\n" + body);
    ASSERT_TRUE(example.status) << body << ": " << example.status.error().message;
    ASSERT_EQ(example.sent.size(), 1u);
  }

  // task_id as a list, or with no value, is a task document.
  auto listed = apply("---\ntask_id: [a]\ntitle: L\n---\n");
  ASSERT_TRUE(listed.status);
  // The listed task_id gives no ID to update, so the document creates a task at the list path.
  EXPECT_EQ(listed.sent[0].target, "/api/v1/todolist");
}

// Calls resolve::CommentID directly. d0 finds the top-level comment, the longer prefix finds only
// the nested reply and c0000000 finds both. C0 finds neither, so matching respects case.
TEST(ResolveCommentID, MatchesCommentsAndRepliesInThreadOrder) {
  testing_support::ServiceClient s;
  s.service.on("GET", "/api/v1/todolist/t/comments").replyJSON(200, kThread);
  EXPECT_EQ(resolve::CommentID(s.client, "t", "d0").value(), kOther);
  EXPECT_EQ(resolve::CommentID(s.client, "t", "c0000000-0000-4000-8000-f").value(), kReply);
  EXPECT_EQ(resolve::CommentID(s.client, "t", "c0000000").error().message,
            "ambiguous ID prefix 'c0000000' matches 2 comments");
  EXPECT_EQ(resolve::CommentID(s.client, "t", "C0").error().message, "no comment found with ID prefix 'C0'");
  // A full-length ID comes back as given, with no request: the count is the same before and after.
  const auto before = s.service.requestCount();
  EXPECT_EQ(resolve::CommentID(s.client, "t", "ffffffff-0000-4000-8000-000000000000").value(),
            "ffffffff-0000-4000-8000-000000000000");
  EXPECT_EQ(s.service.requestCount(), before);

  // Routing the same path again replaces its reply with a failure, which CommentID reports with
  // its own context in front.
  s.service.on("GET", "/api/v1/todolist/t/comments").replyJSON(500, R"({"message":"down"})");
  EXPECT_EQ(resolve::CommentID(s.client, "t", "c0").error().message,
            "failed to fetch comments for ID resolution: API error: down");
}

}  // namespace
