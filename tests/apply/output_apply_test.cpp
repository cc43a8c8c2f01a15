// The documents of -o apply, byte for byte: one per kind, each scheduled-job
// payload type, the quoting of values, literal blocks and the stream of
// several documents.
#include "apply/output_apply.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace output_apply_test {

// The one full UUID these tests use as an id; every expected document writes it plain, with no
// quotes.
constexpr const char* kID = "0a1b2c3d-1111-4222-8333-444455556666";

// Every time passed here is well formed, so the parse result is unwrapped directly and the test
// reads as a list of literal times.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

// A task is written as Markdown with frontmatter, not as an apiVersion/kind document. Frontmatter
// values stay plain even with ": " inside the title or a comma inside a tag, so "a,b" stays one
// tag in the flow list.
TEST(ApplyDocument, TaskIsMarkdownWithItsFrontmatterInOrder) {
  api::Task t;
  t.id = kID;
  t.title = "Ship: the release";
  t.status = "todo";
  t.tags = {"ops", "a,b"};
  t.kickoff = at("2025-02-28T08:00:00Z");
  // 23:30 at -05:00 is already the next day in UTC: the time keeps its
  // offset, and neither moves.
  t.deadline = at("2025-03-01T23:30:00-05:00");
  t.description = "Line one\n\nLine two";
  // Set only to show that the path is left out of the document.
  t.path = "/not/written";
  EXPECT_EQ(apply::applyDocument(t),
            "---\n"
            "id: 0a1b2c3d-1111-4222-8333-444455556666\n"
            "title: Ship: the release\n"
            "status: todo\n"
            "tags: [ops, a,b]\n"
            "kickoff: 2025-02-28T08:00:00Z\n"
            "deadline: 2025-03-01T23:30:00-05:00\n"
            "---\n"
            "Line one\n\nLine two\n");
}

// The body ends with exactly one line feed added only when it lacks one: "body" and "body\n" give
// the same document, "body\n\n" keeps both feeds, and an empty description writes no body line at
// all.
TEST(ApplyDocument, TaskBodyKeepsItsFinalLineFeeds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "---\nid: x\ntitle: T\n---\n"},
      {"body", "---\nid: x\ntitle: T\n---\nbody\n"},
      {"body\n", "---\nid: x\ntitle: T\n---\nbody\n"},
      {"body\n\n", "---\nid: x\ntitle: T\n---\nbody\n\n"},
  };
  for (const auto& [description, document] : cases) {
    api::Task t;
    t.id = "x";
    t.title = "T";
    t.description = description;
    EXPECT_EQ(apply::applyDocument(t), document) << description;
  }
}

// Each CR and each LF becomes a space, so "\r\n" leaves two spaces before "board". A crafted title
// or tag therefore stays on its own line and cannot start a new frontmatter key.
TEST(ApplyDocument, FrontmatterLineBreaksBecomeSpacesSoNoKeyCanBeAdded) {
  api::Task t;
  t.id = "x";
  t.title = "Looks harmless\nid: 99999999-0000-0000-0000-000000000000\r\nboard: other";
  t.tags = {"a\nstatus: done"};
  EXPECT_EQ(apply::applyDocument(t),
            "---\n"
            "id: x\n"
            "title: Looks harmless id: 99999999-0000-0000-0000-000000000000  board: other\n"
            "tags: [a status: done]\n"
            "---\n");
}

// The task id comes before the note's own id. An empty task_id is dropped, and empty content
// leaves the document ending at the closing "---".
TEST(ApplyDocument, NoteNamesItsTaskThenItself) {
  api::Note n;
  n.id = "n-1";
  n.task_id = kID;
  n.content = "Measured: 40 ms";
  EXPECT_EQ(apply::applyDocument(n), "---\ntask_id: 0a1b2c3d-1111-4222-8333-444455556666\nnote_id: n-1\n---\nMeasured: 40 ms\n");
  n.task_id.clear();
  n.content.clear();
  EXPECT_EQ(apply::applyDocument(n), "---\nnote_id: n-1\n---\n");
}

