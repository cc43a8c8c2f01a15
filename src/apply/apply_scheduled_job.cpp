#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_kinds.h"
#include "apply/job_payload.h"
#include "resolve/lookup.h"
#include "text/strings.h"
#include "util/quote.h"

namespace apply {

namespace {

// "spec.payload.<key>", the key quoted when it holds what should not be
// shown as it is.
std::string payloadPath(std::string_view key) {
  return "spec.payload." + (util::isPrintable(key) ? std::string(key) : util::quote(key));
}

// A value as a refusal names it, with how to write a boolean as text.
std::string notText(const std::string& path, const YamlValue& v) {
  if (v.type == YamlValue::Type::Bool)
    return fmt::format("{} must be text, not a boolean (put it in quotes: {})", path, util::quote(v.text));
  return fmt::format("{} must be text, not {}", path, describeValue(v));
}

// A text key: text as it is, a number as it is written (title: 2026 is the
// title "2026"), nothing for null.
util::Result<std::string> payloadText(const YamlValue& v, const std::string& path) {
  if (v.isNull()) return std::string();
  if (v.isText() || v.isNumber()) return v.text;
  return util::fail(notText(path, v));
}

util::Result<std::vector<std::string>> payloadTags(const YamlValue& v, const std::string& path) {
  if (v.isNull()) return std::vector<std::string>{};
  if (!v.isList())
    return util::fail(fmt::format("{} must be a list such as [a, b], not {}", path, describeValue(v)));
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    const YamlValue& item = v.items[i];
    if (!item.isText() && !item.isNumber()) return util::fail(notText(fmt::format("{}[{}]", path, i), item));
    tags.push_back(item.text);
  }
  return tags;
}

// Whole days; a fraction of a day is cut off, as the days are counted.
util::Result<std::int64_t> payloadDays(const YamlValue& v, const std::string& path) {
  if (v.isNull()) return std::int64_t{0};
  if (v.type == YamlValue::Type::Int) return v.integer;
  if (v.type == YamlValue::Type::Float && std::isfinite(v.number) && std::abs(v.number) < 9.2e18) return toInt(v);
  return util::fail(fmt::format("{} must be a whole number of days, not {}", path,
                                v.isNumber() ? v.text : describeValue(v)));
}

util::Status readPayloadKey(std::string_view key, const YamlValue& v, api::JobPayload& p) {
  const std::string path = payloadPath(key);
  auto text = [&](std::string& field) -> util::Status {
    auto value = payloadText(v, path);
    if (!value) return std::unexpected(value.error());
    field = std::move(*value);
    return {};
  };
  if (key == "title") return text(p.title);
  if (key == "description") return text(p.description);
  if (key == "deadline") return text(p.deadline);
  if (key == "query") return text(p.query);
  if (key == "prompt") return text(p.prompt);
  if (key == "title_template") return text(p.titleTemplate);
  if (key == "data_path") return text(p.dataPath);
  if (key == "tags") {
    auto tags = payloadTags(v, path);
    if (!tags) return std::unexpected(tags.error());
    p.tags = std::move(*tags);
    return {};
  }
  auto days = payloadDays(v, path);
  if (!days) return std::unexpected(days.error());
  p.retentionDays = *days;
  return {};
}

bool payloadIsEmpty(const api::JobPayload& p) {
  return p.title.empty() && p.description.empty() && p.tags.empty() && p.deadline.empty() && p.query.empty() &&
         p.prompt.empty() && p.titleTemplate.empty() && p.retentionDays == 0 && p.dataPath.empty();
}

// Why payload keys a job of `jobType` does not read are not sent.
std::string unreadMessage(const std::vector<std::string>& unread, std::string_view jobType) {
  const std::string keys = text::JoinAsList(unread, "and");
  const char* verb = unread.size() == 1 ? "is" : "are";
  const auto read = jobPayloadKeys(jobType);
  if (!read)
    return fmt::format("{} cannot be sent: qv does not read the payload of a {} job; leave spec.payload out (an "
                       "update then keeps the job's payload), or write \"payload: {{}}\" for an empty one",
                       keys, util::quote(jobType));
  return fmt::format("{} {} not read for a {} job, whose payload takes {}", keys, verb, util::quote(jobType),
                     text::JoinAsList(std::vector<std::string>(read->begin(), read->end()), "and"));
}

}  // namespace

util::Result<DocumentPayload> buildJobPayload(const YamlValue& value, std::string_view jobType) {
  DocumentPayload out;
  if (value.isNull()) return out;
  if (!value.isMap()) return util::fail("spec.payload must be a mapping, not " + describeValue(value));
  const auto read = jobPayloadKeys(jobType);
  for (const auto& [key, entry] : value.entries) {
    if (!read || std::ranges::find(*read, key) == read->end()) {
      out.unread.push_back(payloadPath(key));
      continue;
    }
    if (auto status = readPayloadKey(key, entry, out.payload); !status) return std::unexpected(status.error());
  }
  return out;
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
    const YamlValue* type = spec.find("job_type");
    const bool retyped = type != nullptr && !(type->isText() && type->text == found->jobType);
    // A job's type cannot change, and the service holds the payload under
    // the type just read: the payload is read as that type reads it, whatever
    // type the document names. A payload read by a type the job does not have
    // would replace the job's own with nothing it uses.
    std::vector<std::string> unreadKeys;
    bool payloadDropped = false;
    if (payload != nullptr) {
      auto built = buildJobPayload(*payload, found->jobType);
      if (!built) return std::unexpected(built.error());
      unreadKeys = built->unread;
      if (!jobPayloadKeys(found->jobType) && payload->isNull()) {
        // "payload:" with nothing under it says nothing of a payload qv
        // cannot show (the last release's export wrote it so): the job
        // keeps its own, and only "payload: {}" empties it.
      } else if (unreadKeys.empty()) {
        req.payload = std::move(built->payload);
      } else if (!retyped) {
        return util::fail(unreadMessage(unreadKeys, found->jobType));
      } else if (payloadIsEmpty(built->payload)) {
        // Keys meant for the type the document names read as nothing for
        // the job's own: the job keeps its payload, and it is said.
        payloadDropped = true;
      } else {
        req.payload = std::move(built->payload);
      }
    }
    auto updated = client.UpdateScheduledJob(found->id, req);
    if (!updated) return util::wrap("failed to update scheduled job", updated.error());
    // The export writes both; an edit of either is named, not taken for done.
    if (retyped)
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
  if (payload != nullptr) {
    auto built = buildJobPayload(*payload, req.jobType);
    if (!built) return std::unexpected(built.error());
    if (!built->unread.empty()) return util::fail(unreadMessage(built->unread, req.jobType));
    req.payload = std::move(built->payload);
  }
  auto created = client.CreateScheduledJob(req);
  if (!created) return util::wrap("failed to create scheduled job", created.error());
  printApplied(ctx, "ScheduledJob", false, created->name, created->id);
  return {};
}

}  // namespace apply
