// The task document written for the user's editor and the requests built
// from what the user saved.
#include "tui/task_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace task_document_test {

using Tags = std::vector<std::string>;

api::Task datedTask() {
  api::Task t;
  t.id = "3f2a9c1e-0000-4000-8000-000000000001";
  t.title = "Write report";
  t.status = "todo";
  t.tags = {"work", "q3"};
  t.kickoff = *api::Time::Parse("2024-06-01T09:00:00+02:00");
  t.deadline = *api::Time::Parse("2024-06-30T23:00:00-04:00");
  t.description = "First line\n\nSecond paragraph";
  return t;
}

TEST(TaskToApplyFormat, WritesEveryFieldThatIsSet) {
  EXPECT_EQ(tui::taskToApplyFormat(datedTask()),
            "---\nid: 3f2a9c1e-0000-4000-8000-000000000001\ntitle: Write report\nstatus: todo\n"
            "tags: [work, q3]\nkickoff: 2024-06-01\ndeadline: 2024-06-30\n---\nFirst line\n\nSecond paragraph\n");
  api::Task bare;
  bare.id = "x";
  EXPECT_EQ(tui::taskToApplyFormat(bare), "---\nid: x\ntitle: \nstatus: \n---\n");
  EXPECT_EQ(tui::kNewTaskTemplate.size(), 38u);
}

TEST(TaskToApplyFormat, EndsEveryLineWithALineFeed) {
  struct Case {
    std::string description, ending;
  };
  for (const auto& c : std::vector<Case>{{"One line", "---\nOne line\n"},
                                         {"Ends with its own\n", "---\nEnds with its own\n"},
                                         {"", "deadline: 2024-06-30\n---\n"}}) {
    api::Task t = datedTask();
    t.description = c.description;
    EXPECT_TRUE(tui::taskToApplyFormat(t).ends_with(c.ending)) << tui::taskToApplyFormat(t);
  }
}

