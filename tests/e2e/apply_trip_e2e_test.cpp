// What get and describe print with -o, saved or piped and applied back as a
// user does: a scheduled job keeps the payload qv cannot show, an empty
// export applies nothing, and an -o value a command does not know prints
// nothing that apply could take for a document.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/service_run.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace apply_trip_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Sent;
using e2e::v1;
using testing_support::Reply;

constexpr const char* kRecord = R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"Named","title":"Titled"})";
const std::string kJobID = "5c0b0000-1111-4222-8333-444455556666";
const std::string kTaskID = "7a5c0000-0000-4000-8000-000000000001";

class ApplyTrip : public e2e::ServiceRun {
 protected:
  ApplyTrip() {
    service.setFallback([](const testing_support::RecordedRequest&) { return Reply::json(200, kRecord); });
  }

  testing_support::RunOptions options() const {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    options.workingDir = home.path().string();
    return options;
  }

  testing_support::RunResult runIn(const std::vector<std::string>& args) const {
    return testing_support::runQv(args, options());
  }

  // `qv <args> | qv apply -f -` through a shell, as a user types it: the
  // result is apply's; what the first command said on standard error is
  // left in `firstErr`.
  testing_support::RunResult pipeIntoApply(const std::vector<std::string>& args) {
    testing_support::RunOptions shell = options();
    shell.binary = "/bin/sh";
    std::vector<std::string> line = {"-c", R"("$0" "$@" 2> first.err | "$0" apply -f -)", QV_BINARY};
    line.insert(line.end(), args.begin(), args.end());
    auto result = testing_support::runQv(line, shell);
    std::ifstream in(home.path() / "first.err");
    std::ostringstream text;
    text << in.rdbuf();
    firstErr = text.str();
    return result;
  }

  // Only reads reached the service.
  void expectNothingChanged() const {
    for (const auto& request : service.requests())
      EXPECT_EQ(request.method, "GET") << request.method << " " << request.target << " " << request.body;
  }

  testing_support::TempHome home;
  std::string firstErr;
};