// The task id is passed in separately rather than read from the comment. The line break in
// quoted_text becomes a space, as in task frontmatter.
TEST(ApplyDocument, CommentIsNamedByCommentIDWithItsAnchor) {
  api::Comment c;
  c.id = "c-1";
  c.parent_id = "c-0";
  c.anchor_target = "description";
  c.anchor_target_id = "a-1";
  c.quoted_text = "ship by\nFriday";
  c.content = "Still realistic?";
  c.status = "open";
  EXPECT_EQ(apply::commentApplyDocument(c, kID),
            "---\n"
            "comment_id: c-1\n"
            "task_id: 0a1b2c3d-1111-4222-8333-444455556666\n"
            "parent_id: c-0\n"
            "anchor_target: description\n"
            "anchor_target_id: a-1\n"
            "quoted_text: ship by Friday\n"
            "---\n"
            "Still realistic?\n");
  // A top-level comment with no parent or anchor writes only its own id and the task id.
  api::Comment top;
  top.id = "c-2";
  top.content = "Top";
  EXPECT_EQ(apply::commentApplyDocument(top, kID),
            "---\ncomment_id: c-2\ntask_id: 0a1b2c3d-1111-4222-8333-444455556666\n---\nTop\n");
}

// Columns are written in the order the board shows them (`order`, ties in
// the list's order); an action's source is written when it has one.
TEST(ApplyDocument, Board) {
  // The name's inner quotes come back escaped inside a double-quoted value. Default tags are
  // always quoted, which "2024" needs anyway.
  api::Board b;
  b.id = kID;
  b.name = "Sprint \"7\"";
  b.board_type = "shared";
  b.default_tags = {"team", "2024"};
  // Order 3 against the bare column's 0, so the column listed first is written second.
  api::BoardColumn todo{.id = "col", .name = "To do", .order = 3, .query = "status:todo", .actions = {}};
  todo.actions.push_back({.field = "status", .value = "done", .operation = "set", .trigger = "on_enter", .source = "x"});
  // Empty field and value are written as "" so the action keeps its shape. The empty source is
  // dropped, while a non-empty one is quoted like value.
  todo.actions.push_back({.field = "", .value = "", .operation = "add", .trigger = "on_leave", .source = ""});
  // A column with nothing set still writes its name as "". Its empty id, query and actions are
  // left out.
  api::BoardColumn bare{.id = "", .name = "", .order = 0, .query = "", .actions = {}};
  b.columns = {todo, bare};
  EXPECT_EQ(apply::applyDocument(b),
            "apiVersion: qv/v1\n"
            "kind: Board\n"
            "metadata:\n"
            "  id: 0a1b2c3d-1111-4222-8333-444455556666\n"
            "spec:\n"
            "  name: \"Sprint \\\"7\\\"\"\n"
            "  board_type: shared\n"
            "  default_tags: [\"team\", \"2024\"]\n"
            "  columns:\n"
            "    - name: \"\"\n"
            "    - name: \"To do\"\n"
            "      query: \"status:todo\"\n"
            "      actions:\n"
            "        - trigger: on_enter\n"
            "          operation: set\n"
            "          field: status\n"
            "          value: \"done\"\n"
            "          source: \"x\"\n"
            "        - trigger: on_leave\n"
            "          operation: add\n"
            "          field: \"\"\n"
            "          value: \"\"\n");
}

// With no id and no fields, metadata and spec stay as bare keys, so the document is still a Board
// envelope.
TEST(ApplyDocument, BoardWithoutIDOrColumnsKeepsTheEnvelope) {
  api::Board b;
  EXPECT_EQ(apply::applyDocument(b), "apiVersion: qv/v1\nkind: Board\nmetadata:\nspec:\n");
}

