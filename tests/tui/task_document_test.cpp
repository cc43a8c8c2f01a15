// The task document written for the user's editor and the requests built
// from what the user saved.
#include "tui/task_document.h"

#include <gtest/gtest.h>

#include <optional>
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

TEST(UpdateRequestFromDocument, AnUnchangedDatedTaskSendsItsFieldsButNotItsDates) {
  const api::Task task = datedTask();
  auto req = tui::updateRequestFromDocument(tui::taskToApplyFormat(task), tui::documentDates(task));
  ASSERT_TRUE(req.has_value()) << req.error().message;
  EXPECT_EQ(req->title, "Write report");
  EXPECT_EQ(req->status, "todo");
  EXPECT_EQ(req->tags, (Tags{"work", "q3"}));
  // The document shows 2024-06-30 for 23:00 at -04:00; sending that date
  // back would move the deadline to another instant.
  EXPECT_FALSE(req->kickoff.has_value());
  EXPECT_FALSE(req->deadline.has_value());
  EXPECT_EQ(req->description, "First line\n\nSecond paragraph");
  EXPECT_FALSE(req->path.has_value());
  EXPECT_FALSE(req->derivedFromId.has_value());
}

TEST(UpdateRequestFromDocument, AChangedOrNewDateIsSentAsApplySendsIt) {
  struct Case {
    std::string lines;
    tui::DocumentDates written;
    std::optional<std::string> kickoff, deadline;
  };
  const tui::DocumentDates both{"2024-06-01", "2024-06-30"};
  const std::vector<Case> cases = {
      {"kickoff: 2024-06-01\ndeadline: 2024-07-02\n", both, {}, "2024-07-02T00:00:00Z"},
      {"kickoff: 2024-05-31\ndeadline: 2024-06-30\n", both, "2024-05-31T00:00:00Z", {}},
      {"deadline: 2024-06-30T18:00:00+02:00\n", both, {}, "2024-06-30T18:00:00+02:00"},
      // A task without dates: whatever the user types is new.
      {"kickoff: 2024-06-01\ndeadline: 2024/06/30\n", {}, "2024-06-01T00:00:00Z", "2024-06-30T00:00:00Z"},
      // Quotes come off before the comparison, as they do for every value.
      {"deadline: '2024-06-30'\n", both, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    auto req = tui::updateRequestFromDocument("---\ntitle: T\n" + c.lines + "---\n", c.written);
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

}  // namespace
