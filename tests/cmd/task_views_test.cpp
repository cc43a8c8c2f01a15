// The task table and the task detail view, byte for byte: column widths,
// truncation, which optional lines appear, metadata order and form, the
// separators of notes, and what the two extra service calls add or leave out.
#include "cmd/task_views.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/service_client.h"

namespace task_views_test {

using cmd_testing::ServiceClient;

// The board request path embeds the full task ID. Recorded requests are compared by their whole
// target, query string included.
constexpr const char* kID = "0a1b2c3d-1111-4222-8333-444455556666";
constexpr const char* kBoardPath = "/api/v1/todolist/0a1b2c3d-1111-4222-8333-444455556666/board";
constexpr const char* kResourcesTarget =
    "/api/v1/resources?entityType=todolist&entityId=0a1b2c3d-1111-4222-8333-444455556666";

// Parses a fixed test time. The views below print each time in the offset it was written with, not
// converted to UTC.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

// Leaves timestamps, links, notes and metadata unset, so only the always-printed detail lines have
// content.
api::Task task(std::string id, std::string title, std::string status = "todo", std::vector<std::string> tags = {}) {
  api::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.status = std::move(status);
  t.tags = std::move(tags);
  return t;
}

// The smallest task the detail view shows: no optional field set.
api::Task bareTask() {
  // Two tags are given so the detail view's ", " join is visible.
  api::Task t = task(kID, "Plan the launch", "in-progress", {"ops", "q3"});
  // Written as 14:05:09+02:00, this prints as 14:05, not 12:05 UTC, and the seconds are dropped.
  t.created_at = at("2025-03-07T14:05:09+02:00");
  // 23:59:59 prints as 23:59, so seconds are cut rather than rounded up into the next day.
  t.updated_at = at("2025-03-08T23:59:59Z");
  return t;
}

// Tests write only valid JSON, so the parsed value is taken directly.
api::JsonValue json(const char* text) { return api::JsonValue::parse(text).value(); }

// With toTerminal false by default, service text reaches the table unchanged.
std::string table(const std::vector<api::Task>& tasks, bool toTerminal = false) {
  std::ostringstream out;
  cmd::printTaskTable(tasks, out, toTerminal);
  return out.str();
}

// A service where the task is on no board and has no attachments.
void scriptQuietService(testing_support::FakeService& service) {
  // A 204 with no body is how the service says the task is on no board, so no Board line appears
  // and no error is returned.
  service.on("GET", kBoardPath).reply(204);
  // An empty resource list prints no Attachments section.
  service.on("GET", "/api/v1/resources").replyJSON(200, R"({"resources":[]})");
}

// printTaskDetail returns one error for each part of the view it could not read from the service.
std::string detail(const ServiceClient& s, const api::Task& t, bool toTerminal = false) {
  std::ostringstream out;
  // Every view these rows print reads all its parts.
  EXPECT_TRUE(cmd::printTaskDetail(s.client, t, out, toTerminal).empty());
  return out.str();
}

// --- Table -----------------------------------------------------------------

TEST(TaskTable, ColumnsAreAsWideAsTheirWidestCellPlusTwo) {
  // The ID column shows the first eight characters of each ID, padded to eight plus two. TAGS is
  // the last column and gets no padding. An empty tag list still leaves the title cell padded, so
  // that row ends in spaces. Tags are joined by ", ".
  std::vector<api::Task> tasks = {
      task("0a1b2c3d-1111-4222-8333-444455556666", "Short", "todo", {"a", "b c"}),
      task("ffff0000-1111-4222-8333-444455556666", "A somewhat longer title", "in-progress"),
      task("abc", "Id shorter than eight", "done", {"x"}),
  };
  EXPECT_EQ(table(tasks),
            "ID        STATUS       TITLE                    TAGS\n"
            "--        ------       -----                    ----\n"
            "0a1b2c3d  todo         Short                    a, b c\n"
            "ffff0000  in-progress  A somewhat longer title  \n"
            "abc       done         Id shorter than eight    x\n");
}

// A 40-byte title is kept whole. A 41-byte title becomes 37 bytes plus "...", which is 40 bytes
// again.
TEST(TaskTable, TitlesLongerThanFortyBytesAreCut) {
  const std::string forty(40, 'a');
  const std::string fortyOne = std::string(40, 'b') + "c";
  EXPECT_EQ(table({task("11111111", forty), task("22222222", fortyOne)}),
            "ID        STATUS  TITLE                                     TAGS\n"
            "--        ------  -----                                     ----\n"
            "11111111  todo    " + forty + "  \n"
            "22222222  todo    " + std::string(37, 'b') + "...  \n");
}

// "Café ☕" is nine bytes but six characters, so TITLE is 6 + 2 = 8 wide. "prêt" is four
// characters, under the six of the STATUS header.
TEST(TaskTable, WidthsCountCharactersOfNonAsciiText) {
  EXPECT_EQ(table({task("11111111", "Café ☕", "prêt"), task("22222222", "Tea", "todo", {"ü"})}),
            "ID        STATUS  TITLE   TAGS\n"
            "--        ------  -----   ----\n"
            "11111111  prêt    Café ☕  \n"
            "22222222  todo    Tea     ü\n");
}

// With no rows, each width comes from its header alone, for example ID is 2 + 2.
TEST(TaskTable, EmptyListPrintsHeaderAndRuleOnly) {
  EXPECT_EQ(table({}),
            "ID  STATUS  TITLE  TAGS\n"
            "--  ------  -----  ----\n");
}

TEST(TaskTable, ControlCharactersFromTheServiceAreReplacedOnlyOnATerminal) {
  std::vector<api::Task> tasks = {task("11111111", "evil\x1b[2Jtitle", "to\x07" "do", {"t\xC2\x9B" "g"})};
  // Each replaced character is still one character wide, so columns hold.
  EXPECT_EQ(table(tasks, true),
            "ID        STATUS  TITLE          TAGS\n"
            "--        ------  -----          ----\n"
            "11111111  to\uFFFD" "do   evil\uFFFD[2Jtitle  t\uFFFDg\n");
  // Off the terminal, the escape sequence reaches the output byte for byte.
  EXPECT_NE(table(tasks, false).find("evil\x1b[2Jtitle"), std::string::npos);
}

// --- Detail ------------------------------------------------------------------

TEST(TaskDetail, BareTaskPrintsOnlyTheAlwaysLines) {
  // Each test gets its own client and fake service, so request logs do not carry over.
  ServiceClient s;
  scriptQuietService(s.service);
  EXPECT_EQ(detail(s, bareTask()),
            "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
            "Title:       Plan the launch\n"
            "Status:      in-progress\n"
            "Tags:        ops, q3\n"
            "Created:     2025-03-07 14:05\n"
            "Updated:     2025-03-08 23:59\n");
  // The board first, then the attachments, each asked once.
  auto sent = s.service.requests();
  // Exactly two requests are made, with no retries and no other calls.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, kBoardPath);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].target, kResourcesTarget);
}

TEST(TaskDetail, FullTaskPrintsEveryLineAndSectionInOrder) {
  ServiceClient s;
  // The Board line shows the board's name followed by the first eight characters of its ID.
  s.service.on("GET", kBoardPath).replyJSON(200, R"({"id":"b0a4d000-aaaa-4bbb-8ccc-dddddddddddd","name":"Sprint"})");
  // Sizes under 1024 bytes print whole with B, and larger ones print with one decimal: 1536 bytes
  // is "1.5 KB".
  s.service.on("GET", "/api/v1/resources").replyJSON(200, R"({"resources":[
      {"id":"r1234567-0000-4000-8000-000000000000","originalName":"spec.pdf","mimeType":"application/pdf","fileSize":1536},
      {"id":"r7654321-0000-4000-8000-000000000000","originalName":"a.txt","mimeType":"text/plain","fileSize":12}]})");
  api::Task t = bareTask();
  // With the tags cleared, the Tags line still prints, with nothing after the label.
  t.tags.clear();
  // 00:30 at +05:30 prints as 2025-04-01. Only the date is shown, in the written offset; in UTC it
  // would be March 31.
  t.kickoff = at("2025-04-01T00:30:00+05:30");
  // 23:00 at -07:00 stays on April 30, where in UTC it would fall on May 1.
  t.deadline = at("2025-04-30T23:00:00-07:00");
  t.created_by = "alice";
  t.updated_by = "bob";
  t.checkInCount = 3;
  t.lastCheckedInAt = at("2025-04-02T08:07:06Z");
  t.groupId = "g-42";
  t.groupPermission = "edit";
  t.path = "/work/launch";
  // Metadata lines come out sorted by key, with each value in its plain form, so 1000000 prints as
  // 1e+06.
  t.metadata = json(R"({"priority":1000000,"area":"ops","done":false,"ratio":2.5,"owner":null,
                        "list":["a",1],"nested":{"z":1,"a":"x"}})");
  t.derivedFrom = api::LinkedItemInfo{.id = "p0000000-1111-4222-8333-444455556666", .title = "Parent", .status = "open"};
  // Subtasks print in the order given, Second before First, not sorted by ID or title.
  t.subtasks = {api::LinkedItemInfo{.id = "s2000000-1111", .title = "Second", .status = "todo"},
                api::LinkedItemInfo{.id = "s1000000-1111", .title = "First", .status = "done"}};
  t.linkedTo = {api::LinkedItemInfo{.id = "l1000000-1111", .title = "Peer", .status = "blocked"}};
  t.description = "Line one\nLine two";
  t.notes = {api::Note{.id = "n1000000-2222", .content = "First note", .created_at = at("2025-04-03T10:00:00+01:00")},
             api::Note{.id = "n2000000-2222", .content = "Second\nnote", .created_at = at("2025-04-04T11:30:00Z")}};
  // Each section after the fixed lines is preceded by one blank line. Every note is framed by
  // "---" lines, so two notes share the rule between them.
  EXPECT_EQ(detail(s, t),
            "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
            "Title:       Plan the launch\n"
            "Status:      in-progress\n"
            "Tags:        \n"
            "Kickoff:     2025-04-01\n"
            "Deadline:    2025-04-30\n"
            "Created:     2025-03-07 14:05\n"
            "Updated:     2025-03-08 23:59\n"
            "Created By:  alice\n"
            "Updated By:  bob\n"
            "Check-ins:   3\n"
            "Last Check-in: 2025-04-02 08:07\n"
            "Group:       g-42\n"
            "Sharing:     edit\n"
            "Path:        /work/launch\n"
            "Board:       Sprint (b0a4d000)\n"
            "\n"
            "Metadata:\n"
            "  area: ops\n"
            "  done: false\n"
            "  list: [a 1]\n"
            "  nested: map[a:x z:1]\n"
            "  owner: <nil>\n"
            "  priority: 1e+06\n"
            "  ratio: 2.5\n"
            "\n"
            "Parent:\n"
            "  [p0000000] Parent (open)\n"
            "\n"
            "Subtasks:\n"
            "  [s2000000] Second (todo)\n"
            "  [s1000000] First (done)\n"
            "\n"
            "Linked Tasks:\n"
            "  [l1000000] Peer (blocked)\n"
            "\n"
            "Attachments:\n"
            "  [r1234567] spec.pdf (application/pdf, 1.5 KB)\n"
            "  [r7654321] a.txt (text/plain, 12 B)\n"
            "\n"
            "Description:\n"
            "Line one\n"
            "Line two\n"
            "\n"
            "Notes:\n"
            "---\n"
            "[n1000000] 2025-04-03 10:00\n"
            "First note\n"
            "---\n"
            "[n2000000] 2025-04-04 11:30\n"
            "Second\n"
            "note\n"
            "---\n");
}