// Money is written with two decimals: 12.5 as 12.50, 300 as 300.00, -3 as -3.00. starts_at is the
// date in the time's own offset, so a midnight at +01:00 keeps its calendar day instead of moving
// to the day before in UTC.
TEST(ApplyDocument, BudgetWritesEveryPlan) {
  api::Budget b;
  b.id = "b-1";
  b.name = "Food";
  b.initialAmount = {12.5, "EUR"};
  b.startsAt = at("2025-01-01T00:00:00+01:00");
  b.plans.push_back({.amount = {300, "EUR"}, .frequency = "monthly", .effectiveFrom = at("2025-01-01T00:00:00Z"),
                     .effectiveTo = at("2025-06-30T00:00:00Z"), .reason = "start"});
  // A default time is still written, as the quoted date of year one. Empty effective_to and reason
  // are dropped, but the empty currency and frequency are written as "".
  b.plans.push_back({.amount = {-3, ""}, .frequency = "", .effectiveFrom = {}, .effectiveTo = {}, .reason = ""});
  EXPECT_EQ(apply::applyDocument(b),
            "apiVersion: qv/v1\n"
            "kind: Budget\n"
            "metadata:\n"
            "  id: b-1\n"
            "spec:\n"
            "  name: \"Food\"\n"
            "  amount:\n"
            "    amount: 12.50\n"
            "    currency: EUR\n"
            "  starts_at: 2025-01-01\n"
            "  plans:\n"
            "    - amount:\n"
            "        amount: 300.00\n"
            "        currency: EUR\n"
            "      frequency: monthly\n"
            "      effective_from: \"2025-01-01\"\n"
            "      effective_to: \"2025-06-30\"\n"
            "      reason: \"start\"\n"
            "    - amount:\n"
            "        amount: -3.00\n"
            "        currency: \"\"\n"
            "      frequency: \"\"\n"
            "      effective_from: \"0001-01-01\"\n");
  // Even an unset budget writes its amount and start date. The empty name is the only field left
  // out.
  api::Budget unset;
  EXPECT_EQ(apply::applyDocument(unset),
            "apiVersion: qv/v1\nkind: Budget\nmetadata:\nspec:\n  amount:\n    amount: 0.00\n    currency: \"\"\n"
            "  starts_at: 0001-01-01\n");
}

// Tags go under metadata, not spec. After the reset, a false off_budget and empty notes are both
// left out, while the balance is always written.
TEST(ApplyDocument, AccountCarriesItsTagsInMetadata) {
  api::Account a;
  a.id = "a-1";
  a.name = "Checking";
  a.balance = {1200, "USD"};
  a.off_budget = true;
  a.notes = "Main account";
  a.tags = {"bank", "yes"};
  EXPECT_EQ(apply::applyDocument(a),
            "apiVersion: qv/v1\n"
            "kind: Account\n"
            "metadata:\n"
            "  id: a-1\n"
            "  tags: [\"bank\", \"yes\"]\n"
            "spec:\n"
            "  name: \"Checking\"\n"
            "  balance:\n"
            "    amount: 1200.00\n"
            "    currency: USD\n"
            "  off_budget: true\n"
            "  notes: \"Main account\"\n");
  a.off_budget = false;
  a.tags.clear();
  a.notes.clear();
  EXPECT_EQ(apply::applyDocument(a),
            "apiVersion: qv/v1\nkind: Account\nmetadata:\n  id: a-1\nspec:\n  name: \"Checking\"\n  balance:\n"
            "    amount: 1200.00\n    currency: USD\n");
}

// Amounts keep at least two decimals and more when the value has them: 12.345 stays 12.345, while
// 2000 becomes 2000.00. The occurrence time keeps its full timestamp and -02:00 offset.
TEST(ApplyDocument, ExpenseAndIncomeBuildMoneyFromTheirFlatFields) {
  api::Expense e;
  e.id = "e-1";
  e.amount = 12.345;
  e.currency = "USD";
  e.title = "Lunch";
  e.description = "With the team";
  e.budgetId = "b-1";
  // payByAccount is written under the key account_id, the same key Income uses for accountId.
  e.payByAccount = "a-1";
  e.occurredAt = at("2025-06-01T23:00:00-02:00");
  EXPECT_EQ(apply::applyDocument(e),
            "apiVersion: qv/v1\n"
            "kind: Expense\n"
            "metadata:\n"
            "  id: e-1\n"
            "spec:\n"
            "  amount:\n"
            "    amount: 12.345\n"
            "    currency: USD\n"
            "  title: \"Lunch\"\n"
            "  description: \"With the team\"\n"
            "  budget_id: b-1\n"
            "  account_id: a-1\n"
            "  occurred_at: 2025-06-01T23:00:00-02:00\n");

  api::Income i;
  i.id = "i-1";
  i.amount = 2000;
  i.currency = "EUR";
  i.title = "Salary";
  i.source = "Employer";
  i.accountId = "a-1";
  i.tags = {"work"};
  EXPECT_EQ(apply::applyDocument(i),
            "apiVersion: qv/v1\n"
            "kind: Income\n"
            "metadata:\n"
            "  id: i-1\n"
            "  tags: [\"work\"]\n"
            "spec:\n"
            "  amount:\n"
            "    amount: 2000.00\n"
            "    currency: EUR\n"
            "  title: \"Salary\"\n"
            "  source: \"Employer\"\n"
            "  account_id: a-1\n");
}

