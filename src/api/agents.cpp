// The AI-agent layer's definitions: skills (/skills), agent CLIs
// (/agent-clis), prompts (/prompts), agents (/agents) and scheduled jobs
// (/scheduled-jobs). Every update is a PUT.
#include "api/agent.h"

#include "api/client_internal.h"

namespace api {
namespace {

// The service answers GET /skills with an object whose "skills" key holds the array, so this
// wrapper takes that reply and ListSkills hands out only the vector inside it.
struct SkillList {
  std::vector<Skill> skills;
};
// Same wrapper shape for GET /agent-clis, with the array under "agent_clis".
struct AgentCLIList {
  std::vector<AgentCLI> agent_clis;
};
// Same wrapper shape for GET /prompts, with the array under "prompts".
struct PromptList {
  std::vector<Prompt> prompts;
};
// Same wrapper shape for GET /scheduled-jobs, with the array under "items".
struct ScheduledJobList {
  std::vector<ScheduledJob> items;
};

// Only the one array key is read; any other key in the list reply is not decoded.
void decode(wire::Reader& r, SkillList& l) { r.field("skills", l.skills); }
void decode(wire::Reader& r, AgentCLIList& l) { r.field("agent_clis", l.agent_clis); }
void decode(wire::Reader& r, PromptList& l) { r.field("prompts", l.prompts); }
void decode(wire::Reader& r, ScheduledJobList& l) { r.field("items", l.items); }

// The create and update requests of an agent share their keys; they differ
// only in whether the name is always sent.
template <typename Request>
void encodeAgentFields(wire::Writer& w, const Request& a) {
  // Every key below is left out when empty, so neither an agent create nor an agent update can
  // send an empty value to clear a field. The callers differ only in how they write "name".
  w.omitEmpty("display_name", a.display_name);
  w.omitEmpty("prompt", a.prompt);
  w.omitEmpty("skills", a.skills);
  w.omitEmpty("triggers", a.triggers);
  w.omitEmpty("session_close", a.session_close);
  w.omitEmpty("daemon_mode", a.daemon_mode);
  w.omitEmpty("default_daemon_id", a.default_daemon_id);
  w.omitEmpty("default_tags", a.default_tags);
  w.omitEmpty("default_board_id", a.default_board_id);
  w.omitEmpty("default_project_id", a.default_project_id);
  w.omitEmpty("agent_cli_id", a.agent_cli_id);
}

}  // namespace

// The typed fields go through r.field. Metadata is read with wire::objectField into a JsonValue,
// so its keys are not fixed by this struct.
void decode(wire::Reader& r, Skill& s) {
  r.field("id", s.id);
  r.field("name", s.name);
  r.field("description", s.description);
  r.field("content", s.content);
  r.field("tags", s.tags);
  wire::objectField(r, "metadata", s.metadata);
  r.field("editable", s.editable);
  r.field("group_id", s.group_id);
  r.field("owner_id", s.owner_id);
  r.field("created_at", s.created_at);
  r.field("created_by", s.created_by);
  r.field("updated_at", s.updated_at);
  r.field("updated_by", s.updated_by);
}

void decode(wire::Reader& r, AgentCLI& a) {
  r.field("id", a.id);
  r.field("name", a.name);
  r.field("label", a.label);
  r.field("command", a.command);
  r.field("builtin", a.builtin);
  r.field("group_id", a.group_id);
  r.field("owner_id", a.owner_id);
  r.field("created_at", a.created_at);
  r.field("created_by", a.created_by);
  r.field("updated_at", a.updated_at);
  r.field("updated_by", a.updated_by);
}

void decode(wire::Reader& r, Prompt& p) {
  r.field("id", p.id);
  r.field("label", p.label);
  r.field("template", p.template_);
  r.field("tags", p.tags);
  wire::objectField(r, "metadata", p.metadata);
  r.field("group_id", p.group_id);
  r.field("owner_id", p.owner_id);
  r.field("created_at", p.created_at);
  r.field("created_by", p.created_by);
  r.field("updated_at", p.updated_at);
  r.field("updated_by", p.updated_by);
}

// The service sets user_id and is_builtin. No request type here carries them, so they are only
// ever read.
void decode(wire::Reader& r, Agent& a) {
  r.field("id", a.id);
  r.field("user_id", a.user_id);
  r.field("owner_id", a.owner_id);
  r.field("name", a.name);
  r.field("display_name", a.display_name);
  r.field("prompt", a.prompt);
  r.field("skills", a.skills);
  r.field("triggers", a.triggers);
  r.field("session_close", a.session_close);
  r.field("daemon_mode", a.daemon_mode);
  r.field("default_daemon_id", a.default_daemon_id);
  r.field("default_tags", a.default_tags);
  r.field("default_board_id", a.default_board_id);
  r.field("default_project_id", a.default_project_id);
  r.field("agent_cli_id", a.agent_cli_id);
  r.field("is_builtin", a.is_builtin);
}

// Only the keys that JobPayload has fields for are read here. Any other key the service keeps in a
// payload is lost at this point, which is why ScheduledJob also holds rawPayload.
void decode(wire::Reader& r, JobPayload& p) {
  r.field("title", p.title);
  r.field("description", p.description);
  r.field("tags", p.tags);
  r.field("deadline", p.deadline);
  r.field("query", p.query);
  r.field("prompt", p.prompt);
  r.field("titleTemplate", p.titleTemplate);
  r.field("retentionDays", p.retentionDays);
  r.field("dataPath", p.dataPath);
}

// Each key is written only when it is not empty, so a payload with nothing set is written as an
// object with no keys.
void encode(wire::Writer& w, const JobPayload& p) {
  w.omitEmpty("title", p.title);
  w.omitEmpty("description", p.description);
  w.omitEmpty("tags", p.tags);
  w.omitEmpty("deadline", p.deadline);
  w.omitEmpty("query", p.query);
  w.omitEmpty("prompt", p.prompt);
  w.omitEmpty("titleTemplate", p.titleTemplate);
  w.omitEmpty("retentionDays", p.retentionDays);
  w.omitEmpty("dataPath", p.dataPath);
}

// Besides the typed payload, the decoder keeps the job's payload as received, so an update can
// send the whole payload back.
void decode(wire::Reader& r, ScheduledJob& j) {
  r.field("id", j.id);
  r.field("name", j.name);
  r.field("description", j.description);
  r.field("jobType", j.jobType);
  r.field("cronExpression", j.cronExpression);
  r.field("timezone", j.timezone);
  // Copied before the fields are read, which take their texts out of it.
  if (const wire::Json* raw = r.find("payload")) j.rawPayload = JsonValue(*raw);
  // When the reply has no "payload" key, rawPayload keeps its default value.
  r.field("payload", j.payload);
  r.field("enabled", j.enabled);
  r.field("nextRunAt", j.nextRunAt);
  r.field("nextRunAtHuman", j.nextRunAtHuman);
  r.field("scheduleHuman", j.scheduleHuman);
  r.field("lastRunAt", j.lastRunAt);
  r.field("lastRunStatus", j.lastRunStatus);
  // Taken from r.has rather than from the text: an empty lastRunStatus alone cannot tell a job
  // that never ran from one whose status text is empty.
  j.hasLastRunStatus = r.has("lastRunStatus");
  r.field("lastRunError", j.lastRunError);
  r.field("runCount", j.runCount);
  r.field("maxRuntimeSeconds", j.maxRuntimeSeconds);
  r.field("createdAt", j.createdAt);
  r.field("updatedAt", j.updatedAt);
}

void decode(wire::Reader& r, ScheduledJobRun& run) {
  r.field("id", run.id);
  r.field("scheduledJobId", run.scheduledJobId);
  r.field("scheduledAt", run.scheduledAt);
  r.field("startedAt", run.startedAt);
  r.field("completedAt", run.completedAt);
  r.field("status", run.status);
  r.field("durationMs", run.durationMs);
  // Without this flag, a run still going and a run that took 0 ms would both show durationMs as 0.
  run.hasDurationMs = r.has("durationMs");
  r.field("result", run.result);
  r.field("error", run.error);
  r.field("createdAt", run.createdAt);
}

// Each item is decoded by the ScheduledJobRun decoder above, so hasDurationMs is set per run.
void decode(wire::Reader& r, ScheduledJobRunsListResponse& l) {
  r.field("items", l.items);
  r.field("total", l.total);
}

// Name, description and content are always sent, even when empty. Only an empty tag list is left
// out.
void encode(wire::Writer& w, const CreateSkillRequest& c) {
  w.field("name", c.name);
  w.field("description", c.description);
  w.field("content", c.content);
  w.omitEmpty("tags", c.tags);
}

// A set optional is sent even when it holds an empty string, so it can clear that field. A field
// left unset is not sent. Tags are a plain vector and are left out when empty, so this request
// cannot clear a skill's tags.
void encode(wire::Writer& w, const UpdateSkillRequest& u) {
  w.optional("name", u.name);
  w.optional("description", u.description);
  w.optional("content", u.content);
  w.omitEmpty("tags", u.tags);
}

// Label and template are always sent. Tags are sent only when there are some.
void encode(wire::Writer& w, const CreatePromptRequest& c) {
  w.field("label", c.label);
  w.field("template", c.template_);
  w.omitEmpty("tags", c.tags);
}

// Follows the skill update rules: set optionals are sent, including empty ones, and an empty tag
// list is never sent.
void encode(wire::Writer& w, const UpdatePromptRequest& u) {
  w.optional("label", u.label);
  w.optional("template", u.template_);
  w.omitEmpty("tags", u.tags);
}

// On create the name is always written, even an empty one, before the shared agent keys.
void encode(wire::Writer& w, const CreateAgentRequest& c) {
  w.field("name", c.name);
  encodeAgentFields(w, c);
}

// On update an empty name is left out, so the agent keeps its name.
void encode(wire::Writer& w, const UpdateAgentRequest& u) {
  w.omitEmpty("name", u.name);
  encodeAgentFields(w, u);
}

// Name, jobType, cronExpression, timezone and payload are always written. Description and
// maxRuntimeSeconds are written only when non-empty.
void encode(wire::Writer& w, const CreateScheduledJobRequest& c) {
  w.field("name", c.name);
  w.omitEmpty("description", c.description);
  w.field("jobType", c.jobType);
  w.field("cronExpression", c.cronExpression);
  w.field("timezone", c.timezone);
  w.field("payload", c.payload);
  w.omitEmpty("maxRuntimeSeconds", c.maxRuntimeSeconds);
}

// The request has no jobType key. Payload here is a raw JsonValue rather than a JobPayload, so an
// edit can start from ScheduledJob::rawPayload and keep the keys JobPayload lacks.
void encode(wire::Writer& w, const UpdateScheduledJobRequest& u) {
  w.optional("name", u.name);
  w.optional("description", u.description);
  w.optional("cronExpression", u.cronExpression);
  w.optional("timezone", u.timezone);
  w.optional("payload", u.payload);
  w.optional("maxRuntimeSeconds", u.maxRuntimeSeconds);
}

// Skills.

util::Result<std::vector<Skill>> Client::ListSkills() const {
  // An error from call is passed on unchanged. On success the vector is moved out of the wrapper.
  auto list = call<SkillList>("GET", "/skills");
  if (!list) return std::unexpected(list.error());
  return std::move(list->skills);
}

util::Result<Skill> Client::GetSkill(std::string_view id) const {
  // requestPath puts the id into the {} of the path.
  return call<Skill>("GET", requestPath("/skills/{}", id));
}

// A lookup by name has its own path, /skills/name/{}, apart from the lookup by id.
util::Result<Skill> Client::GetSkillByName(std::string_view name) const {
  return call<Skill>("GET", requestPath("/skills/name/{}", name));
}

util::Result<Skill> Client::CreateSkill(const CreateSkillRequest& req) const {
  return call<Skill>("POST", "/skills", req);
}

util::Result<Skill> Client::UpdateSkill(std::string_view id, const UpdateSkillRequest& req) const {
  return call<Skill>("PUT", requestPath("/skills/{}", id), req);
}

// callNoResult yields only a status, and no reply body is decoded.
util::Status Client::DeleteSkill(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/skills/{}", id));
}

// Agent CLIs.

util::Result<std::vector<AgentCLI>> Client::ListAgentCLIs() const {
  // Same unwrapping as ListSkills, from the "agent_clis" key.
  auto list = call<AgentCLIList>("GET", "/agent-clis");
  if (!list) return std::unexpected(list.error());
  return std::move(list->agent_clis);
}

util::Result<AgentCLI> Client::GetAgentCLI(std::string_view id) const {
  return call<AgentCLI>("GET", requestPath("/agent-clis/{}", id));
}

util::Result<AgentCLI> Client::GetAgentCLIByName(std::string_view name) const {
  return call<AgentCLI>("GET", requestPath("/agent-clis/name/{}", name));
}

util::Status Client::DeleteAgentCLI(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/agent-clis/{}", id));
}

// Prompts.

util::Result<std::vector<Prompt>> Client::ListPrompts() const {
  // Same unwrapping as ListSkills, from the "prompts" key.
  auto list = call<PromptList>("GET", "/prompts");
  if (!list) return std::unexpected(list.error());
  return std::move(list->prompts);
}

util::Result<Prompt> Client::GetPrompt(std::string_view id) const {
  return call<Prompt>("GET", requestPath("/prompts/{}", id));
}

util::Result<Prompt> Client::CreatePrompt(const CreatePromptRequest& req) const {
  return call<Prompt>("POST", "/prompts", req);
}

util::Result<Prompt> Client::UpdatePrompt(std::string_view id, const UpdatePromptRequest& req) const {
  return call<Prompt>("PUT", requestPath("/prompts/{}", id), req);
}

util::Status Client::DeletePrompt(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/prompts/{}", id));
}

// Agents. Unlike the other lists, the agent list is a bare JSON array.

util::Result<std::vector<Agent>> Client::ListAgents(bool all) const {
  // With all false the query stays empty and the path is plain /agents. Only with all true does
  // the "all" key go in.
  Query query;
  if (all) query.add("all", true);
  // The bare array is decoded straight into a vector, so no wrapper struct is needed here.
  return call<std::vector<Agent>>("GET", "/agents" + query.str());
}

util::Result<Agent> Client::GetAgent(std::string_view id) const {
  return call<Agent>("GET", requestPath("/agents/{}", id));
}

util::Result<Agent> Client::GetAgentByName(std::string_view name) const {
  return call<Agent>("GET", requestPath("/agents/name/{}", name));
}

util::Result<Agent> Client::CreateAgent(const CreateAgentRequest& req) const {
  return call<Agent>("POST", "/agents", req);
}

util::Result<Agent> Client::UpdateAgent(std::string_view id, const UpdateAgentRequest& req) const {
  return call<Agent>("PUT", requestPath("/agents/{}", id), req);
}

util::Status Client::DeleteAgent(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/agents/{}", id));
}

// Scheduled jobs.

util::Result<std::vector<ScheduledJob>> Client::ListScheduledJobs() const {
  // Same unwrapping as ListSkills, from the "items" key.
  auto list = call<ScheduledJobList>("GET", "/scheduled-jobs");
  if (!list) return std::unexpected(list.error());
  return std::move(list->items);
}

util::Result<ScheduledJob> Client::GetScheduledJob(std::string_view id) const {
  return call<ScheduledJob>("GET", requestPath("/scheduled-jobs/{}", id));
}

util::Result<ScheduledJob> Client::CreateScheduledJob(const CreateScheduledJobRequest& req) const {
  return call<ScheduledJob>("POST", "/scheduled-jobs", req);
}

util::Result<ScheduledJob> Client::UpdateScheduledJob(std::string_view id,
                                                      const UpdateScheduledJobRequest& req) const {
  // As with every update here, the request goes as a PUT. What the job ends up holding depends on
  // which optionals the request sets.
  return call<ScheduledJob>("PUT", requestPath("/scheduled-jobs/{}", id), req);
}

util::Status Client::DeleteScheduledJob(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/scheduled-jobs/{}", id));
}

// Both page and limit are always sent, also when 0.
util::Result<ScheduledJobRunsListResponse> Client::GetScheduledJobRuns(std::string_view id, std::int64_t page,
                                                                       std::int64_t limit) const {
  // withQuery joins the filled path and the query. For example, id "abc" with page 2 and limit 20
  // asks /scheduled-jobs/abc/runs with page=2 and limit=20.
  return call<ScheduledJobRunsListResponse>(
      "GET", withQuery(requestPath("/scheduled-jobs/{}/runs", id), Query().add("page", page).add("limit", limit)));
}

}  // namespace api