// Each case changes one field of the bare task, so only the lines after Updated can differ. A
// check-in count of 0 or less prints nothing. Links known only by ID (derivedFromId, linkedToIds)
// print nothing; only full linked items are shown. A note with no time shows the zero date.
TEST(TaskDetail, OptionalLinesFollowTheirConditions) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing and convert to it.
    void (*edit)(api::Task&);
    std::string wantAfterUpdated;  // what follows the Updated line
  };
  const Case cases[] = {
      {"no check-ins", [](api::Task& t) { t.checkInCount = 0; }, ""},
      {"one check-in", [](api::Task& t) { t.checkInCount = 1; }, "Check-ins:   1\n"},
      {"negative check-in count", [](api::Task& t) { t.checkInCount = -2; }, ""},
      {"creator only", [](api::Task& t) { t.created_by = "carol"; }, "Created By:  carol\n"},
      {"permission without group", [](api::Task& t) { t.groupPermission = "view"; }, "Sharing:     view\n"},
      {"empty metadata object", [](api::Task& t) { t.metadata = json("{}"); }, ""},
      {"metadata keys in byte order", [](api::Task& t) { t.metadata = json(R"({"b":1,"a":"x","B":true})"); },
       "\nMetadata:\n  B: true\n  a: x\n  b: 1\n"},
      {"parent known only by its ID", [](api::Task& t) { t.derivedFromId = "p0000000-1111"; }, ""},
      {"linked only by IDs", [](api::Task& t) { t.linkedToIds = {"l1000000-1111"}; }, ""},
      {"description ending in a newline leaves an empty line",
       [](api::Task& t) { t.description = "Done.\n"; }, "\nDescription:\nDone.\n\n"},
      {"one note has two rule lines", [](api::Task& t) { t.notes = {api::Note{.id = "n1", .content = "hi"}}; },
       "\nNotes:\n---\n[n1] 0001-01-01 00:00\nhi\n---\n"},
  };
  const std::string head =
      "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
      "Title:       Plan the launch\n"
      "Status:      in-progress\n"
      "Tags:        ops, q3\n"
      "Created:     2025-03-07 14:05\n"
      "Updated:     2025-03-08 23:59\n";
  for (const auto& c : cases) {
    // Each case gets a fresh service so scripted replies and recorded requests stay per case.
    ServiceClient s;
    scriptQuietService(s.service);
    api::Task t = bareTask();
    c.edit(t);
    EXPECT_EQ(detail(s, t), head + c.wantAfterUpdated) << c.name;
  }
}