// The service holds a payload under every type; for the three types whose
// payload the schema names, the export shows it and apply sends it back
// (the round-trip tests cover those). For the others the export says it is
// not shown and has no payload key, so an update sends none: the payload
// stays the service's, whatever keys it holds.
TEST_F(ApplyTrip, AJobsExportAppliedBackLeavesThePayloadQvCannotReadAsTheServiceHoldsIt) {
  for (const std::string type : {"report_generation", "custom_webhook", "preset_data_cleanup"}) {
    SCOPED_TRACE(type);
    service.clearRequests();
    service.on("GET", v1("/scheduled-jobs/" + kJobID))
        .replyJSON(200, R"({"id":")" + kJobID + R"(","name":"Weekly report","description":"Sums up",)"
                            R"("jobType":")" + type + R"(","cronExpression":"0 9 * * 1","timezone":"Europe/Berlin",)"
                            R"("enabled":true,"maxRuntimeSeconds":60,)"
                            R"("payload":{"query":"status = 'done'","prompt":"Sum up","titleTemplate":"Week {{n}}",)"
                            R"("url":"https://example.test/hook"}})");
    const std::string document =
        "apiVersion: qv/v1\nkind: ScheduledJob\nmetadata:\n  id: " + kJobID +
        "\nspec:\n  name: \"Weekly report\"\n  description: \"Sums up\"\n  job_type: " + type +
        "\n  cron_expression: 0 9 * * 1\n  timezone: Europe/Berlin\n  enabled: true\n  max_runtime_seconds: 60\n"
        "  # payload: not shown, as qv does not read the payload of a \"" + type + "\" job;\n"
        "  # applied as an update, this document leaves the job's payload as it is\n";
    expectSuccess(runIn({"get", "scheduled-job", kJobID, "-o", "apply"}), document);
    expectSuccess(runIn({"describe", "scheduled-job", kJobID, "-o", "apply"}), document);

    const std::string unchanged = R"({"name":"Weekly report","description":"Sums up","cronExpression":"0 9 * * 1",)"
                                  R"("timezone":"Europe/Berlin","maxRuntimeSeconds":60})";
    const std::string put = v1("/scheduled-jobs/" + kJobID);
    const std::string get = put;
    service.clearRequests();
    auto piped = pipeIntoApply({"get", "scheduled-job", kJobID, "-o", "apply"});
    expectSuccess(piped, "ScheduledJob updated: Named (0a1b2c3d)\n");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", get, ""}, {"GET", get, ""}, {"PUT", put, unchanged}}));

    // Only the schedule edited; and the same export as the last release
    // wrote it, with "payload:" and nothing under it.
    std::string cron = document;
    cron.replace(cron.find("0 9 * * 1"), 9, "30 8 * * 1-5");
    std::string lastRelease = document;
    lastRelease.replace(lastRelease.find("  # payload"), std::string::npos, "  payload:\n");
    const std::pair<std::string, std::string> edits[] = {
        {cron, R"({"name":"Weekly report","description":"Sums up","cronExpression":"30 8 * * 1-5",)"
               R"("timezone":"Europe/Berlin","maxRuntimeSeconds":60})"},
        {lastRelease, unchanged},
    };
    for (const auto& [edited, body] : edits) {
      service.clearRequests();
      home.write("job.yaml", edited);
      expectSuccess(runIn({"apply", "-f", "job.yaml"}), "ScheduledJob updated: Named (0a1b2c3d)\n");
      EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", get, ""}, {"PUT", put, body}}));
    }
  }
}

// The service replaces a job's payload whole, and the payload may hold keys
// qv has no field for. Exported, edited in one key and applied back, the
// update sends the payload the service holds with that key changed, so the
// service still holds the others afterwards; piped back unedited, a payload
// whose every key qv reads is empty sends none.
TEST_F(ApplyTrip, AnEditedJobPayloadKeepsTheKeysQvDoesNotShow) {
  using Json = nlohmann::ordered_json;
  const std::string path = v1("/scheduled-jobs/" + kJobID);
  Json stored;
  service.on("GET", path).respond([&stored](const testing_support::RecordedRequest&) {
    return Reply::json(200, stored.dump());
  });
  // As the service does: each key sent replaces the one it holds.
  service.on("PUT", path).respond([&stored](const testing_support::RecordedRequest& request) {
    const Json sent = Json::parse(request.body);
    for (const auto& [key, value] : sent.items()) stored[key] = value;
    return Reply::json(200, stored.dump());
  });
  const struct {
    std::string type;
    std::string held;  // the payload the service holds
    std::string from;  // the export's line edited; empty: piped back unedited
    std::string to;
    std::string sent;  // the payload sent, then held; empty: none sent
  } cases[] = {
      {"task_creation", R"({"title":"T","zzKey":"k"})", "title: \"T\"", "title: \"T2\"",
       R"({"title":"T2","zzKey":"k"})"},
      {"ai_task_summary", R"({"query":"open","model":"m"})", "query: \"open\"", "query: \"done\"",
       R"({"query":"done","model":"m"})"},
      {"database_backup", R"({"retentionDays":7,"compress":"gzip"})", "retention_days: 7", "retention_days: 14",
       R"({"retentionDays":14,"compress":"gzip"})"},
      {"database_backup", R"({"compression":"zstd"})", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.held);
    stored = Json{{"id", kJobID},          {"name", "Nightly"}, {"jobType", c.type},
                  {"cronExpression", "0 3 * * *"}, {"timezone", "UTC"}, {"enabled", true},
                  {"payload", Json::parse(c.held)}};
    testing_support::RunResult applied;
    if (c.from.empty()) {
      service.clearRequests();
      applied = pipeIntoApply({"get", "scheduled-job", kJobID, "-o", "apply"});
    } else {
      auto exported = runIn({"get", "scheduled-job", kJobID, "-o", "apply"});
      ASSERT_EQ(exported.exitCode, 0) << testing::PrintToString(exported);
      std::string document = exported.out;
      const auto at = document.find(c.from);
      ASSERT_NE(at, std::string::npos) << document;
      document.replace(at, c.from.size(), c.to);
      home.write("job.yaml", document);
      service.clearRequests();
      applied = runIn({"apply", "-f", "job.yaml"});
    }
    expectSuccess(applied, "ScheduledJob updated: Nightly (5c0b0000)\n");
    const std::string put = R"({"name":"Nightly","cronExpression":"0 3 * * *","timezone":"UTC",)" +
                            (c.sent.empty() ? std::string() : R"("payload":)" + c.sent + ",") +
                            R"("maxRuntimeSeconds":0})";
    const std::vector<Sent> reads(c.from.empty() ? 2 : 1, Sent{"GET", path, ""});
    std::vector<Sent> sent = reads;
    sent.push_back({"PUT", path, put});
    EXPECT_EQ(e2e::sent(service), sent);
    EXPECT_EQ(stored["payload"], Json::parse(c.sent.empty() ? c.held : c.sent));
  }
}

// A description or note that ends in blank lines is exported with them and
// read back without them: applied back unedited, the text is no change and
// is not sent, so the service keeps it as it was.
TEST_F(ApplyTrip, ABodyEndingInBlankLinesAppliedBackUneditedIsNotSent) {
  const std::string noteID = "9c0b0000-1111-4222-8333-444455556666";
  const std::string text = "Steps\n\n- one\n\n\n  \n";
  const std::string quoted = R"("Steps\n\n- one\n\n\n  \n")";
  service.on("GET", v1("/todolist/" + kTaskID))
      .replyJSON(200, R"({"id":")" + kTaskID + R"(","title":"Plan","status":"todo","description":)" + quoted + "}");
  service.on("GET", v1("/notes/" + noteID))
      .replyJSON(200, R"({"id":")" + noteID + R"(","task_id":")" + kTaskID + R"(","content":)" + quoted + "}");

  auto task = pipeIntoApply({"get", "task", kTaskID, "-o", "apply"});
  EXPECT_EQ(task.exitCode, 0) << testing::PrintToString(task);
  EXPECT_EQ(firstErr, "");
  EXPECT_EQ(testing_support::sentRequests(service, true),
            (std::vector<Sent>{{"POST", v1("/todolist/" + kTaskID), R"({"title":"Plan","status":"todo"})"}}));

  service.clearRequests();
  auto note = pipeIntoApply({"describe", "note", noteID, "-o", "apply"});
  expectSuccess(note, "Note updated: 9c0b0000\n");
  EXPECT_EQ(firstErr, "");
  expectNothingChanged();
}

// Nothing found, -o apply writes no document: the line that says so goes to
// standard error, and apply, reading nothing, applies nothing and says so.
TEST_F(ApplyTrip, AnEmptyExportPipedIntoApplyAppliesNothing) {
  for (const auto& [path, json] : std::vector<std::pair<std::string, std::string>>{
           {"/account", R"({"accounts":[]})"},
           {"/budget", R"({"budgets":[]})"},
           {"/expense", R"({"expenses":[]})"},
           {"/income", R"({"incomes":[]})"},
           {"/todolist", R"({"items":[]})"},
           {"/todolist/" + kTaskID + "/comments", "[]"},
           {"/todolist/" + kTaskID + "/notes", "[]"},
           {"/kanban/boards", R"({"owned_boards":[],"shared_boards":[]})"},
           {"/projects", R"({"projects":[]})"},
           {"/prompts", R"({"prompts":[]})"},
           {"/agents", "[]"},
           {"/agent-clis", R"({"agent_clis":[]})"},
           {"/scheduled-jobs", R"({"items":[]})"}})
    service.on("GET", v1(path)).replyJSON(200, json);
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"get", "project"}, "No projects found.\n"},
      {{"get", "task"}, "No tasks found.\n"},
      {{"get", "board"}, "No boards found.\n"},
      {{"get", "board", "sprint"}, "No boards found.\n"},
      {{"get", "comments", "--task", kTaskID}, "No comments.\n"},
      {{"get", "notes", "--task", kTaskID}, "No notes found.\n"},
      {{"get", "account"}, "No accounts found.\n"},
      {{"get", "budget"}, "No budgets found.\n"},
      {{"get", "expense"}, "No expenses found.\n"},
      {{"get", "income"}, "No incomes found.\n"},
      {{"get", "agents"}, "No agents found.\n"},
      {{"get", "agent-clis"}, "No agent CLIs found.\n"},
      {{"get", "prompts"}, "No prompts found.\n"},
      {{"get", "scheduled-jobs"}, "No scheduled jobs found.\n"},
  };
  for (const auto& [args, line] : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    service.clearRequests();
    std::vector<std::string> exporting = args;
    exporting.insert(exporting.end(), {"-o", "apply"});
    auto applied = pipeIntoApply(exporting);
    expectFailure(applied, "nothing to apply: standard input is empty");
    EXPECT_EQ(firstErr, line);
    EXPECT_FALSE(service.requests().empty());
    expectNothingChanged();
  }
}

