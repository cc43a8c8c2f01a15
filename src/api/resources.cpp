// File-resource records and the endpoints that list, read and change them.
#include "api/client.h"
#include "api/client_internal.h"
#include "api/resource.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/quote.h"

namespace api {

void decode(wire::Reader& r, EntityLinkResponse& v) {
  r.field("entityType", v.entityType);
  r.field("entityId", v.entityId);
}

namespace {

// The words of a processing state, in lower case: words run apart at
// anything but a letter, where a lower-case letter meets a capital, and
// where a run of capitals meets a capitalised word ("HTTPReady"). Services
// spell their states as they like: "PENDING", "awaiting_upload",
// "uploadFailed", "Upload complete".
std::vector<std::string> stateWords(std::string_view state) {
  auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= state.size(); ++i) {
    const char c = i < state.size() ? state[i] : '\0';
    const bool letter = isLower(c) || isUpper(c);
    const bool camel = isUpper(c) && i > 0 && isLower(state[i - 1]);
    const bool afterAcronym =
        isUpper(c) && i > 0 && isUpper(state[i - 1]) && i + 1 < state.size() && isLower(state[i + 1]);
    if ((!letter || camel || afterAcronym) && !word.empty()) words.push_back(std::exchange(word, {}));
    if (letter) word.push_back(isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return words;
}

// A word that says the upload is complete.
bool saysComplete(std::string_view word) {
  static constexpr std::string_view kComplete[] = {
      "ready",  "complete",  "completed", "confirmed",  "uploaded", "available", "processed",
      "done",   "stored",    "active",    "succeeded",  "success",  "successful", "finished",
      "ok",     "live",      "published", "valid",      "verified"};
  for (std::string_view complete : kComplete) {
    if (word == complete) return true;
  }
  return false;
}

// A word that negates completion or names a step before or instead of it:
// "not uploaded", "non-verified", "unconfirmed", "unpublished", "invalid",
// "inactive", "notOk" (a complete word run on to "in", "non" or "not"),
// "in_progress", "queued", "awaiting_scan", "thumbnailFailed",
// "completed_with_errors", "partially_stored".
bool saysShortOfComplete(std::string_view word) {
  static constexpr std::string_view kStems[] = {"un",   "pending", "progress", "queue", "wait",
                                                "await", "fail",   "error",    "partial"};
  if (word == "not" || word == "no" || word == "never" || word == "non") return true;
  for (std::string_view stem : kStems) {
    if (word.starts_with(stem)) return true;
  }
  for (std::string_view negation : {"in", "non", "not"}) {
    if (word.starts_with(negation) && saysComplete(word.substr(negation.size()))) return true;
  }
  return false;
}

// A word that names the upload itself or a step an upload passes before it
// is complete, or a repeat of one ("reupload"): the bytes sent, the confirm,
// and what the service does to them before it takes them (processing, a
// scan, a check or verification, storing them, finishing the record).
// Downloads, use and publishing come after completion, so
// "ready_for_download" is finished.
bool namesStepBeforeCompletion(std::string_view word) {
  static constexpr std::string_view kStems[] = {"upload", "confirm", "process", "scan",   "verif",
                                                "validat", "check", "complet", "finali", "ingest"};
  static constexpr std::string_view kWords[] = {"store", "storing", "finish", "finishing", "commit", "committing"};
  if (word.starts_with("re")) word.remove_prefix(2);
  for (std::string_view stem : kStems) {
    if (word.starts_with(stem)) return true;
  }
  for (std::string_view step : kWords) {
    if (word == step) return true;
  }
  return false;
}

// Words between "for" or "to" and the step they name that name no step of
// their own: "to be uploaded", "for the scan", "for file upload".
bool leadsToAStep(std::string_view word) {
  static constexpr std::string_view kWords[] = {"be", "the", "a", "an", "its", "file", "files", "data", "content", "bytes"};
  for (std::string_view filler : kWords) {
    if (word == filler) return true;
  }
  return false;
}

// Whether a processing state says, in words of its own, that the upload is
// complete, with nothing in it that takes that back. "for" or "to" (with
// "be", an article or "file" between) followed by the upload or a step of
// it names that step as still ahead: "ready_for_upload", "READY_TO_UPLOAD",
// "to_be_uploaded", "ready for the scan". Followed by anything else they
// name what the finished record is for: "ready_for_download", "ready_to_use".
// A complete word after "to be" is still ahead itself, so it says nothing
// done: "to_be_published".
bool stateSaysComplete(std::string_view state) {
  const std::vector<std::string> words = stateWords(state);
  bool complete = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (saysShortOfComplete(word)) return false;
    if (word == "for" || word == "to") {
      std::size_t next = i + 1;
      while (next < words.size() && leadsToAStep(words[next])) ++next;
      if (next < words.size() && namesStepBeforeCompletion(words[next])) return false;
      continue;
    }
    const bool toBe = i >= 2 && words[i - 2] == "to" && words[i - 1] == "be";
    if (saysComplete(word) && !toBe) complete = true;
  }
  return complete;
}

}  // namespace

bool ReadsConfirmed(const ResourceResponse& record) {
  return record.uploadedAt.isSet() && stateSaysComplete(record.processingStatus);
}

std::string WhyNotConfirmed(const ResourceResponse& record) {
  const std::string& state = record.processingStatus;
  if (state.empty()) return "with no processing state, which does not say its upload is complete";
  if (!stateSaysComplete(state)) {
    return fmt::format("in state {}, which does not say its upload is complete", util::quote(state));
  }
  if (!record.uploadedAt.isSet()) return fmt::format("in state {} but with no upload time", util::quote(state));
  return "";
}

namespace {

// A resource's metadata is anyone's free data: one record that holds a text
// or a list there instead of an object must not make a whole listing
// unreadable, so such a value reads as no metadata at all.
void lenientObjectField(wire::Reader& r, std::string_view key, JsonValue& out) {
  if (!r.ok()) return;
  wire::Json* value = r.find(key);
  if (value && value->is_object()) out = JsonValue(std::move(*value));
}

// The same for a record's processing state: the service's free word, which
// one record that sends a number, a flag or an object there must not make
// the whole listing unreadable. It reads as no state, never as confirmed.
void lenientTextField(wire::Reader& r, std::string_view key, std::string& out) {
  if (!r.ok()) return;
  const wire::Json* value = r.find(key);
  if (value && value->is_string()) out = value->get<std::string>();
}

}  // namespace

void decode(wire::Reader& r, ResourceResponse& v) {
  r.field("id", v.id);
  r.field("ownerId", v.ownerId);
  r.field("fileKey", v.fileKey);
  r.field("originalName", v.originalName);
  r.field("mimeType", v.mimeType);
  r.field("fileSize", v.fileSize);
  r.field("tags", v.tags);
  r.field("entityLinks", v.entityLinks);
  r.field("uploadMethod", v.uploadMethod);
  lenientTextField(r, "processingStatus", v.processingStatus);
  r.field("path", v.path);
  lenientObjectField(r, "metadata", v.metadata);
  r.field("uploadedAt", v.uploadedAt);
  r.field("createdAt", v.createdAt);
  r.field("updatedAt", v.updatedAt);
}

void decode(wire::Reader& r, ResourceWithURLResponse& v) {
  decode(r, static_cast<ResourceResponse&>(v));
  r.field("presignedUrl", v.presignedUrl);
}

void decode(wire::Reader& r, ListResourcesResponse& v) {
  r.field("resources", v.resources);
  r.field("total", v.total);
  r.field("page", v.page);
  r.field("limit", v.limit);
  r.field("totalPages", v.totalPages);
}

void decode(wire::Reader& r, PrepareUploadResponse& v) {
  r.field("resource", v.resource);
  r.field("uploadUrl", v.uploadUrl);
  r.field("fileKey", v.fileKey);
}

void encode(wire::Writer& w, const PrepareUploadRequest& v) {
  w.field("originalName", v.originalName);
  w.field("mimeType", v.mimeType);
  w.field("fileSize", v.fileSize);
  w.optional("entityType", v.entityType);
  w.optional("entityId", v.entityId);
  w.field("uploadMethod", v.uploadMethod);
  w.optional("path", v.path);
  w.omitEmpty("metadata", v.metadata);
}

void encode(wire::Writer& w, const UpdateResourceEntityRequest& v) {
  w.field("entityType", v.entityType);
  w.field("entityId", v.entityId);
}

namespace {

struct MetadataBody {
  const JsonValue& metadata;
};

void encode(wire::Writer& w, const MetadataBody& v) { w.field("metadata", v.metadata); }

struct TagsBody {
  const std::vector<std::string>& tags;
};

// No tags travel as null, as an absent list does.
void encode(wire::Writer& w, const TagsBody& v) { w.field("tags", v.tags); }

}  // namespace

util::Result<std::vector<ResourceResponse>> Client::ListResources(std::string_view entityType,
                                                                  std::string_view entityId) const {
  auto reply = call<ListResourcesResponse>(
      "GET", "/resources" + Query().add("entityType", entityType).add("entityId", entityId).str());
  if (!reply) return std::unexpected(reply.error());
  return std::move(reply->resources);
}

util::Result<ListResourcesResponse> Client::ListResourcesByPath(std::string_view path, std::int64_t page,
                                                                std::int64_t limit) const {
  return call<ListResourcesResponse>(
      "GET", "/resources" + Query().add("path", path).add("page", page).add("limit", limit).str());
}

util::Result<ListResourcesResponse> Client::ListAllResources(std::int64_t page, std::int64_t limit) const {
  return call<ListResourcesResponse>("GET", "/resources" + Query().add("page", page).add("limit", limit).str());
}

util::Result<ListResourcesResponse> Client::ListResourcesFiltered(const ResourceFilter& filter) const {
  Query query;
  const std::pair<std::string_view, const std::string&> texts[] = {
      {"entityType", filter.entityType}, {"entityId", filter.entityId}, {"dateFrom", filter.dateFrom},
      {"dateTo", filter.dateTo},         {"search", filter.search},     {"tags", filter.tags},
      {"path", filter.path},             {"sortBy", filter.sortBy},     {"sortOrder", filter.sortOrder},
  };
  for (const auto& [key, value] : texts) {
    if (!value.empty()) query.add(key, value);
  }
  if (filter.page > 0) query.add("page", filter.page);
  if (filter.limit > 0) query.add("limit", filter.limit);
  return call<ListResourcesResponse>("GET", "/resources" + query.str());
}

util::Result<ResourceWithURLResponse> Client::GetResource(std::string_view id) const {
  return call<ResourceWithURLResponse>("GET", requestPath("/resources/{}", id));
}

util::Status Client::UpdateResourceMetadata(std::string_view id, const JsonValue& metadata) const {
  return callNoResult("PATCH", requestPath("/resources/{}/metadata", id), MetadataBody{metadata});
}

util::Status Client::UpdateResourceTags(std::string_view id, const std::vector<std::string>& tags) const {
  return callNoResult("PATCH", requestPath("/resources/{}/tags", id), TagsBody{tags});
}

util::Status Client::AttachResourceToEntity(std::string_view id, std::string_view entityType,
                                            std::string_view entityId) const {
  return callNoResult("PATCH", requestPath("/resources/{}/entity", id),
                      UpdateResourceEntityRequest{std::string(entityType), std::string(entityId)});
}

util::Result<PrepareUploadResponse> Client::PrepareUpload(const PrepareUploadRequest& req) const {
  return call<PrepareUploadResponse>("POST", "/resources/upload", req);
}

util::Status Client::ConfirmUpload(std::string_view id) const {
  return callNoResult("POST", requestPath("/resources/{}/confirm", id));
}

}  // namespace api