// A default time prints as 0001-01-01 00:00, and an empty tag list still prints its Tags line.
TEST(TaskDetail, UnsetCreationTimesShowTheZeroDate) {
  ServiceClient s;
  scriptQuietService(s.service);
  api::Task t = task(kID, "T");
  EXPECT_EQ(detail(s, t),
            "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
            "Title:       T\n"
            "Status:      todo\n"
            "Tags:        \n"
            "Created:     0001-01-01 00:00\n"
            "Updated:     0001-01-01 00:00\n");
}

// A failed part prints "(could not be read)" where its content would be, and the description still
// follows. Errors come back in the order board, then attachments. The message repeats the body's
// "message" or "error" field. A body that is not JSON gives "status 500" instead.
TEST(TaskDetail, AFailedBoardOrAttachmentReadIsSaidInItsPlaceAndReturnedWhileTheViewGoesOn) {
  struct Case {
    const char* name;
    int boardStatus;
    std::string boardBody;
    int resourcesStatus;
    std::string resourcesBody;
    std::string wantMiddle;  // between Updated and the description
    std::vector<std::string> wantUnread;
  };
  // 2097152 bytes prints as "2.0 MB", keeping one decimal even for a whole number.
  const std::string attachments = "\nAttachments:\n  [r1234567] f.bin (application/octet-stream, 2.0 MB)\n";
  const std::string resources =
      R"({"resources":[{"id":"r1234567-0000","originalName":"f.bin","mimeType":"application/octet-stream","fileSize":2097152}]})";
  const std::string unreadBoard = "Board:       (could not be read)\n";
  const std::string unreadAttachments = "\nAttachments:\n  (could not be read)\n";
  const Case cases[] = {
      {"board fails", 500, R"({"message":"boom"})", 200, resources, unreadBoard + attachments,
       {"failed to get the task's board: API error: boom"}},
      {"attachments fail", 200, R"({"id":"b0a4d000-aa","name":"Ops"})", 403, R"({"error":"forbidden"})",
       "Board:       Ops (b0a4d000)\n" + unreadAttachments,
       {"failed to list the task's attachments: API error: forbidden"}},
      {"both fail", 404, R"({"error":"not found"})", 500, "not json", unreadBoard + unreadAttachments,
       {"failed to get the task's board: API error: not found",
        "failed to list the task's attachments: API error: status 500"}},
      {"board reply unreadable", 200, "{", 200, R"({"resources":[]})", unreadBoard, {"(any)"}},
      // Answers, not failures: no board, no files.
      {"on no board, no attachments", 204, "", 200, R"({"resources":[]})", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceClient s;
    // replyJSON is used for every row, including the 204 with an empty body.
    s.service.on("GET", kBoardPath).replyJSON(c.boardStatus, c.boardBody);
    s.service.on("GET", "/api/v1/resources").replyJSON(c.resourcesStatus, c.resourcesBody);
    api::Task t = bareTask();
    t.description = "Still here";
    std::ostringstream out;
    const std::vector<util::Error> unread = cmd::printTaskDetail(s.client, t, out, false);
    EXPECT_EQ(out.str(),
              "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
              "Title:       Plan the launch\n"
              "Status:      in-progress\n"
              "Tags:        ops, q3\n"
              "Created:     2025-03-07 14:05\n"
              "Updated:     2025-03-08 23:59\n" +
                  c.wantMiddle + "\nDescription:\nStill here\n");
    ASSERT_EQ(unread.size(), c.wantUnread.size());
    for (std::size_t i = 0; i < unread.size(); ++i) {
      // For an unreadable reply, the text after the prefix comes from the JSON reader, so only the
      // prefix is checked.
      if (c.wantUnread[i] == "(any)") {
        EXPECT_TRUE(unread[i].message.starts_with("failed to get the task's board: ")) << unread[i].message;
      } else {
        EXPECT_EQ(unread[i].message, c.wantUnread[i]);
      }
    }
  }
}

TEST(TaskDetail, ServiceTextIsMadeSafeOnATerminalAndKeptOtherwise) {
  ServiceClient s;
  s.service.on("GET", kBoardPath).replyJSON(200, R"({"id":"b0a4d000","name":"B\u001b]0;x\u0007"})");
  s.service.on("GET", "/api/v1/resources").replyJSON(200, R"({"resources":[]})");
  api::Task t = task(kID, "T\x1b[31m", "s");
  t.created_at = at("2025-03-07T14:05:09Z");
  t.updated_at = t.created_at;
  t.metadata = json(R"({"k\u001b":"v\u009b1m"})");
  // The trailing \r is replaced rather than treated as a line end, so it shows as U+FFFD before
  // the newline.
  t.description = "line\twith tab\nand \x1b[1mbold\r";
  t.notes = {api::Note{.id = "n1", .content = "\x08x"}};
  const std::string safe =
      "ID:          0a1b2c3d-1111-4222-8333-444455556666\n"
      "Title:       T\uFFFD[31m\n"
      "Status:      s\n"
      "Tags:        \n"
      "Created:     2025-03-07 14:05\n"
      "Updated:     2025-03-07 14:05\n"
      "Board:       B\uFFFD]0;x\uFFFD (b0a4d000)\n"
      "\nMetadata:\n  k\uFFFD: v\uFFFD1m\n"
      "\nDescription:\nline\twith tab\nand \uFFFD[1mbold\uFFFD\n"
      "\nNotes:\n---\n[n1] 0001-01-01 00:00\n\uFFFDx\n---\n";
  EXPECT_EQ(detail(s, t, true), safe);
  const std::string raw = detail(s, t, false);
  // Without a terminal, the title and board name keep their raw control bytes.
  EXPECT_NE(raw.find("Title:       T\x1b[31m\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Board:       B\x1b]0;x\x07 (b0a4d000)\n"), std::string::npos) << raw;
}

