#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_kinds.h"
#include "api/wire.h"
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

// Whole days, written as 7, 7.0 or 1e3; a fraction of a day is refused, as
// cutting it off would send another retention than the one written.
util::Result<std::int64_t> payloadDays(const YamlValue& v, const std::string& path) {
  if (v.isNull()) return std::int64_t{0};
  if (v.type == YamlValue::Type::Int) return v.integer;
  if (v.type == YamlValue::Type::Float && std::isfinite(v.number) && std::abs(v.number) < 9.2e18 &&
      std::trunc(v.number) == v.number)
    return toInt(v);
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

// The key the service holds a payload's document key under.
std::string_view wireKey(std::string_view key) {
  if (key == "title_template") return "titleTemplate";
  if (key == "retention_days") return "retentionDays";
  if (key == "data_path") return "dataPath";
  return key;
}

// The payload an update sends: the one the service holds, with each key the
// document changed set (or removed, when the document empties it or leaves
// it out) and nothing else; none when the document changes no key. The
// service replaces a payload whole, so keys qv has no field for stay only
// by being sent back as they were read. A document that names another type
// than the job's was not written from this job's payload, so a key it
// leaves out is not taken as removed.
util::Result<std::optional<api::JsonValue>> editedPayload(const api::ScheduledJob& job, const YamlValue& written,
                                                          const api::JobPayload& read,
                                                          std::span<const std::string_view> keys, bool retyped) {
  auto asWritten = api::wire::toJson(read);
  if (!asWritten) return std::unexpected(asWritten.error());
  auto held = api::wire::toJson(job.payload);
  if (!held) return std::unexpected(held.error());
  api::wire::Json out = job.rawPayload.isObject() ? job.rawPayload.raw() : api::wire::Json::object();
  bool changed = false;
  for (const std::string_view key : keys) {
    if (retyped && written.find(key) == nullptr) continue;
    const std::string wire(wireKey(key));
    const auto now = asWritten->find(wire);
    const auto was = held->find(wire);
    const bool hasNow = now != asWritten->end();
    if (hasNow == (was != held->end()) && (!hasNow || *now == *was)) continue;
    changed = true;
    if (hasNow) out[wire] = *now;
    else out.erase(wire);
  }
  if (!changed) return std::nullopt;
  return api::JsonValue(std::move(out));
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
      if (payload->isMap() && payload->entries.empty()) {
        // "payload: {}" is the way to empty a payload, whatever it holds.
        req.payload = api::JsonValue::object();
      } else if (!unreadKeys.empty() && !retyped) {
        return util::fail(unreadMessage(unreadKeys, found->jobType));
      } else if (!unreadKeys.empty() && payloadIsEmpty(built->payload)) {
        // Keys meant for the type the document names read as nothing for
        // the job's own: the job keeps its payload, and it is said.
        payloadDropped = true;
      } else if (const auto keys = jobPayloadKeys(found->jobType)) {
        auto edited = editedPayload(*found, *payload, built->payload, *keys, retyped);
        if (!edited) return std::unexpected(edited.error());
        req.payload = std::move(*edited);
      }
      // Otherwise qv does not read the job's payload, and "payload:" with
      // nothing under it (the last release's export wrote it so) says
      // nothing of it: the job keeps its own.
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
