// File resources: files stored by the service, with their storage key, name,
// MIME type, size, tags, entity links, virtual folder path and metadata, and
// the records of the three-step upload (prepare, send to storage, confirm).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/json_value.h"
#include "api/time.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

struct EntityLinkResponse {
  std::string entityType;
  std::string entityId;
};

struct ResourceResponse {
  std::string id;
  std::string ownerId;
  std::string fileKey;
  std::string originalName;
  std::string mimeType;
  std::int64_t fileSize = 0;
  std::vector<std::string> tags;
  std::vector<EntityLinkResponse> entityLinks;
  std::string uploadMethod;  // such as "cli_upload"
  std::string processingStatus;
  std::string path;
  JsonValue metadata;
  Time uploadedAt;
  Time createdAt;
  Time updatedAt;
};

// A resource with a temporary URL that downloads it without credentials.
struct ResourceWithURLResponse : ResourceResponse {
  std::string presignedUrl;
};

struct ListResourcesResponse {
  std::vector<ResourceResponse> resources;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t limit = 0;
  std::int64_t totalPages = 0;
};

struct PrepareUploadRequest {
  std::string originalName;
  std::string mimeType;
  std::int64_t fileSize = 0;
  std::optional<std::string> entityType;
  std::optional<std::string> entityId;
  std::string uploadMethod;  // "cli_upload", or "cli_migration" for copies between servers
  std::optional<std::string> path;
  JsonValue metadata;  // omitted when empty
};

struct PrepareUploadResponse {
  ResourceResponse resource;
  std::string uploadUrl;  // presigned: carries its own permission
  std::string fileKey;
};

struct UpdateResourceEntityRequest {
  std::string entityType;
  std::string entityId;
};

// The filter of ListResourcesFiltered; it travels in the query string. Texts
// are left out when empty, page and limit unless above 0. tags is one value:
// the user's comma-separated list as typed.
struct ResourceFilter {
  std::string entityType;
  std::string entityId;
  std::string dateFrom;
  std::string dateTo;
  std::string search;
  std::string tags;
  std::string path;
  std::string sortBy;
  std::string sortOrder;
  std::int64_t page = 0;
  std::int64_t limit = 0;
};

// Whether a record, as the service reads it back, says its upload was
// confirmed: it names the time its upload was completed, and a word of its
// processing state says the upload is complete ("ready", "complete",
// "uploaded", "processed", "stored", "ok", "live", "published", "valid",
// "verified", ... in any case or spelling) while no word of it negates that
// or names a step before or instead of completion ("not", "no", "non",
// "never", a word beginning "un", a complete word run on to "in", "non" or
// "not" as in "invalid", "pending", "progress", "queued", "wait", "await",
// "fail", "error", "partial"; "for", "to" or "to be" followed by the upload
// or a step of it before completion, as in "ready_for_upload",
// "to_be_uploaded" or "ready_for_scan", while "ready_for_download" and
// "ready_to_use" are finished; a complete word after "to be", as in
// "to_be_published"). A service may stamp the time at prepare, and words
// such as "created", "new" or "incomplete" say nothing of the bytes: only a
// state that says complete proves them, and any other state, or none, is
// read as not confirmed. This is the rule where nothing else proves the
// confirm: one this client saw answered with success, which its callers
// note in their journals, is proof whatever the state says.
bool ReadsConfirmed(const ResourceResponse& record);

// Why a record does not read as confirmed, to follow "reads back" in a
// message: its state quoted and what it lacks. Empty when it reads as
// confirmed.
std::string WhyNotConfirmed(const ResourceResponse& record);

void decode(wire::Reader& r, EntityLinkResponse& v);
void decode(wire::Reader& r, ResourceResponse& v);
void decode(wire::Reader& r, ResourceWithURLResponse& v);
void decode(wire::Reader& r, ListResourcesResponse& v);
void decode(wire::Reader& r, PrepareUploadResponse& v);

void encode(wire::Writer& w, const PrepareUploadRequest& v);
void encode(wire::Writer& w, const UpdateResourceEntityRequest& v);

}  // namespace api
