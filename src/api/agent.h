// Definitions of the AI-agent layer: skills, agent CLIs, prompts, agents and
// the service's scheduled jobs. The service sends their times as texts, and
// they are kept exactly as received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/json_value.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

// A named markdown instruction text for agents.
struct Skill {
  std::string id;
  std::string name;
  std::string description;
  std::string content;
  std::vector<std::string> tags;
  JsonValue metadata;
  bool editable = false;
  std::string group_id;
  std::string owner_id;
  std::string created_at;
  std::string created_by;
  std::string updated_at;
  std::string updated_by;
};

// A registered agent command line.
struct AgentCLI {
  std::string id;
  std::string name;
  std::string label;
  std::string command;
  bool builtin = false;
  std::string group_id;
  std::string owner_id;
  std::string created_at;
  std::string created_by;
  std::string updated_at;
  std::string updated_by;
};

// A reusable prompt template.
struct Prompt {
  std::string id;
  std::string label;
  std::string template_;  // wire key "template"
  std::vector<std::string> tags;
  JsonValue metadata;
  std::string group_id;
  std::string owner_id;
  std::string created_at;
  std::string created_by;
  std::string updated_at;
  std::string updated_by;
};

struct Agent {
  std::string id;
  std::string user_id;  // the agent's own user identity, made by the service
  std::string owner_id;
  std::string name;
  std::string display_name;
  std::string prompt;
  std::vector<std::string> skills;  // skill names
  std::vector<std::string> triggers;
  std::string session_close;
  std::string daemon_mode;
  std::string default_daemon_id;
  std::vector<std::string> default_tags;
  std::string default_board_id;
  std::string default_project_id;
  std::string agent_cli_id;
  bool is_builtin = false;
};

// The keys a job uses depend on its type; the client sends what it is given.
struct JobPayload {
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  std::string deadline;
  std::string query;
  std::string prompt;
  std::string titleTemplate;
  int64_t retentionDays = 0;
  std::string dataPath;

  bool operator==(const JobPayload&) const = default;
};

// A cron job run by the service. The readable schedule texts are computed by
// the service; the client parses no cron expression.
struct ScheduledJob {
  std::string id;
  std::string name;
  std::string description;
  std::string jobType;  // such as "task_creation"
  std::string cronExpression;
  std::string timezone;
  JobPayload payload;
  // The payload as the service holds it, keys qv has no field for
  // included: the service replaces a payload whole, so an update sends this
  // back with only the edited keys changed.
  JsonValue rawPayload;
  bool enabled = false;
  std::string nextRunAt;
  std::string nextRunAtHuman;
  std::string scheduleHuman;
  std::string lastRunAt;
  std::string lastRunStatus;
  bool hasLastRunStatus = false;  // the job has run: the reply carried a status (not null)
  std::string lastRunError;
  int64_t runCount = 0;
  int64_t maxRuntimeSeconds = 0;
  std::string createdAt;
  std::string updatedAt;
};

struct ScheduledJobRun {
  std::string id;
  std::string scheduledJobId;
  std::string scheduledAt;
  std::string startedAt;
  std::string completedAt;
  std::string status;
  int64_t durationMs = 0;
  bool hasDurationMs = false;  // a run still going has no duration yet
  std::string result;
  std::string error;
  std::string createdAt;
};

struct ScheduledJobRunsListResponse {
  std::vector<ScheduledJobRun> items;
  int64_t total = 0;
};

struct CreateSkillRequest {
  std::string name;
  std::string description;
  std::string content;
  std::vector<std::string> tags;
};

struct UpdateSkillRequest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> content;
  std::vector<std::string> tags;
};

struct CreatePromptRequest {
  std::string label;
  std::string template_;  // wire key "template"
  std::vector<std::string> tags;
};

struct UpdatePromptRequest {
  std::optional<std::string> label;
  std::optional<std::string> template_;  // wire key "template"
  std::vector<std::string> tags;
};

struct CreateAgentRequest {
  std::string name;
  std::string display_name;
  std::string prompt;
  std::vector<std::string> skills;
  std::vector<std::string> triggers;
  std::string session_close;
  std::string daemon_mode;
  std::string default_daemon_id;
  std::vector<std::string> default_tags;
  std::string default_board_id;
  std::string default_project_id;
  std::string agent_cli_id;
};

// Every empty field is left out, the name included: an update changes only
// what it carries and cannot empty a field.
struct UpdateAgentRequest {
  std::string name;
  std::string display_name;
  std::string prompt;
  std::vector<std::string> skills;
  std::vector<std::string> triggers;
  std::string session_close;
  std::string daemon_mode;
  std::string default_daemon_id;
  std::vector<std::string> default_tags;
  std::string default_board_id;
  std::string default_project_id;
  std::string agent_cli_id;
};

struct CreateScheduledJobRequest {
  std::string name;
  std::string description;
  std::string jobType;
  std::string cronExpression;
  std::string timezone;
  JobPayload payload;  // always sent as an object, even when all of it is empty
  int64_t maxRuntimeSeconds = 0;
};

// A job's type cannot be changed.
struct UpdateScheduledJobRequest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> cronExpression;
  std::optional<std::string> timezone;
  // The whole payload, which replaces the job's own.
  std::optional<JsonValue> payload;
  std::optional<int64_t> maxRuntimeSeconds;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, Skill& s);
void decode(wire::Reader& r, AgentCLI& a);
void decode(wire::Reader& r, Prompt& p);
void decode(wire::Reader& r, Agent& a);
void decode(wire::Reader& r, JobPayload& p);
void encode(wire::Writer& w, const JobPayload& p);
void decode(wire::Reader& r, ScheduledJob& j);
void decode(wire::Reader& r, ScheduledJobRun& run);
void decode(wire::Reader& r, ScheduledJobRunsListResponse& l);
void encode(wire::Writer& w, const CreateSkillRequest& c);
void encode(wire::Writer& w, const UpdateSkillRequest& u);
void encode(wire::Writer& w, const CreatePromptRequest& c);
void encode(wire::Writer& w, const UpdatePromptRequest& u);
void encode(wire::Writer& w, const CreateAgentRequest& c);
void encode(wire::Writer& w, const UpdateAgentRequest& u);
void encode(wire::Writer& w, const CreateScheduledJobRequest& c);
void encode(wire::Writer& w, const UpdateScheduledJobRequest& u);

}  // namespace api