TEST(ApplyDocument, Project) {
  api::Project p;
  p.id = "p-1";
  p.name = "qv";
  p.description = "The client";
  p.cwd = "/home/me/src/qv";
  p.git_remote_url = "git@example.com:me/qv.git";
  // Set only to show that the owner id is not written.
  p.owner_id = "not written";
  EXPECT_EQ(apply::applyDocument(p),
            "apiVersion: qv/v1\n"
            "kind: Project\n"
            "metadata:\n"
            "  id: p-1\n"
            "spec:\n"
            "  name: \"qv\"\n"
            "  description: \"The client\"\n"
            "  cwd: /home/me/src/qv\n"
            "  git_remote_url: git@example.com:me/qv.git\n");
}

// The prompt is written last as a "|" block. Its single final line feed leaves a bare empty line
// that the block reads back as that feed.
TEST(ApplyDocument, AgentEndsWithItsPromptBlock) {
  api::Agent a;
  a.id = "ag-1";
  a.name = "reviewer";
  a.display_name = "Code Reviewer";
  a.triggers = {"on_assign"};
  a.session_close = "auto";
  a.daemon_mode = "any";
  a.default_daemon_id = "d-1";
  a.skills = {"review", "git"};
  a.default_tags = {"ai"};
  a.default_board_id = "bd-1";
  a.default_project_id = "p-1";
  a.agent_cli_id = "cli-1";
  a.prompt = "Review the diff.\n\nBe brief.\n";
  // Set only to show that the user id is not written.
  a.user_id = "not written";
  EXPECT_EQ(apply::applyDocument(a),
            "apiVersion: qv/v1\n"
            "kind: Agent\n"
            "metadata:\n"
            "  id: ag-1\n"
            "spec:\n"
            "  name: reviewer\n"
            "  display_name: \"Code Reviewer\"\n"
            "  triggers: [\"on_assign\"]\n"
            "  session_close: auto\n"
            "  daemon_mode: any\n"
            "  default_daemon_id: d-1\n"
            "  skills: [\"review\", \"git\"]\n"
            "  default_tags: [\"ai\"]\n"
            "  default_board_id: bd-1\n"
            "  default_project_id: p-1\n"
            "  agent_cli_id: cli-1\n"
            "  prompt: |\n"
            "    Review the diff.\n"
            "\n"
            "    Be brief.\n"
            "\n");
  // With only a name set, every other spec key is left out, and the name stays plain like the full
  // agent's.
  api::Agent bare;
  bare.name = "x";
  EXPECT_EQ(apply::applyDocument(bare), "apiVersion: qv/v1\nkind: Agent\nmetadata:\nspec:\n  name: x\n");
}

TEST(ApplyDocument, AgentCLISkillAndPrompt) {
  api::AgentCLI c;
  c.id = "cli-1";
  c.name = "claude";
  c.label = "Claude Code";
  c.command = "claude --print";
  EXPECT_EQ(apply::applyDocument(c),
            "apiVersion: qv/v1\nkind: AgentCLI\nmetadata:\n  id: cli-1\nspec:\n  name: claude\n"
            "  label: \"Claude Code\"\n  command: \"claude --print\"\n");

  api::Skill s;
  s.id = "s-1";
  s.name = "review";
  s.description = "Reviews code";
  s.tags = {"code"};
  // A tab inside a line does not stop the literal block; only a tab at a line's start changes the
  // header, as LiteralBlocks shows.
  s.content = "# Review\n\tTabbed line\n";
  EXPECT_EQ(apply::applyDocument(s),
            "apiVersion: qv/v1\nkind: Skill\nmetadata:\n  id: s-1\nspec:\n  name: review\n"
            "  description: \"Reviews code\"\n  tags: [\"code\"]\n  content: |\n    # Review\n    \tTabbed line\n\n");

  api::Prompt p;
  p.id = "pr-1";
  p.label = "Standup";
  p.tags = {"daily"};
  // An empty template is left out entirely. Once set without a final line feed, it is written as a
  // "|-" block.
  EXPECT_EQ(apply::applyDocument(p),
            "apiVersion: qv/v1\nkind: Prompt\nmetadata:\n  id: pr-1\nspec:\n  label: \"Standup\"\n"
            "  tags: [\"daily\"]\n");
  p.template_ = "Summarise {{tasks}}";
  EXPECT_EQ(apply::applyDocument(p),
            "apiVersion: qv/v1\nkind: Prompt\nmetadata:\n  id: pr-1\nspec:\n  label: \"Standup\"\n"
            "  tags: [\"daily\"]\n  template: |-\n    Summarise {{tasks}}\n");
}

