/*
 * Tests for the API client's agent layer: skills, agent CLIs, prompts, agents and scheduled jobs.
 * Each endpoint test passes endpoint_check::runCases a table of cases. Each case pairs the request
 * the client should send (method, path, body) with a canned reply, a call on the client, and the
 * text that call's result should show. The reply tests feed lists of the wrong shape, odd bodies
 * for deletes, and full records to check how replies are read. The request test checks that dot
 * names are refused before anything reaches the service, using the fixture's request count.
 */
#include <gtest/gtest.h>

#include "api/agent.h"
#include "api/client.h"
#include "endpoint_check.h"

namespace agents_test {

using api::Client;
using endpoint_check::done;
using endpoint_check::idOf;
using endpoint_check::idsOf;
using endpoint_check::show;

// Names in paths are percent-encoded: a space becomes %20, and "/" becomes %2F so the name stays
// one path segment. An empty description is still sent in a create, while empty tags are left out
// of the body. An update with nothing set sends "{}".
TEST(SkillEndpoints, EachSendsItsMethodPathAndBody) {
  // rename sets name, description and tags but not content, so the expected PUT body has exactly
  // those three keys. The empty description is among them, which shows that a field set to an
  // empty value is written.
  api::UpdateSkillRequest rename;
  rename.name = "review";
  rename.description = "";
  rename.tags = {"code"};
  endpoint_check::runCases({
      {"list", "GET", "/skills", "", R"({"skills":[{"id":"s-1"},{"id":"s-2"}]})",
       [](const Client& c) { return show(c.ListSkills(), idsOf<api::Skill>); }, "s-1,s-2"},
      {"get", "GET", "/skills/s-1", "", R"({"id":"s-1"})",
       [](const Client& c) { return show(c.GetSkill("s-1"), idOf<api::Skill>); }, "s-1"},
      {"get by name", "GET", "/skills/name/code%20review%2Fv2", "", R"({"id":"s-1"})",
       [](const Client& c) { return show(c.GetSkillByName("code review/v2"), idOf<api::Skill>); }, "s-1"},
      {"create", "POST", "/skills", R"({"name":"review","description":"","content":"# Review","tags":["code"]})",
       R"({"id":"s-1"})",
       [](const Client& c) { return show(c.CreateSkill({"review", "", "# Review", {"code"}}), idOf<api::Skill>); },
       "s-1"},
      {"create without tags", "POST", "/skills", R"({"name":"a","description":"b","content":"c"})", R"({"id":"s-1"})",
       [](const Client& c) { return show(c.CreateSkill({"a", "b", "c", {}}), idOf<api::Skill>); }, "s-1"},
      {"update", "PUT", "/skills/s-1", R"({"name":"review","description":"","tags":["code"]})", R"({"id":"s-1"})",
       [&](const Client& c) { return show(c.UpdateSkill("s-1", rename), idOf<api::Skill>); }, "s-1"},
      {"update with nothing set", "PUT", "/skills/s-1", "{}", R"({"id":"s-1"})",
       [](const Client& c) { return show(c.UpdateSkill("s-1", {}), idOf<api::Skill>); }, "s-1"},
      {"delete", "DELETE", "/skills/s-1", "", "", [](const Client& c) { return done(c.DeleteSkill("s-1")); }, "ok"},
  });
}

// "+" in a name is encoded as %2B, so "claude++" becomes claude%2B%2B. The delete case replies
// "{}" and still shows "ok", like the empty replies in the other tables.
TEST(AgentCLIEndpoints, EachSendsItsMethodPathAndBody) {
  endpoint_check::runCases({
      {"list", "GET", "/agent-clis", "", R"({"agent_clis":[{"id":"cli-1"}]})",
       [](const Client& c) { return show(c.ListAgentCLIs(), idsOf<api::AgentCLI>); }, "cli-1"},
      {"get", "GET", "/agent-clis/cli-1", "", R"({"id":"cli-1"})",
       [](const Client& c) { return show(c.GetAgentCLI("cli-1"), idOf<api::AgentCLI>); }, "cli-1"},
      {"get by name", "GET", "/agent-clis/name/claude%2B%2B", "", R"({"id":"cli-1"})",
       [](const Client& c) { return show(c.GetAgentCLIByName("claude++"), idOf<api::AgentCLI>); }, "cli-1"},
      {"delete", "DELETE", "/agent-clis/cli-1", "", "{}", [](const Client& c) { return done(c.DeleteAgentCLI("cli-1")); },
       "ok"},
  });
}

// A prompt's "template" field arrives in the member template_. A create sends label, template and
// tags in that order.
TEST(PromptEndpoints, EachSendsItsMethodPathAndBody) {
  // Only label is set, and to the empty string; the expected body {"label":""} shows that a set
  // empty label is sent and that unset fields are omitted.
  api::UpdatePromptRequest relabel;
  relabel.label = "";
  endpoint_check::runCases({
      {"list", "GET", "/prompts", "", R"({"prompts":[{"id":"p-1"}]})",
       [](const Client& c) { return show(c.ListPrompts(), idsOf<api::Prompt>); }, "p-1"},
      {"get", "GET", "/prompts/p-1", "", R"({"id":"p-1","template":"Do {{x}}"})",
       [](const Client& c) { return show(c.GetPrompt("p-1"), [](const api::Prompt& p) { return p.template_; }); },
       "Do {{x}}"},
      {"create", "POST", "/prompts", R"({"label":"Fix","template":"Fix {{task}}","tags":["ops"]})", R"({"id":"p-1"})",
       [](const Client& c) { return show(c.CreatePrompt({"Fix", "Fix {{task}}", {"ops"}}), idOf<api::Prompt>); },
       "p-1"},
      {"update with a set empty label", "PUT", "/prompts/p-1", R"({"label":""})", R"({"id":"p-1"})",
       [&](const Client& c) { return show(c.UpdatePrompt("p-1", relabel), idOf<api::Prompt>); }, "p-1"},
      {"update template and tags", "PUT", "/prompts/p-1", R"({"template":"T","tags":["a"]})", R"({"id":"p-1"})",
       [](const Client& c) { return show(c.UpdatePrompt("p-1", {std::nullopt, "T", {"a"}}), idOf<api::Prompt>); },
       "p-1"},
      {"delete", "DELETE", "/prompts/p-1", "", "", [](const Client& c) { return done(c.DeletePrompt("p-1")); }, "ok"},
  });
}

// Unlike the other lists, the agent list reply is a bare JSON array. ListAgents(true) adds
// ?all=true to the path. A create from a default request still sends "name" as an empty string,
// while its other empty fields are left out.
TEST(AgentEndpoints, EachSendsItsMethodPathAndBody) {
  api::UpdateAgentRequest newPrompt;
  newPrompt.prompt = "Be brief";
  // The aggregate fills all twelve create fields positionally, and the expected body lists the
  // twelve matching keys in the same order.
  const api::CreateAgentRequest full{"coder", "Coder",  "Write code", {"review"}, {"on_assign"}, "auto", "shared",
                                     "d-1",   {"bot"},  "b-1",        "pr-1",     "cli-1"};
  endpoint_check::runCases({
      {"list", "GET", "/agents", "", R"([{"id":"ag-1"},{"id":"ag-2"}])",
       [](const Client& c) { return show(c.ListAgents(false), idsOf<api::Agent>); }, "ag-1,ag-2"},
      {"list all", "GET", "/agents?all=true", "", R"([])",
       [](const Client& c) { return show(c.ListAgents(true), idsOf<api::Agent>); }, ""},
      {"get", "GET", "/agents/ag-1", "", R"({"id":"ag-1"})",
       [](const Client& c) { return show(c.GetAgent("ag-1"), idOf<api::Agent>); }, "ag-1"},
      {"get by name", "GET", "/agents/name/my%20agent", "", R"({"id":"ag-1"})",
       [](const Client& c) { return show(c.GetAgentByName("my agent"), idOf<api::Agent>); }, "ag-1"},
      {"create with every field", "POST", "/agents",
       R"({"name":"coder","display_name":"Coder","prompt":"Write code","skills":["review"],"triggers":["on_assign"],)"
       R"("session_close":"auto","daemon_mode":"shared","default_daemon_id":"d-1","default_tags":["bot"],)"
       R"("default_board_id":"b-1","default_project_id":"pr-1","agent_cli_id":"cli-1"})",
       R"({"id":"ag-1"})", [&](const Client& c) { return show(c.CreateAgent(full), idOf<api::Agent>); }, "ag-1"},
      {"create with a name only", "POST", "/agents", R"({"name":""})", R"({"id":"ag-1"})",
       [](const Client& c) { return show(c.CreateAgent({}), idOf<api::Agent>); }, "ag-1"},
      {"update with only a prompt", "PUT", "/agents/ag-1", R"({"prompt":"Be brief"})", R"({"id":"ag-1"})",
       [&](const Client& c) { return show(c.UpdateAgent("ag-1", newPrompt), idOf<api::Agent>); }, "ag-1"},
      {"delete", "DELETE", "/agents/ag-1", "", "", [](const Client& c) { return done(c.DeleteAgent("ag-1")); }, "ok"},
  });
}

// Scheduled jobs use camelCase keys, unlike the snake_case keys of the other endpoints. A create
// always carries "payload", as {} when empty. A zero maxRuntimeSeconds is left out of a create but
// written in an update that sets it.
TEST(ScheduledJobEndpoints, EachSendsItsMethodPathAndBody) {
  // nightly has an empty description and a zero runtime limit, and the expected create body omits
  // both.
  api::CreateScheduledJobRequest nightly{"Nightly", "", "database_backup", "0 3 * * *", "UTC", {}, 0};
  // digest fills every create field, including a 600-second runtime limit, which does appear in
  // its body.
  api::CreateScheduledJobRequest digest{"Digest", "Daily summary", "ai_task_summary", "0 8 * * 1-5",
                                        "Europe/Zurich", {}, 600};
  // The expected payload JSON orders these as tags, query, prompt, retentionDays, whatever order
  // they are set in here.
  digest.payload.query = "status:done";
  digest.payload.prompt = "Summarise";
  digest.payload.tags = {"daily"};
  digest.payload.retentionDays = 7;
  // retime sets three fields, two of them to "empty" values: an empty object payload and a zero
  // runtime. The expected body writes all three, so in an update being set is what decides, not
  // the value.
  api::UpdateScheduledJobRequest retime;
  retime.cronExpression = "0 4 * * *";
  retime.payload = api::JsonValue::object();
  retime.maxRuntimeSeconds = 0;
  endpoint_check::runCases({
      {"list", "GET", "/scheduled-jobs", "", R"({"items":[{"id":"j-1"}],"total":1})",
       [](const Client& c) { return show(c.ListScheduledJobs(), idsOf<api::ScheduledJob>); }, "j-1"},
      {"get", "GET", "/scheduled-jobs/j-1", "", R"({"id":"j-1"})",
       [](const Client& c) { return show(c.GetScheduledJob("j-1"), idOf<api::ScheduledJob>); }, "j-1"},
      {"create with an empty payload", "POST", "/scheduled-jobs",
       R"({"name":"Nightly","jobType":"database_backup","cronExpression":"0 3 * * *","timezone":"UTC","payload":{}})",
       R"({"id":"j-1"})",
       [&](const Client& c) { return show(c.CreateScheduledJob(nightly), idOf<api::ScheduledJob>); }, "j-1"},
      {"create with a payload and a runtime limit", "POST", "/scheduled-jobs",
       R"({"name":"Digest","description":"Daily summary","jobType":"ai_task_summary","cronExpression":"0 8 * * 1-5",)"
       R"("timezone":"Europe/Zurich","payload":{"tags":["daily"],"query":"status:done","prompt":"Summarise",)"
       R"("retentionDays":7},"maxRuntimeSeconds":600})",
       R"({"id":"j-1"})",
       [&](const Client& c) { return show(c.CreateScheduledJob(digest), idOf<api::ScheduledJob>); }, "j-1"},
      {"update writes what is set, zeros included", "PUT", "/scheduled-jobs/j-1",
       R"({"cronExpression":"0 4 * * *","payload":{},"maxRuntimeSeconds":0})", R"({"id":"j-1"})",
       [&](const Client& c) { return show(c.UpdateScheduledJob("j-1", retime), idOf<api::ScheduledJob>); }, "j-1"},
      {"update with nothing set", "PUT", "/scheduled-jobs/j-1", "{}", R"({"id":"j-1"})",
       [](const Client& c) { return show(c.UpdateScheduledJob("j-1", {}), idOf<api::ScheduledJob>); }, "j-1"},
      {"delete", "DELETE", "/scheduled-jobs/j-1", "", "",
       [](const Client& c) { return done(c.DeleteScheduledJob("j-1")); }, "ok"},
      {"runs", "GET", "/scheduled-jobs/j-1/runs?page=2&limit=50", "",
       R"({"items":[{"id":"r-1"},{"id":"r-2"}],"total":9})",
       [](const Client& c) {
         // The runs reply is an envelope of items and total. The shown text joins the ids and then
         // the total, as in "r-1,r-2 of 9", so total is the server's count and not the number of
         // items returned.
         return show(c.GetScheduledJobRuns("j-1", 2, 50), [](const api::ScheduledJobRunsListResponse& r) {
           return idsOf(r.items) + " of " + std::to_string(r.total);
         });
       },
       "r-1,r-2 of 9"},
      {"runs with zero page and limit", "GET", "/scheduled-jobs/j-1/runs?page=0&limit=0", "", R"({})",
       [](const Client& c) {
         // A page and limit of zero are still put in the query string. A reply of "{}" reads as
         // zero items rather than as an error.
         return show(c.GetScheduledJobRuns("j-1", 0, 0),
                     [](const api::ScheduledJobRunsListResponse& r) { return std::to_string(r.items.size()); });
       },
       "0"},
  });
}

// List replies are read strictly by their outer shape. The first table gives valid JSON whose
// outer shape is wrong, and each case must fail. The second table gives the right shape but lacks
// the expected key, or holds null, and each case reads as an empty list.
TEST(AgentLayerReplies, AgentListIsABareArrayAndTheOtherListsAreEnvelopes) {
  struct ShapeCase {
    const char* name;
    endpoint_check::Call call;
    const char* reply;
  };
  const ShapeCase wrongShapes[] = {
      {"agents as an object", [](const Client& c) { return show(c.ListAgents(true), idsOf<api::Agent>); },
       R"({"agents":[{"id":"ag-1"}]})"},
      {"skills as an array", [](const Client& c) { return show(c.ListSkills(), idsOf<api::Skill>); },
       R"([{"id":"s-1"}])"},
      {"agent CLIs as an array", [](const Client& c) { return show(c.ListAgentCLIs(), idsOf<api::AgentCLI>); },
       R"([{"id":"cli-1"}])"},
      {"prompts as an array", [](const Client& c) { return show(c.ListPrompts(), idsOf<api::Prompt>); },
       R"([{"id":"p-1"}])"},
      {"jobs as an array", [](const Client& c) { return show(c.ListScheduledJobs(), idsOf<api::ScheduledJob>); },
       R"([{"id":"j-1"}])"},
  };
  for (const auto& c : wrongShapes) {
    SCOPED_TRACE(c.name);
    auto got = endpoint_check::replyTo(c.call, 200, c.reply);
    // Each wrong-shape reply must fail, with a message that starts with the unmarshal prefix
    // checked below.
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
  }
  const ShapeCase missingKeys[] = {
      {"skills", [](const Client& c) { return show(c.ListSkills(), idsOf<api::Skill>); }, R"({"items":[{"id":"x"}]})"},
      {"agent CLIs", [](const Client& c) { return show(c.ListAgentCLIs(), idsOf<api::AgentCLI>); }, R"({})"},
      {"prompts", [](const Client& c) { return show(c.ListPrompts(), idsOf<api::Prompt>); }, R"({"prompts":null})"},
      {"jobs", [](const Client& c) { return show(c.ListScheduledJobs(), idsOf<api::ScheduledJob>); },
       R"({"jobs":[{"id":"x"}]})"},
  };
  for (const auto& c : missingKeys) {
    SCOPED_TRACE(c.name);
    auto got = endpoint_check::replyTo(c.call, 200, c.reply);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // An empty list shows as "", since idsOf joins no ids.
    EXPECT_EQ(*got, "");
  }
}

// Each of the five deletes is tried with status 200 and 204, and with an empty body and a body
// that is not JSON. Every combination must succeed, so a delete never parses its success body.
TEST(AgentLayerReplies, DeletesSucceedOnAnySuccessWhateverTheBody) {
  const endpoint_check::Call deletes[] = {
      [](const Client& c) { return done(c.DeleteSkill("x")); },
      [](const Client& c) { return done(c.DeleteAgentCLI("x")); },
      [](const Client& c) { return done(c.DeletePrompt("x")); },
      [](const Client& c) { return done(c.DeleteAgent("x")); },
      [](const Client& c) { return done(c.DeleteScheduledJob("x")); },
  };
  for (const auto& call : deletes) {
    for (int status : {200, 204}) {
      for (const char* body : {"", "not json"}) {
        // Status 204 is only paired with the empty body; the 200 status covers the non-JSON body.
        if (status == 204 && body[0] != '\0') continue;  // a 204 carries no body
        SCOPED_TRACE(std::to_string(status) + " " + body);
        auto got = endpoint_check::replyTo(call, status, body);
        ASSERT_TRUE(got.has_value()) << got.error().message;
      }
    }
    // A 409 with a JSON "message" must fail with "API error: " followed by the server's message,
    // for every delete in the table.
    auto refused = endpoint_check::replyTo(call, 409, R"({"message":"skill is built in"})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "API error: skill is built in");
  }
}

// Full records are read field by field. Times stay text exactly as sent, so "2025-01-01 10:00" is
// kept although it is not ISO 8601, and an empty updated_at is accepted.
TEST(AgentLayerReplies, RecordsReadEveryKeyWithTimesAsText) {
  auto skill = endpoint_check::replyTo([](const Client& c) { return c.GetSkill("s-1"); }, 200, R"({
    "id":"s-1","name":"review","description":"Reviews code","content":"# Review","tags":["code"],
    "metadata":{"v":2},"editable":true,"group_id":"g-1","owner_id":"u-1","created_at":"2025-01-01 10:00",
    "created_by":"u-1","updated_at":"","updated_by":"u-2"})");
  ASSERT_TRUE(skill.has_value()) << skill.error().message;
  EXPECT_EQ(skill->content, "# Review");
  EXPECT_TRUE(skill->editable);
  // metadata is kept as JSON and dumps back compactly as {"v":2}.
  EXPECT_EQ(skill->metadata.dump(), R"({"v":2})");
  EXPECT_EQ(skill->created_at, "2025-01-01 10:00");
  EXPECT_EQ(skill->updated_by, "u-2");

  auto cli = endpoint_check::replyTo([](const Client& c) { return c.GetAgentCLI("cli-1"); }, 200,
                                     R"({"id":"cli-1","name":"claude","label":"Claude Code","command":"claude",
                                         "builtin":true,"owner_id":"u-1","created_at":"now"})");
  ASSERT_TRUE(cli.has_value()) << cli.error().message;
  EXPECT_EQ(cli->label, "Claude Code");
  EXPECT_EQ(cli->command, "claude");
  EXPECT_TRUE(cli->builtin);

