#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_kinds.h"
#include "resolve/lookup.h"
#include "text/strings.h"
#include "util/quote.h"

namespace apply {

namespace {

// The payload keys a job type reads, as buildJobPayload reads them.
std::vector<std::string_view> payloadKeys(std::string_view jobType) {
  if (jobType == "task_creation") return {"title", "description", "tags", "deadline"};
  if (jobType == "ai_task_summary") return {"query", "prompt", "title_template", "tags", "deadline"};
  if (jobType == "database_backup") return {"retention_days", "data_path"};
  return {};
}

bool isEmpty(const api::JobPayload& p) {
  return p.title.empty() && p.description.empty() && p.tags.empty() && p.deadline.empty() && p.query.empty() &&
         p.prompt.empty() && p.titleTemplate.empty() && p.retentionDays == 0 && p.dataPath.empty();
}

}  // namespace

api::JobPayload buildJobPayload(const YamlValue& value, std::string_view jobType) {
  api::JobPayload p;
  if (!value.isMap()) return p;
  auto text = [&](std::string_view key) { return specString(value, key).value_or(""); };
  if (jobType == "task_creation") {
    p.title = text("title");
    p.description = text("description");
    p.deadline = text("deadline");
    p.tags = specList(value, "tags");
  } else if (jobType == "ai_task_summary") {
    p.query = text("query");
    p.prompt = text("prompt");
    p.deadline = text("deadline");
    p.titleTemplate = text("title_template");
    p.tags = specList(value, "tags");
  } else if (jobType == "database_backup") {
    if (const YamlValue* days = value.find("retention_days")) p.retentionDays = toInt(*days);
    p.dataPath = text("data_path");
  }
  return p;
}

util::Status applyScheduledJobYAML(const api::Client& client, const yamlResource& r, bool update,
                                   const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  const YamlValue* payload = spec.find("payload");
  if (update) {
    auto found = resolve::ScheduledJob(client, r.metadata.id);
    if (!found)
      return util::wrap(fmt::format("failed to find scheduled job {}", util::quote(r.metadata.id)), found.error());
    api::UpdateScheduledJobRequest req;
    req.name = specString(spec, "name");
    req.description = specString(spec, "description");
    req.cronExpression = specString(spec, "cron_expression");
    req.timezone = specString(spec, "timezone");
    if (const YamlValue* seconds = spec.find("max_runtime_seconds")) req.maxRuntimeSeconds = toInt(*seconds);
    // A job's type cannot change, and the service holds the payload under
    // the type just read: the payload is read as that type reads it, whatever
    // type the document names. A payload read by a type the job does not have
    // would replace the job's own with nothing it uses.
    std::vector<std::string> unreadKeys;
    bool payloadDropped = false;
    if (payload != nullptr) {
      const std::vector<std::string_view> read = payloadKeys(found->jobType);
      for (const auto& [key, value] : payload->entries)
        if (std::ranges::find(read, key) == read.end())
          unreadKeys.push_back("spec.payload." + (util::isPrintable(key) ? key : util::quote(key)));
      api::JobPayload built = buildJobPayload(*payload, found->jobType);
      // A payload that reads as empty while the document gives keys would
      // replace the job's own with nothing: the job keeps it, and it is said.
      if (isEmpty(built) && !payload->entries.empty())
        payloadDropped = true;
      else
        req.payload = std::move(built);
    }
    auto updated = client.UpdateScheduledJob(found->id, req);
    if (!updated) return util::wrap("failed to update scheduled job", updated.error());
    // The export writes both; an edit of either is named, not taken for done.
    if (const YamlValue* type = spec.find("job_type");
        type != nullptr && !(type->isText() && type->text == found->jobType))
      warnNotSent(ctx, "job_type",
                  fmt::format("an update cannot change a job's type; the job stays {}{}",
                              ctx.warned(util::quote(found->jobType)),
                              unreadKeys.empty() ? ""
                                                 : ctx.warned(", whose payload does not read " +
                                                              text::JoinAsList(unreadKeys, "or"))));
    if (payloadDropped)
      warnNotSent(ctx, "payload",
                  fmt::format("it reads as empty for a {} job; the job keeps its payload",
                              ctx.warned(util::quote(found->jobType))));
    if (const YamlValue* enabled = spec.find("enabled");
        enabled != nullptr && !(enabled->type == YamlValue::Type::Bool && enabled->boolean == found->enabled))
      warnNotSent(ctx, "enabled",
                  fmt::format("an update cannot enable or disable a job; the job stays {}",
                              found->enabled ? "enabled" : "disabled"));
    printApplied(ctx, "ScheduledJob", true, updated->name, updated->id);
    return {};
  }

  api::CreateScheduledJobRequest req;
  for (auto [key, field] : {std::pair{"name", &req.name}, std::pair{"job_type", &req.jobType},
                            std::pair{"cron_expression", &req.cronExpression}}) {
    auto value = requiredText(spec, key, "ScheduledJob");
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  req.description = specString(spec, "description").value_or("");
  req.timezone = specStringOr(spec, "timezone", "UTC");
  if (const YamlValue* seconds = spec.find("max_runtime_seconds")) req.maxRuntimeSeconds = toInt(*seconds);
  if (payload != nullptr) req.payload = buildJobPayload(*payload, req.jobType);
  auto created = client.CreateScheduledJob(req);
  if (!created) return util::wrap("failed to create scheduled job", created.error());
  printApplied(ctx, "ScheduledJob", false, created->name, created->id);
  return {};
}

}  // namespace apply