// Fills every payload field of every type, so each case shows which fields its own type writes.
// nextRunAt and runCount are never written.
api::ScheduledJob job(std::string type) {
  api::ScheduledJob j;
  j.id = "j-1";
  j.name = "Nightly";
  j.jobType = std::move(type);
  j.cronExpression = "0 2 * * *";
  j.timezone = "Europe/Berlin";
  j.payload = {.title = "Backup check",
               .description = "First\nSecond",
               .tags = {"ops"},
               .deadline = "+1d",
               .query = "status:todo",
               .prompt = "Summarise",
               .titleTemplate = "Summary {{date}}",
               .retentionDays = 7,
               .dataPath = "/var/lib/qv"};
  j.nextRunAt = "not written";
  j.runCount = 4;
  return j;
}

// The lines every scheduled-job document starts with; each case adds only what follows the name.
constexpr const char* kJobHead =
    "apiVersion: qv/v1\n"
    "kind: ScheduledJob\n"
    "metadata:\n"
    "  id: j-1\n"
    "spec:\n"
    "  name: \"Nightly\"\n";

// Each type writes only its own keys: task_creation writes title, description, tags and deadline;
// ai_task_summary writes query, prompt, title_template, tags and deadline; database_backup writes
// retention_days and data_path. enabled false and max_runtime_seconds 0 are written even at their
// defaults.
TEST(ApplyDocument, ScheduledJobWritesThePayloadOfItsTypeOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"task_creation",
       "  job_type: task_creation\n  cron_expression: 0 2 * * *\n  timezone: Europe/Berlin\n  enabled: false\n"
       "  max_runtime_seconds: 0\n  payload:\n"
       "    title: \"Backup check\"\n    description: |-\n      First\n      Second\n    tags: [\"ops\"]\n"
       "    deadline: +1d\n"},
      {"ai_task_summary",
       "  job_type: ai_task_summary\n  cron_expression: 0 2 * * *\n  timezone: Europe/Berlin\n  enabled: false\n"
       "  max_runtime_seconds: 0\n  payload:\n"
       "    query: \"status:todo\"\n    prompt: |-\n      Summarise\n    title_template: \"Summary {{date}}\"\n"
       "    tags: [\"ops\"]\n    deadline: +1d\n"},
      {"database_backup",
       "  job_type: database_backup\n  cron_expression: 0 2 * * *\n  timezone: Europe/Berlin\n  enabled: false\n"
       "  max_runtime_seconds: 0\n  payload:\n    retention_days: 7\n    data_path: /var/lib/qv\n"},
      // No payload key where qv cannot read the type's payload: applied
      // back, the document then leaves the job's payload as it is.
      {"webhook",
       "  job_type: webhook\n  cron_expression: 0 2 * * *\n  timezone: Europe/Berlin\n  enabled: false\n"
       "  max_runtime_seconds: 0\n"
       "  # payload: not shown, as qv does not read the payload of a \"webhook\" job;\n"
       "  # applied as an update, this document leaves the job's payload as it is\n"},
      {"Task_Creation\nx",
       "  job_type: \"Task_Creation\\nx\"\n  cron_expression: 0 2 * * *\n  timezone: Europe/Berlin\n"
       "  enabled: false\n  max_runtime_seconds: 0\n"
       "  # payload: not shown, as qv does not read the payload of a \"Task_Creation\\nx\" job;\n"
       "  # applied as an update, this document leaves the job's payload as it is\n"},
  };
  for (const auto& [type, spec] : cases) EXPECT_EQ(apply::applyDocument(job(type)), kJobHead + spec) << type;

  // A zero retention and an empty data path leave "payload:" with nothing under it. The
  // description is written only once it is set.
  api::ScheduledJob backup = job("database_backup");
  backup.enabled = true;
  backup.maxRuntimeSeconds = 3600;
  backup.description = "Keeps a week";
  backup.payload.retentionDays = 0;
  backup.payload.dataPath.clear();
  // A leading "*" is an indicator, so this cron expression is quoted while the default one stays
  // plain.
  backup.cronExpression = "*/5 * * * *";
  EXPECT_EQ(apply::applyDocument(backup),
            std::string(kJobHead) +
                "  description: \"Keeps a week\"\n  job_type: database_backup\n  cron_expression: \"*/5 * * * *\"\n"
                "  timezone: Europe/Berlin\n  enabled: true\n  max_runtime_seconds: 3600\n  payload:\n");
}