// With records there but none on the page asked for, none passing the
// status filter, or a guessed -o that is not "apply", the export is just as
// empty.
TEST_F(ApplyTrip, AFilteredOrGuessedExportPipedIntoApplyAppliesNothing) {
  service.on("GET", v1("/todolist"))
      .replyJSON(200, e2e::taskListJSON({e2e::taskJSON(e2e::ids::A1, "One"), e2e::taskJSON(e2e::ids::A2, "Two")}));
  service.on("GET", v1("/projects"))
      .replyJSON(200, R"({"projects":[{"id":")" + e2e::ids::kProjectID + R"(","name":"qv"}]})");
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"get", "task", "--status", "done", "-o", "apply"}, "No tasks found.\n"},
      {{"get", "task", "--page", "9", "-o", "apply"}, "No tasks on page 9 (total: 2).\n"},
      {{"get", "project", "--limit", "1", "--page", "2", "-o", "apply"}, "No projects on page 2 (total: 1).\n"},
  };
  for (const auto& [args, line] : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    service.clearRequests();
    expectFailure(pipeIntoApply(args), "nothing to apply: standard input is empty");
    EXPECT_EQ(firstErr, line);
    expectNothingChanged();
  }
  for (const std::string kind : {"task", "project"}) {
    SCOPED_TRACE(kind);
    service.clearRequests();
    expectFailure(pipeIntoApply({"get", kind, "-o", "yaml"}), "nothing to apply: standard input is empty");
    EXPECT_TRUE(firstErr.starts_with("Error: unknown output format \"yaml\": qv get " + kind + " knows -o apply"))
        << firstErr;
    EXPECT_EQ(service.requests().size(), 0u);
  }
}