TEST(DocumentHolds, OnlyALineBreakInAOneLineValueKeepsATaskOut) {
  struct Case {
    std::string name;
    void (*change)(api::Task&);
    std::string refused;  // empty: the document holds the task
  };
  const std::vector<Case> cases = {
      {"as it is", [](api::Task&) {}, ""},
      // The description runs to the end of the file: any text is kept.
      {"description", [](api::Task& t) { t.description = "a\n---\nstatus: done\r\n"; }, ""},
      {"quotes and blanks", [](api::Task& t) { t.title = " 'x' \t\"y\""; }, ""},
      {"title", [](api::Task& t) { t.title = "Release notes\n---\nstatus: done"; }, "the task's title"},
      {"lone carriage return", [](api::Task& t) { t.title = "a\rb"; }, "the task's title"},
      {"status", [](api::Task& t) { t.status = "\n"; }, "the task's status"},
      {"tag", [](api::Task& t) { t.tags.push_back("x\ny"); }, "one of the task's tags"},
      {"id", [](api::Task& t) { t.id += "\n"; }, "the task's ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Task task = datedTask();
    c.change(task);
    const auto holds = tui::documentHolds(task);
    if (c.refused.empty()) {
      EXPECT_TRUE(holds.has_value()) << holds.error().message;
    } else {
      ASSERT_FALSE(holds.has_value());
      EXPECT_EQ(holds.error().message,
                c.refused + " holds a line break, which the task document cannot keep; nothing was opened");
    }
  }
}

// Read back by the document's reader, these values differ from what the task
// holds; saved unchanged, none of them may reach the service.
TEST(UpdateRequestFromDocument, ADocumentSavedUnchangedAsksForNothing) {
  struct Case {
    std::string name;
    void (*change)(api::Task&);
  };
  const std::vector<Case> cases = {
      {"dates in another offset", [](api::Task&) {}},
      {"title with a leading quote", [](api::Task& t) { t.title = "\"Quoted\" is how it starts"; }},
      {"tag holding a comma", [](api::Task& t) { t.tags = {"city, state", "x"}; }},
      {"padded title", [](api::Task& t) { t.title = "  padded  "; }},
      {"indented description", [](api::Task& t) { t.description = "    indented code\nsecond line\n\n"; }},
      {"quoted status", [](api::Task& t) { t.status = "'todo'"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Task task = datedTask();
    c.change(task);
    const std::string given = tui::taskToApplyFormat(task);
    auto req = tui::updateRequestFromDocument(given, given);
    ASSERT_FALSE(req.has_value());
    EXPECT_EQ(req.error().message, "no changes to apply");
  }
}

TEST(UpdateRequestFromDocument, OnlyTheFieldsTheUserChangedAreSent) {
  api::Task task = datedTask();
  task.title = "\"Quoted\" title";
  task.tags = {"city, state"};
  task.description = "    indented\nrest";
  const std::string given = tui::taskToApplyFormat(task);
  auto edit = [&](std::string_view from, std::string_view to) {
    std::string doc = given;
    doc.replace(doc.find(from), from.size(), to);
    return tui::updateRequestFromDocument(doc, given);
  };

  auto status = edit("status: todo", "status: done");
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(status->status, "done");
  EXPECT_FALSE(status->title.has_value());
  EXPECT_TRUE(status->tags.empty());
  EXPECT_FALSE(status->description.has_value());
  EXPECT_FALSE(status->kickoff.has_value());
  EXPECT_FALSE(status->deadline.has_value());

  // A changed value is read by the same reader as ever.
  auto title = edit("title: \"Quoted\" title", "title: 'New'");
  ASSERT_TRUE(title.has_value()) << title.error().message;
  EXPECT_EQ(title->title, "New");
  EXPECT_FALSE(title->status.has_value());
  EXPECT_FALSE(title->description.has_value());

  auto tags = edit("tags: [city, state]", "tags: [city, state, zip]");
  ASSERT_TRUE(tags.has_value()) << tags.error().message;
  EXPECT_EQ(tags->tags, (Tags{"city", "state", "zip"}));
  EXPECT_FALSE(tags->title.has_value());

  auto body = edit("rest", "rest, changed");
  ASSERT_TRUE(body.has_value()) << body.error().message;
  EXPECT_EQ(body->description, "indented\nrest, changed");
  EXPECT_FALSE(body->title.has_value());
  EXPECT_TRUE(body->tags.empty());
}

TEST(UpdateRequestFromDocument, AChangedOrNewDateIsSentAsApplySendsIt) {
  struct Case {
    std::string lines;
    std::string given;
    std::optional<std::string> kickoff, deadline;
  };
  const std::string both = "---\ntitle: T\nkickoff: 2024-06-01\ndeadline: 2024-06-30\n---\n";
  const std::vector<Case> cases = {
      {"kickoff: 2024-06-01\ndeadline: 2024-07-02\n", both, {}, "2024-07-02T00:00:00Z"},
      {"kickoff: 2024-05-31\ndeadline: 2024-06-30\n", both, "2024-05-31T00:00:00Z", {}},
      {"deadline: 2024-06-30T18:00:00+02:00\n", both, {}, "2024-06-30T18:00:00+02:00"},
      // A task without dates: whatever the user types is new.
      {"kickoff: 2024-06-01\ndeadline: 2024/06/30\n", "---\ntitle: T\n---\n", "2024-06-01T00:00:00Z",
       "2024-06-30T00:00:00Z"},
      // Quotes come off before the comparison, as they do for every value.
      {"deadline: '2024-06-30'\n", both, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    auto req = tui::updateRequestFromDocument("---\ntitle: T2\n" + c.lines + "---\n", c.given);
    ASSERT_TRUE(req.has_value()) << req.error().message;
    EXPECT_EQ(req->kickoff, c.kickoff);
    EXPECT_EQ(req->deadline, c.deadline);
  }
  // An unchanged date alone asks for nothing.
  auto only = tui::updateRequestFromDocument("---\ndeadline: 2024-06-30\n---\n", both);
  ASSERT_FALSE(only.has_value());
  EXPECT_EQ(only.error().message, "no changes to apply");
}

TEST(UpdateRequestFromDocument, ReadsOnlyWhatTheDocumentSupplies) {
  struct Case {
    std::string doc;
    std::optional<std::string> title, status, description;
    Tags tags;
  };
  const std::vector<Case> cases = {
      // Without frontmatter the whole text is the description, untrimmed.
      {"Just text\n", {}, {}, "Just text\n", {}},
      // The id line is ignored; quotes around values go; # lines are skipped.
      {"---\nid: other\ntitle: 'Quoted'\n# note\nstatus: done\n---\n", "Quoted", "done", {}, {}},
      // Empty items of an inline list are dropped; block lists work too.
      {"---\ntags: [a, , b]\n---\nBody", {}, {}, "Body", {"a", "b"}},
      {"---\ntags:\n- x\n- \"y\"\n---\n", {}, {}, {}, {"x", "y"}},
      // "title:" with nothing after it is an empty list, not a title.
      {"---\ntitle:\nstatus: todo\n---\n", {}, "todo", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto req = tui::updateRequestFromDocument(c.doc);
    ASSERT_TRUE(req.has_value()) << req.error().message;
    EXPECT_EQ(req->title, c.title);
    EXPECT_EQ(req->status, c.status);
    EXPECT_EQ(req->description, c.description);
    EXPECT_EQ(req->tags, c.tags);
  }
}

TEST(UpdateRequestFromDocument, NothingToSendIsAnError) {
  for (std::string doc : {"", "\n", "  \n\t\n", "---\nid: x\ntitle: \"\"\n---\n", "---\nunknown: 1\n---\n   \n"}) {
    auto req = tui::updateRequestFromDocument(doc);
    ASSERT_FALSE(req.has_value()) << doc;
    EXPECT_EQ(req.error().message, "no changes to apply");
  }
  // An empty tag list still counts as given (and travels as nothing).
  EXPECT_TRUE(tui::updateRequestFromDocument("---\ntags: []\n---\n").has_value());
}

TEST(CreateRequestFromDocument, NeedsATitleAndIgnoresDates) {
  auto untouched = tui::createRequestFromDocument(tui::kNewTaskTemplate);
  ASSERT_FALSE(untouched.has_value());
  EXPECT_EQ(untouched.error().message, "title is required");
  EXPECT_FALSE(tui::createRequestFromDocument("Only a body").has_value());

  auto req = tui::createRequestFromDocument(
      "---\ntitle: New one\nstatus: todo\ntags: [a, b]\nkickoff: 2024-01-01\ndeadline: 2024-02-01\n---\n\nDetails\n");
  ASSERT_TRUE(req.has_value()) << req.error().message;
  EXPECT_EQ(req->title, "New one");
  EXPECT_EQ(req->status, "todo");
  EXPECT_EQ(req->tags, (Tags{"a", "b"}));
  EXPECT_EQ(req->description, "Details");
}

// A field counts as changed on both sides only when the user changed it and
// the service now holds a third value: the service's copy of the user's own
// value, or a change to a field the user left alone, is none.
TEST(ChangedOnBothSides, OnlyAFieldBothChangedToDifferentValues) {
  const std::string from = "---\nid: t\ntitle: Old\nstatus: todo\ntags: [a]\ndeadline: 2024-06-30\n---\nBody\n";
  auto with = [&](std::string_view what, std::string_view to) {
    std::string doc = from;
    const auto at = doc.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) doc.replace(at, what.size(), to);
    return doc;
  };
  struct Case {
    const char* name;
    std::string mine, now;
    std::vector<std::string> both;
  };
  const std::vector<Case> cases = {
      {"the user alone", with("title: Old", "title: Mine"), from, {}},
      {"the service holds the user's value", with("title: Old", "title: Mine"), with("title: Old", "title: Mine"), {}},
      {"a colleague's change to a field the user left alone", with("title: Old", "title: Mine"),
       with("status: todo", "status: done"), {}},
      {"both, to different titles", with("title: Old", "title: Mine"), with("title: Old", "title: Theirs"), {"title"}},
      {"both, to different tags", with("tags: [a]", "tags: [a, mine]"), with("tags: [a]", "tags: [a, theirs]"), {"tags"}},
      {"an emptied tag list is sent as nothing", with("tags: [a]", "tags: []"), with("tags: [a]", "tags: [b]"), {}},
      {"both, to the deadline and the description",
       with("deadline: 2024-06-30\n---\nBody", "deadline: 2024-07-01\n---\nBody\nmine"),
       with("deadline: 2024-06-30\n---\nBody", "deadline: 2024-07-02\n---\nBody\ntheirs"), {"deadline", "description"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tui::changedOnBothSides(c.mine, from, c.now), c.both);
  }
}

// The service's values where both changed, the user's beside them in lines the
// reader skips, and the user's where only the user changed: saved unchanged,
// it sends only what the service lacks.
TEST(EditInViewOf, ShowsTheServicesValueWithTheUsersBesideItAndSendsNothingOverIt) {
  const std::string from = "---\nid: t\ntitle: Old\nstatus: todo\n---\nBody\n";
  const std::string mine = "---\nid: t\ntitle: Mine\nstatus: done\n---\nBody\n---\nmy line\n";
  const std::string now = "---\nid: t\ntitle: Theirs\nstatus: todo\ntags: [x]\n---\nBody\ntheir line\n";
  const auto both = tui::changedOnBothSides(mine, from, now);
  ASSERT_EQ(both, (std::vector<std::string>{"title", "description"}));
  const std::string shown = tui::editInViewOf(mine, from, now, both);
  EXPECT_EQ(shown, "---\nid: t\ntitle: Theirs\nstatus: done\ntags: [x]\n"
                   "# Changed on the service since this edit began: title, description.\n"
                   "# The values here are the service's; what you wrote is below. Make them\n"
                   "# what the task should hold, then save. Lines starting with # are not sent.\n"
                   "# your title: Mine\n# your description:\n#   Body\n#   ---\n#   my line\n"
                   "---\nBody\ntheir line\n");
  auto req = tui::updateRequestFromDocument(shown, now);
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->status, std::optional<std::string>("done"));
  EXPECT_FALSE(req->title.has_value());
  EXPECT_FALSE(req->description.has_value());
  EXPECT_TRUE(req->tags.empty());
}

// After a save that sent some fields and held others back, the base holds
// what was sent: only the held fields still differ from the user's text,
// and a later change on the service to a sent field is no conflict.
TEST(SettledBase, HoldsWhatWasSentAndTheHeldFieldsAsTheyStarted) {
  const std::string from = "---\nid: t\ntitle: Old\nstatus: todo\ntags: [a]\n---\nBody\n";
  const std::string mine = "---\nid: t\ntitle: Mine\nstatus: done\ntags: [a, b]\n---\nMy body\n";
  const std::string settled = tui::settledBase(mine, from, {"status"});
  EXPECT_EQ(settled, "---\nid: t\ntitle: Mine\nstatus: todo\ntags: [a, b]\n---\nMy body\n");
  auto left = tui::updateRequestFromDocument(mine, settled);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->status, std::optional<std::string>("done"));
  EXPECT_FALSE(left->title || left->description || !left->tags.empty());
  // A colleague puts the title back and sets the status: the status alone
  // is still a conflict.
  const std::string now = "---\nid: t\ntitle: Old\nstatus: review\ntags: [a, b]\n---\nMy body\n";
  EXPECT_EQ(tui::changedOnBothSides(mine, settled, now), std::vector<std::string>{"status"});
  // Nothing held back: the base is what the user saved.
  EXPECT_FALSE(tui::updateRequestFromDocument(mine, tui::settledBase(mine, from, {})).has_value());
}

// The lines a conflict view wrote, and only those, go: the user's own
// comment lines and a body whose lines start with "#" stay.
TEST(WithoutConflictNotes, TakesOutTheLinesAConflictViewWroteAndNothingElse) {
  const std::string from = "---\nid: t\ntitle: Old\nstatus: todo\n---\nBody\n";
  const std::string mine = "---\nid: t\ntitle: Mine\nstatus: todo\n---\nMine\n\nsecond\n";
  const std::string now = "---\nid: t\ntitle: Theirs\nstatus: todo\n---\nTheirs\n";
  const std::string shown = tui::editInViewOf(mine, from, now, tui::changedOnBothSides(mine, from, now));
  EXPECT_EQ(tui::withoutConflictNotes(shown), "---\nid: t\ntitle: Theirs\nstatus: todo\n---\nTheirs\n");
  struct Case {
    const char* name;
    std::string text, left;
  };
  const std::vector<Case> cases = {
      {"the user's own comment", "---\n# mine\ntitle: A\n# your notes: keep\n---\nB\n",
       "---\n# mine\ntitle: A\n# your notes: keep\n---\nB\n"},
      {"a body of comment-like lines", "---\ntitle: A\n---\n# your title: x\n#   y\n",
       "---\ntitle: A\n---\n# your title: x\n#   y\n"},
      {"a user's comment after the description's lines",
       "---\ntitle: A\n# your description:\n#   old\n#\n# mine\n---\nB\n", "---\ntitle: A\n# mine\n---\nB\n"},
      {"no closing line", "---\n# your title: x\n", "---\n# your title: x\n"},
      {"no frontmatter", "# your title: x\n", "# your title: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tui::withoutConflictNotes(c.text), c.left);
  }
}

}  // namespace