// Every case goes through a project's name, which is always double-quoted, so only the escaping
// inside the quotes changes between cases.
TEST(ApplyDocument, QuotedValuesEscapeWhatYAMLCannotCarryPlain) {
  const std::pair<std::string, std::string> cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"one\ntwo\tthree\r", "\"one\\ntwo\\tthree\\r\""},
      {std::string("bell\a nul\0", 10), "\"bell\\a nul\\x00\""},
      {"esc\x1b[31m del\x7f", "\"esc\\x1b[31m del\\x7f\""},
      // A YAML file holds only UTF-8: such a byte is written as what it
      // reads back as.
      {"bad \xff\xc3", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"caf\xc3\xa9 \xc3\x9c", "\"caf\xc3\xa9 \xc3\x9c\""},
      {"party \xf0\x9f\x8e\x89", "\"party \xf0\x9f\x8e\x89\""},
      {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},
  };
  for (const auto& [value, quoted] : cases) {
    api::Project p;
    p.name = value;
    EXPECT_EQ(apply::applyDocument(p), "apiVersion: qv/v1\nkind: Project\nmetadata:\nspec:\n  name: " + quoted + "\n")
        << value;
  }
}

// yamlLine writes one "key: value" line at the given indent and quotes the value only when plain
// text would not read back as the same string.
TEST(ApplyDocument, PlainValuesAreQuotedWhenTheyWouldNotReadBackAsTheSameText) {
  const std::pair<std::string, std::string> cases[] = {
      // Ordinary values keep their bytes.
      {"/home/me/src", "/home/me/src"},
      {"git@example.com:me/qv.git", "git@example.com:me/qv.git"},
      {"0 9 * * 1-5", "0 9 * * 1-5"},
      {"it's issue#1", "it's issue#1"},
      {"v1.2", "v1.2"},
      // Leading indicators.
      {"*/5 * * * *", "\"*/5 * * * *\""},
      {"- item", "\"- item\""},
      {"[a]", "\"[a]\""},
      {"{a: 1}", "\"{a: 1}\""},
      {"#tag", "\"#tag\""},
      {"&anchor", "\"&anchor\""},
      {"!tag", "\"!tag\""},
      {"|", "\"|\""},
      {">", "\">\""},
      {"'q'", "\"'q'\""},
      {"%x", "\"%x\""},
      {"@x", "\"@x\""},
      {"`x`", "\"`x`\""},
      {"?x", "\"?x\""},
      {":x", "\":x\""},
      {",x", "\",x\""},
      // Inner sequences a reader takes as structure, and edge spaces.
      {"C: drive", "\"C: drive\""},
      {"a #comment", "\"a #comment\""},
      {"ends:", "\"ends:\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      // Line breaks and control characters, which could add keys or documents.
      {"x\n---\nkind: Board", "\"x\\n---\\nkind: Board\""},
      {"tab\there", "\"tab\\there\""},
      // Words that read as something other than text.
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"yes", "\"yes\""},
      {"off", "\"off\""},
      {"42", "\"42\""},
      {"-7", "\"-7\""},
      {"3.5", "\"3.5\""},
      {"1e3", "\"1e3\""},
      {"0x1F", "\"0x1F\""},
      {".inf", "\".inf\""},
      {".nan", "\".nan\""},
      {"1_000", "\"1_000\""},
      // Dates and the merge and value keys, to YAML 1.1 readers.
      {"2025-06-01", "\"2025-06-01\""},
      {"<<", "\"<<\""},
      {"=", "\"=\""},
  };
  // Every case uses the same indent and key, so a failure comes only from the choice of quoting.
  for (const auto& [value, written] : cases) {
    EXPECT_EQ(apply::yamlLine("  ", "cwd", value), "  cwd: " + written + "\n") << value;
  }
}