  // user_id and owner_id are separate fields; the record sets them to different users and checks
  // user_id.
  auto agent = endpoint_check::replyTo([](const Client& c) { return c.GetAgent("ag-1"); }, 200, R"({
    "id":"ag-1","user_id":"u-9","owner_id":"u-1","name":"coder","display_name":"Coder","prompt":"p",
    "skills":["review","test"],"triggers":["on_assign"],"session_close":"auto","daemon_mode":"shared",
    "default_daemon_id":"d-1","default_tags":["bot"],"default_board_id":"b-1","default_project_id":"pr-1",
    "agent_cli_id":"cli-1","is_builtin":true})");
  ASSERT_TRUE(agent.has_value()) << agent.error().message;
  EXPECT_EQ(agent->user_id, "u-9");
  EXPECT_EQ(agent->skills, (std::vector<std::string>{"review", "test"}));
  EXPECT_EQ(agent->default_project_id, "pr-1");
  EXPECT_EQ(agent->agent_cli_id, "cli-1");
  EXPECT_TRUE(agent->is_builtin);

  auto job = endpoint_check::replyTo([](const Client& c) { return c.GetScheduledJob("j-1"); }, 200, R"({
    "id":"j-1","name":"Digest","jobType":"ai_task_summary","cronExpression":"0 8 * * *","timezone":"UTC",
    "payload":{"titleTemplate":"Digest {{date}}","retentionDays":30,"dataPath":"/d","deadline":"+1d"},
    "enabled":true,"nextRunAt":"2025-01-02T08:00:00Z","nextRunAtHuman":"in 3 hours","scheduleHuman":"every day",
    "lastRunAt":null,"lastRunStatus":null,"runCount":12,"maxRuntimeSeconds":300,"createdAt":"c","updatedAt":"u"})");
  ASSERT_TRUE(job.has_value()) << job.error().message;
  EXPECT_EQ(job->payload.titleTemplate, "Digest {{date}}");
  EXPECT_EQ(job->payload.retentionDays, 30);
  EXPECT_EQ(job->payload.dataPath, "/d");
  EXPECT_TRUE(job->enabled);
  EXPECT_EQ(job->nextRunAtHuman, "in 3 hours");
  EXPECT_EQ(job->scheduleHuman, "every day");
  // A null lastRunAt reads as an empty string rather than failing the record.
  EXPECT_EQ(job->lastRunAt, "");
  EXPECT_EQ(job->runCount, 12);
  EXPECT_EQ(job->maxRuntimeSeconds, 300);

  auto runs = endpoint_check::replyTo([](const Client& c) { return c.GetScheduledJobRuns("j-1", 1, 10); }, 200, R"({
    "items":[{"id":"r-1","scheduledJobId":"j-1","scheduledAt":"s","startedAt":null,"completedAt":"done",
              "status":"failed","durationMs":null,"error":"boom","createdAt":"c"},
             {"id":"r-2","status":"ok","durationMs":1500,"result":"3 tasks"}],"total":2})");
  ASSERT_TRUE(runs.has_value()) << runs.error().message;
  ASSERT_EQ(runs->items.size(), 2u);
  // In the first run, a null startedAt reads as "" and a null durationMs as 0. The second run
  // omits most keys, and only the keys it has are checked.
  EXPECT_EQ(runs->items[0].startedAt, "");
  EXPECT_EQ(runs->items[0].durationMs, 0);
  EXPECT_EQ(runs->items[0].error, "boom");
  EXPECT_EQ(runs->items[1].durationMs, 1500);
  EXPECT_EQ(runs->items[1].result, "3 tasks");
  EXPECT_EQ(runs->total, 2);
}

