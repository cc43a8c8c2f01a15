#include <fmt/format.h>

#include "apply/apply_kinds.h"
#include "resolve/lookup.h"
#include "util/quote.h"

namespace apply {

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
    // A job's type cannot change: the document's type only decides which
    // payload keys are read, and the job's own type stands in without one.
    if (payload != nullptr) req.payload = buildJobPayload(*payload, specString(spec, "job_type").value_or(found->jobType));
    auto updated = client.UpdateScheduledJob(found->id, req);
    if (!updated) return util::wrap("failed to update scheduled job", updated.error());
    // The export writes both; an edit of either is named, not taken for done.
    if (const YamlValue* type = spec.find("job_type");
        type != nullptr && !(type->isText() && type->text == found->jobType))
      warnNotSent(ctx, "job_type",
                  fmt::format("an update cannot change a job's type; the job stays {}",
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
