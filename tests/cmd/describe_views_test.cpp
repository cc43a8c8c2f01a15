// The detail views of describe, byte for byte: times in the offset the
// service sent, and every conditional line both left out and shown.
#include "cmd/describe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "api/json_value.h"

namespace describe_views_test {

// Unwraps without checking, so each literal must parse; the views print these times in the offset
// they carry.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

// Runs one print function on a fresh stream with the terminal flag off, so the raw text comes out
// without the replacement that DetailViews checks.
template <typename Record, typename Print>
std::string view(const Record& record, Print print) {
  std::ostringstream out;
  print(record, out, false);
  return out.str();
}

TEST(BoardDetail, ShowsGroupWhenCarriedColumnsQueriesAndActions) {
  api::Board b;
  b.id = "b1";
  b.name = "Sprint";
  b.board_type = "private";
  // An empty board still prints the column count and the Columns heading; Group ID, Project ID and
  // Tags appear only once set.
  EXPECT_EQ(view(b, cmd::printBoardDetail),
            "Name:       Sprint\nID:         b1\nType:       private\nColumns:    0\n\nColumns:\n");
  b.has_group_id = true;  // carried, but empty
  b.project_id = "p1";
  b.default_tags = {"x", "y"};
  api::BoardColumn todo{"c1", "Todo", 1, "status:todo", {{"status", "doing", "set", "enter", ""}}};
  // Done has no query and no actions, so only its numbered name line appears under it.
  api::BoardColumn done{"c2", "Done", 2, "", {}};
  b.columns = {todo, done};
  EXPECT_EQ(view(b, cmd::printBoardDetail),
            "Name:       Sprint\nID:         b1\nType:       private\nGroup ID:   \nProject ID: p1\nColumns:    2\n"
            "Tags:       x, y\n\nColumns:\n"
            "  1. Todo\n     Query: status:todo\n     Action [enter]: set status = doing\n"
            "  2. Done\n");
}

TEST(AccountDetail, AlwaysLinesAndTheOptionalOnes) {
  api::Account a;
  a.id = "a1";
  a.name = "Cash";
  // Balances print with two decimals, so -12.5 becomes -12.50.
  a.balance = {-12.5, "EUR"};
  // Printed as 2025-03-07 23:05 in its own +05:30 offset, not converted to UTC.
  a.created_at = at("2025-03-07T23:05:00+05:30");
  // Created and Updated always appear; the unset update time prints as the default instant
  // 0001-01-01 00:00.
  EXPECT_EQ(view(a, cmd::printAccountDetail),
            "ID:          a1\nName:        Cash\nBalance:     -12.50 EUR\nCreated:     2025-03-07 23:05\n"
            "Updated:     0001-01-01 00:00\n");
  // Off Budget, Tags and a Notes block after a blank line appear only once set, and the notes keep
  // their line feeds.
  a.off_budget = true;
  a.tags = {"home"};
  a.notes = "line one\nline two";
  EXPECT_EQ(view(a, cmd::printAccountDetail),
            "ID:          a1\nName:        Cash\nBalance:     -12.50 EUR\nOff Budget:  yes\nTags:        home\n"
            "Created:     2025-03-07 23:05\nUpdated:     0001-01-01 00:00\n\nNotes:\nline one\nline two\n");
}

TEST(BudgetDetail, PlansAndAdjustmentsWithReasonsAndOpenEnds) {
  api::Budget b;
  b.id = "b1";
  b.name = "Food";
  b.initialAmount = {300, "USD"};
  // Starts shows only the date in the offset it carries, 2025-03-01, although the same instant in
  // UTC falls on 28 February.
  b.startsAt = at("2025-03-01T00:30:00+09:00");
  b.created_at = at("2025-02-28T20:00:00-08:00");
  b.updated_at = at("2025-02-28T20:00:00-08:00");
  const std::string head =
      "ID:          b1\nName:        Food\nInitial:     300.00 USD\nStarts:      2025-03-01\n";
  const std::string times = "Created:     2025-02-28 20:00\nUpdated:     2025-02-28 20:00\n";
  EXPECT_EQ(view(b, cmd::printBudgetDetail), head + times);
  b.hidden = true;
  // The Group line prints because the flag says a group id was carried, even though the id is
  // empty.
  b.hasGroupId = true;
  b.groupPermission = "rw";
  // The second time is the end, and a default api::Time() end prints as ongoing; the last string
  // is a reason, shown in parentheses only when non-empty.
  b.plans = {{{250, "USD"}, "monthly", at("2025-03-01T00:00:00+09:00"), api::Time(), ""},
             {{10.5, "USD"}, "weekly", at("2025-01-01T00:00:00Z"), at("2025-02-01T00:00:00Z"), "trial"}};
  // The adjustment date is a text: the full RFC 3339 value shows as its date, while 2025-3, which
  // is no full time, is printed as sent.
  b.oneTimeAdjustments = {{"j1", {-20, "USD"}, "refund", "2025-03-15T10:00:00Z", {}},
                          {"j2", {5, "USD"}, "", "2025-3", {}}};
  EXPECT_EQ(view(b, cmd::printBudgetDetail),
            head + "Hidden:      yes\nGroup:       \nSharing:     rw\n" + times +
                "\nPlans:\n"
                "  250.00 USD monthly  2025-03-01 \u2192 ongoing\n"
                "  10.50 USD weekly  2025-01-01 \u2192 2025-02-01 (trial)\n"
                "\nAdjustments:\n"
                "  -20.00 USD  2025-03-15 (refund)\n"
                "  5.00 USD  2025-3\n");
}

TEST(ExpenseAndIncomeDetail, OccurredOnlyWhenCarriedAndTheirOwnLines) {
  api::Expense e;
  e.id = "e1";
  // 9.999 rounds to 10.00 at two decimals.
  e.amount = 9.999;
  e.currency = "USD";
  EXPECT_EQ(view(e, cmd::printExpenseDetail),
            "ID:          e1\nAmount:      10.00 USD\nCreated:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\n");
  e.title = "Lunch";
  e.budgetId = "b1";
  e.payByAccount = "a1";
  // Occurred appears only once set, shown in its -04:00 offset.
  e.occurredAt = at("2025-06-30T23:30:00-04:00");
  e.description = "with team";
  EXPECT_EQ(view(e, cmd::printExpenseDetail),
            "ID:          e1\nTitle:       Lunch\nAmount:      10.00 USD\nBudget:      b1\nAccount:     a1\n"
            "Occurred:    2025-06-30 23:30\nCreated:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\n"
            "\nDescription:\nwith team\n");
  api::Income i;
  i.id = "i1";
  i.title = "Salary";
  i.amount = 2500;
  i.currency = "USD";
  i.source = "Employer";
  i.accountId = "a1";
  // Tags are set, but the income view prints no Tags line.
  i.tags = {"not shown"};
  i.created_at = at("2025-05-31T22:00:00-02:00");
  EXPECT_EQ(view(i, cmd::printIncomeDetail),
            "ID:          i1\nTitle:       Salary\nAmount:      2500.00 USD\nSource:      Employer\nAccount:     a1\n"
            "Created:     2025-05-31 22:00\nUpdated:     0001-01-01 00:00\n");
}

TEST(ResourceDetail, SizesLinksSortedMetadataAndTheDownloadURL) {
  api::ResourceWithURLResponse r;
  r.id = "r1";
  r.originalName = "report.pdf";
  r.mimeType = "application/pdf";
  r.processingStatus = "ready";
  r.uploadedAt = at("2025-01-02T03:04:05-08:00");
  // A zero size reads 0 B, followed by the exact byte count in parentheses.
  const std::string head = "ID:          r1\nName:        report.pdf\nSize:        0 B (0 bytes)\n"
                           "Type:        application/pdf\nStatus:      ready\nUploaded:    2025-01-02 03:04\n"
                           "Created:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\n";
  EXPECT_EQ(view(r, cmd::printResourceDetail), head);
  // 1536 bytes over 1024 gives 1.5 KB, with one decimal.
  r.fileSize = 1536;
  r.path = "/docs";
  r.tags = {"a", "b"};
  r.entityLinks = {{"todolist", "t1"}, {"expense", "e1"}};
  // Metadata members are listed sorted by key whatever their order in the JSON, so author, draft,
  // pages.
  r.metadata = api::JsonValue::parse(R"({"pages":12,"draft":false,"author":"ann"})").value();
  r.presignedUrl = "https://files.example/r1?sig=x";
  EXPECT_EQ(view(r, cmd::printResourceDetail),
            "ID:          r1\nName:        report.pdf\nSize:        1.5 KB (1536 bytes)\n"
            "Type:        application/pdf\nPath:        /docs\nStatus:      ready\nUploaded:    2025-01-02 03:04\n"
            "Created:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\nTags:        a, b\n"
            "\nEntity Links:\n  - todolist/t1\n  - expense/e1\n"
            "\nMetadata:\n  author: ann\n  draft: false\n  pages: 12\n"
            "\nDownload URL:\n  https://files.example/r1?sig=x\n");
}

TEST(AgentDetail, AlwaysLinesAndTheOptionalDefaults) {
  api::Agent a;
  a.name = "qv";
  a.id = "a1";
  // The always-present lines print even when empty, leaving the label's padding as trailing
  // spaces.
  const std::string bare =
      "Name:          qv\nDisplay Name:  \nID:            a1\nUser ID:       \nOwner ID:      \nBuilt-in:      false\n"
      "Session Close: \nDaemon Mode:   \n";
  EXPECT_EQ(view(a, cmd::printAgentDetail), bare);
  // Each of these lines appears only once set. Triggers and Skills follow Built-in, the defaults
  // follow Daemon Mode, and the prompt comes last after a blank line.
  a.is_builtin = true;
  a.triggers = {"mention", "assign"};
  a.skills = {"qv-cli"};
  a.default_daemon_id = "d1";
  a.default_tags = {"ai"};
  a.default_board_id = "b1";
  a.default_project_id = "p1";
  a.agent_cli_id = "c1";
  a.prompt = "Be brief.";
  EXPECT_EQ(view(a, cmd::printAgentDetail),
            "Name:          qv\nDisplay Name:  \nID:            a1\nUser ID:       \nOwner ID:      \nBuilt-in:      true\n"
            "Triggers:      mention, assign\nSkills:        qv-cli\nSession Close: \nDaemon Mode:   \n"
            "Default Daemon: d1\nDefault Tags:  ai\nDefault Board: b1\nDefault Project: p1\nAgent CLI:     c1\n"
            "\nPrompt:\nBe brief.\n");
}

TEST(AgentLayerDetail, AgentCLIPromptAndProjectViews) {
  api::AgentCLI c;
  c.name = "claude";
  c.builtin = true;
  c.created_at = "2025-01-01T10:00:00+01:00";  // a text, shown as sent
  EXPECT_EQ(view(c, cmd::printAgentCLIDetail),
            "Name:      claude\nID:        \nLabel:     \nCommand:   \nBuiltin:   true\nOwner ID:  \nGroup ID:  \n"
            "Created:   2025-01-01T10:00:00+01:00\nUpdated:   \n");
  api::Prompt p;
  p.label = "Review";
  // The Template block prints even when empty, ending in a blank line.
  EXPECT_EQ(view(p, cmd::printPromptDetail),
            "Label:       Review\nID:          \nOwner ID:    \nGroup ID:    \nCreated:     \nUpdated:     \n"
            "\nTemplate:\n\n");
  p.tags = {"a"};
  p.template_ = "Review {{taskId}}";
  // Once set, Tags sits between ID and Owner ID.
  EXPECT_NE(view(p, cmd::printPromptDetail).find("ID:          \nTags:        a\nOwner ID:"), std::string::npos);
  api::Project pr;
  pr.id = "p1";
  pr.name = "qv";
  // Owner ID, Created and Updated always print; Description, Cwd, Git Remote and Group ID stay out
  // until set.
  EXPECT_EQ(view(pr, cmd::printProjectDetail),
            "ID:          p1\nName:        qv\nOwner ID:    \nCreated:     \nUpdated:     \n");
  pr.description = "the client";
  pr.cwd = "/src/qv";
  pr.git_remote_url = "git@x:qv.git";
  pr.group_id = "g1";
  EXPECT_EQ(view(pr, cmd::printProjectDetail),
            "ID:          p1\nName:        qv\nDescription: the client\nCwd:         /src/qv\nGit Remote:  git@x:qv.git\n"
            "Owner ID:    \nGroup ID:    g1\nCreated:     \nUpdated:     \n");
}

TEST(ScheduledJobDetail, PayloadLinesByJobType) {
  api::ScheduledJob j;
  j.id = "j1";
  j.name = "Backup";
  j.jobType = "database_backup";
  j.enabled = true;
  // Max Runtime shows the seconds with an s suffix.
  j.maxRuntimeSeconds = 300;
  const std::string head =
      "ID:            j1\nName:          Backup\nJob Type:      database_backup\nCron:          \nSchedule:      \n"
      "Timezone:      \nEnabled:       true\nNext Run:      \nRun Count:     0\nMax Runtime:   300s\n";
  // The Payload heading prints even when the job type adds no lines for an empty payload.
  EXPECT_EQ(view(j, cmd::printScheduledJobDetail), head + "\nPayload:\n");
  // Last Run appears once hasLastRunStatus is set, here with an empty value, followed by Last
  // Error with its text.
  j.hasLastRunStatus = true;
  j.lastRunError = "disk full";
  // For database_backup the payload shows the retention in days and the data path.
  j.payload.retentionDays = 7;
  j.payload.dataPath = "/var/qv";
  EXPECT_EQ(view(j, cmd::printScheduledJobDetail),
            head + "Last Run:      \nLast Error:    disk full\n\nPayload:\n  Retention:   7 days\n  Data Path:   /var/qv\n");

  api::JobPayload p;
  p.title = "Standup";
  // 61 characters exceed the description limit, so 57 are kept and three dots added, 60 in all.
  p.description = std::string(61, 'd');
  p.tags = {"daily"};
  p.deadline = "+1d";
  p.query = "status:todo";
  p.prompt = "Summarise";
  p.titleTemplate = "Summary {{date}}";
  auto payload = [&](const char* type) {
    std::ostringstream out;
    cmd::printPayload(type, p, out, false);
    return out.str();
  };
  EXPECT_EQ(payload("task_creation"), "  Title:       Standup\n  Description: " + std::string(57, 'd') +
                                          "...\n  Tags:        daily\n  Deadline:    +1d\n");
  EXPECT_EQ(payload("ai_task_summary"),
            "  Query:       status:todo\n  Prompt:      Summarise\n  Title Tmpl:  Summary {{date}}\n"
            "  Tags:        daily\n  Deadline:    +1d\n");
  // An unknown job type prints no payload lines at all.
  EXPECT_EQ(payload("something_new"), "");
}

TEST(DaemonDetail, GroupLinesTogetherOrNotAtAll) {
  api::DaemonInfo d;
  d.id = "d1";
  d.alias = "mini";
  // The heartbeat is a text and is printed as sent, offset included.
  d.last_heartbeat = "2025-06-01T09:30:00+02:00";
  const std::string bare =
      "ID:              d1\nAlias:           mini\nMachine Name:    \nClient Type:     \nPlatform:        \n"
      "Status:          \nOwner ID:        \nLast Heartbeat:  2025-06-01T09:30:00+02:00\nCreated:         \n"
      "Updated:         \n";
  EXPECT_EQ(view(d, cmd::printDaemonDetail), bare);
  d.group_permission = "rw";  // no group: neither line
  EXPECT_EQ(view(d, cmd::printDaemonDetail), bare);
  // With a group id, both group lines print; Machine ID and Capabilities also appear only once
  // set.
  d.group_id = "g1";
  d.machine_id = "m1";
  d.capabilities = {"claude", "codex"};
  EXPECT_EQ(view(d, cmd::printDaemonDetail),
            "ID:              d1\nAlias:           mini\nMachine Name:    \nMachine ID:      m1\nClient Type:     \n"
            "Platform:        \nStatus:          \nOwner ID:        \nGroup ID:        g1\nGroup Permission: rw\n"
            "Capabilities:    claude, codex\nLast Heartbeat:  2025-06-01T09:30:00+02:00\nCreated:         \n"
            "Updated:         \n");
}

TEST(NoteDetail, EveryLineAlwaysAndTheContent) {
  api::Note n;
  n.id = "n1";
  n.task_id = "t1";
  n.created_at = at("2025-03-07T14:05:00+09:00");
  n.content = "body";
  // Every label prints even when empty, and the content follows after a blank line.
  EXPECT_EQ(view(n, cmd::printNoteDetail),
            "ID:        n1\nTask ID:   t1\nCreated:   2025-03-07 14:05\nUpdated:   0001-01-01 00:00\n"
            "Created By: \nUpdated By: \n\nbody\n");
}

TEST(DetailViews, ServiceTextIsMadeSafeOnATerminal) {
  api::Account a;
  a.name = "E\x1b[31mvil";
  a.notes = "\x9b" "2J";
  std::ostringstream out;
  // With the terminal flag on, the control byte in the name and the lone 0x9B byte that starts the
  // notes are each replaced by the three bytes EF BF BD, while the surrounding text stays as it
  // was.
  cmd::printAccountDetail(a, out, true);
  EXPECT_NE(out.str().find("Name:        E\xEF\xBF\xBD[31mvil\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\nNotes:\n\xEF\xBF\xBD" "2J\n"), std::string::npos) << out.str();
}

}  // namespace