// Every command under get and describe: a value of -o it does not know is
// refused before anything is asked of the service or printed, naming what
// it knows; the kinds without a document form know none.
TEST_F(ApplyTrip, AnOutputFormatACommandDoesNotKnowIsRefusedWithNothingPrinted) {
  const std::vector<std::vector<std::string>> documents = {
      {"get", "account"},
      {"get", "agent-clis"},
      {"get", "agents"},
      {"get", "board"},
      {"get", "budget"},
      {"get", "comments", "--task", kTaskID},
      {"get", "expense"},
      {"get", "income"},
      {"get", "notes", "--task", kTaskID},
      {"get", "project"},
      {"get", "prompts"},
      {"get", "scheduled-jobs"},
      {"get", "skills"},
      {"get", "task"},
      {"describe", "task", kTaskID},
      {"describe", "account", "a1"},
      {"describe", "agent", "a1"},
      {"describe", "agent-cli", "a1"},
      {"describe", "board", "a1"},
      {"describe", "budget", "a1"},
      {"describe", "comment", "a1", "--task", kTaskID},
      {"describe", "expense", "a1"},
      {"describe", "income", "a1"},
      {"describe", "note", "a1"},
      {"describe", "project", "a1"},
      {"describe", "prompt", "a1"},
      {"describe", "scheduled-job", "a1"},
      {"describe", "skill", "a1"},
  };
  const std::vector<std::vector<std::string>> withoutDocuments = {
      {"get", "daemons"},       {"get", "entity", "a1"},       {"get", "resource"},
      {"describe", "daemon", "a1"}, {"describe", "resource", "a1"}, {"describe", "workspace-context", "a1"},
  };
  auto path = [](const std::vector<std::string>& args) { return "qv " + args[0] + " " + args[1]; };
  for (const auto& args : documents) {
    for (const std::string format : {"yaml", "Apply", "table", "json"}) {
      SCOPED_TRACE(testing::PrintToString(args) + " -o " + format);
      std::vector<std::string> line = args;
      line.insert(line.end(), {"-o", format});
      expectFailure(runIn(line), "unknown output format \"" + format + "\": " + path(args) +
                                     " knows -o apply (the documents qv apply reads); leave -o out for its usual "
                                     "output");
    }
  }
  for (const auto& args : withoutDocuments) {
    for (const std::string format : {"apply", "yaml"}) {
      SCOPED_TRACE(testing::PrintToString(args) + " -o " + format);
      std::vector<std::string> line = args;
      line.insert(line.end(), {"--output", format});
      expectFailure(runIn(line), "unknown output format \"" + format + "\": " + path(args) +
                                     " has no document form and no other output to choose; leave -o out");
    }
  }
  expectFailure(runIn({"get", "board", "sprint", "--columns", "-o", "apply"}),
                "--columns prints a table, which has no document form; leave -o apply out");
  EXPECT_EQ(service.requests().size(), 0u);
}

// A file apply cannot tell the form of is named with the forms it takes.
TEST_F(ApplyTrip, AFileOfAnotherTypeIsNamedWithTheFormsApplyReads) {
  expectFailure(runIn({"apply", "-f", "/dev/null"}),
                "unsupported file type: \"/dev/null\" has no extension; apply reads .md, .yaml and .yml files, or - "
                "for standard input");
  expectFailure(runIn({"apply", "-f", "notes.txt"}),
                "unsupported file type: .txt (\"notes.txt\"); apply reads .md, .yaml and .yml files, or - for "
                "standard input");
  expectFailure(runIn({"apply", "-f", "dir.d/README"}),
                "unsupported file type: \"dir.d/README\" has no extension; apply reads .md, .yaml and .yml files, or "
                "- for standard input");
  EXPECT_EQ(service.requests().size(), 0u);
}

}  // namespace apply_trip_e2e_test