// yamlMultiline chooses a "|" block and its header from the text's own shape, and falls back to
// one quoted line when a block would not read back byte for byte.
TEST(ApplyDocument, LiteralBlocks) {
  const std::pair<std::string, std::string> cases[] = {
      // First line, an empty line, a last line: every line feed cuts a
      // line, so the final one leaves a last, empty line, written bare,
      // which "|" reads back as the one final line feed.
      {"first\n\nlast\n", "  k: |\n    first\n\n    last\n\n"},
      {"one line\n", "  k: |\n    one line\n\n"},
      // A chomping indicator only where those bytes would not read back.
      {"no final feed", "  k: |-\n    no final feed\n"},
      {"two final feeds\n\n", "  k: |+\n    two final feeds\n\n"},
      {"  indented\nnext", "  k: |2-\n      indented\n    next\n"},
      {"\n\n   spaced", "  k: |2-\n\n\n       spaced\n"},
      {"\ttabbed\n", "  k: |2\n    \ttabbed\n\n"},
      {"plain\n  indented later", "  k: |-\n    plain\n      indented later\n"},
      // What a block cannot carry is written quoted instead: a reader turns
      // CR LF into LF, and a line of blanks alone into an empty line.
      {"crlf\r\nline", "  k: \"crlf\\r\\nline\"\n"},
      {"lone\rreturn", "  k: \"lone\\rreturn\"\n"},
      {"blank\n  \nline", "  k: \"blank\\n  \\nline\"\n"},
      {"esc\x1b[2J", "  k: \"esc\\x1b[2J\"\n"},
      {"bad\xff", "  k: \"bad\xEF\xBF\xBD\"\n"},
      {"", ""},
  };
  // Empty text writes nothing at all, not even the key, which is why an unset template or prompt
  // leaves no line.
  for (const auto& [text, written] : cases) EXPECT_EQ(apply::yamlMultiline("  ", "k", text), written) << text;
}

// Each frontmatter document opens with its own "---". After task a's body, that opening line gives
// the "---\n---" pair, with no separator added between documents.
TEST(ApplyWriter, SeparatesDocumentsOfAList) {
  api::Task a;
  a.id = "a";
  a.title = "A";
  a.description = "one";
  api::Task b;
  b.id = "b";
  b.title = "B";
  std::ostringstream out;
  apply::printApplyList(std::vector<api::Task>{a, b}, out, false);
  EXPECT_EQ(out.str(), "---\nid: a\ntitle: A\n---\none\n---\n---\nid: b\ntitle: B\n---\n");

  api::Project p;
  p.id = "p";
  std::ostringstream yaml;
  // Kind-based documents get a "---" only between them, never before the first, so a single one
  // needs no separator.
  apply::printApplyList(std::vector<api::Project>{p, p}, yaml, false);
  EXPECT_EQ(yaml.str(),
            "apiVersion: qv/v1\nkind: Project\nmetadata:\n  id: p\nspec:\n"
            "---\napiVersion: qv/v1\nkind: Project\nmetadata:\n  id: p\nspec:\n");

  std::ostringstream none;
  // An empty list writes nothing, not even a separator.
  apply::printApplyList(std::vector<api::Project>{}, none, false);
  EXPECT_EQ(none.str(), "");
}

// The last argument says whether the stream is a terminal. Only then is the escape byte replaced,
// by the same three bytes an invalid byte becomes in quoted values; a file keeps the raw byte.
TEST(ApplyWriter, ReplacesControlCharactersOnlyOnATerminal) {
  api::Note n;
  n.id = "n";
  n.content = "red \x1b[31m text";
  std::ostringstream file;
  apply::printNoteApply(n, file, false);
  EXPECT_EQ(file.str(), "---\nnote_id: n\n---\nred \x1b[31m text\n");
  std::ostringstream terminal;
  apply::printNoteApply(n, terminal, true);
  EXPECT_EQ(terminal.str(), "---\nnote_id: n\n---\nred \xef\xbf\xbd[31m text\n");
}

}  // namespace