// "." and ".." as path segments could be resolved by URL dot-segment handling into another path,
// for instance /agents/name/.. into /agents. Each name lookup, and the agent delete by id, must
// refuse them.
TEST(AgentLayerRequests, NameLookupsRefuseNamesThatWouldAddressAnotherEndpoint) {
  endpoint_check::ServiceFixture fixture;
  for (const char* name : {"..", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fixture.client.GetSkillByName(name).has_value());
    EXPECT_FALSE(fixture.client.GetAgentCLIByName(name).has_value());
    EXPECT_FALSE(fixture.client.GetAgentByName(name).has_value());
    EXPECT_FALSE(fixture.client.DeleteAgent(name).has_value());
  }
  // Two names times four calls is eight refusals, and a request count of zero means none of them
  // reached the service.
  EXPECT_EQ(fixture.service.requestCount(), 0u);
}

// The skill and prompt reads are passed with metadataOf to a shared check. By that check's name,
// metadata that is not a JSON object must be refused.
TEST(AgentLayerReplies, MetadataIsReadOnlyAsAnObject) {
  using endpoint_check::metadataOf;
  endpoint_check::expectMetadataMustBeAnObject({
      {"skill", [](const Client& c) { return metadataOf(c.GetSkill("s-1")); }, {}},
      {"prompt", [](const Client& c) { return metadataOf(c.GetPrompt("p-1")); }, {}},
  });
}

}  // namespace