// Each tag gets a "#" in front with no escaping. So "b c" becomes "#b c", a tag already starting
// with '#' gets a second one, and an empty tag prints as a lone "#".
TEST(FormatTags, PrefixesEachTagAndJoinsWithSpaces) {
  struct Case {
    std::vector<std::string> tags;
    std::string want;
  };
  const Case cases[] = {
      {{"a", "b c"}, "#a #b c"},
      {{}, ""},
      {{"solo"}, "#solo"},
      {{"#x", "y"}, "##x #y"},
      {{""}, "#"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::formatTags(c.tags), c.want) << c.want;
}

// The comparison ignores case but not whitespace, so "DONE " with its trailing space is dropped.
// Matching tasks keep their input order, and a status no task has gives an empty result.
TEST(FilterTasksByStatus, KeepsMatchingTasksInOrderIgnoringCase) {
  std::vector<api::Task> tasks(5);
  const char* statuses[] = {"done", "todo", "Done", "DONE ", "DONE"};
  for (int i = 0; i < 5; ++i) {
    tasks[i].id = "t" + std::to_string(i);
    tasks[i].status = statuses[i];
  }
  std::vector<std::string> kept;
  for (const auto& t : cmd::filterTasksByStatus(tasks, "DONE")) kept.push_back(t.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"t0", "t2", "t4"}));
  EXPECT_TRUE(cmd::filterTasksByStatus(tasks, "blocked").empty());
}

}  // namespace
