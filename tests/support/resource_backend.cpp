/*
 * Fakes the resource endpoints on a FakeService, keeping all records and switches in one
 * mutex-guarded State. Every route lambda captures that State by shared_ptr, so test setters and
 * request threads share it. A prepare records an unconfirmed resource and returns an upload URL on
 * the object store. A POST on the resource's path confirms it, the read and paged listing render
 * records through toJSON, and PATCH replaces metadata. Each handler copies its hook under the lock
 * and calls it after releasing the lock, so a hook may block or call the setters without
 * deadlocking.
 */
#include "support/resource_backend.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace testing_support {
namespace {

using Json = nlohmann::ordered_json;

// The processing state a record reports, when it reports one: `confirmed`
// once confirmed (none: no state), else `unconfirmed`; its upload time once
// confirmed, or from the prepare on when `stamped`.
struct Reported {
  // These defaults match State's, so the prepare and confirm replies, which pass no Reported, show
  // the default states whatever the setters chose.
  bool status = true;
  std::string unconfirmed = "pending";
  bool stamped = false;
  std::optional<std::string> confirmed = "ready";
};

Json toJSON(const ResourceBackend::Resource& r, const Reported& reported = {}) {
  Json out = {{"id", r.id},     {"originalName", r.originalName}, {"mimeType", r.mimeType},
              {"fileSize", r.fileSize}, {"path", r.path},         {"metadata", Json::parse(r.metadata)}};
  // With status off, a record shows neither processingStatus nor uploadedAt. A confirmed record
  // with no confirmed state still gets uploadedAt.
  if (reported.status) {
    if (!r.confirmed) {
      out["processingStatus"] = reported.unconfirmed;
    } else if (reported.confirmed) {
      out["processingStatus"] = *reported.confirmed;
    }
    if (r.confirmed || reported.stamped) out["uploadedAt"] = "2025-01-02T03:04:05Z";
  }
  if (!r.entityType.empty()) {
    out["entityLinks"] = Json::array({{{"entityType", r.entityType}, {"entityId", r.entityId}}});
  }
  return out;
}

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key, or one whose value is not a string, yields an empty string.
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Metadata as the service keeps it: as sent, or with every value that is not
// already text written as its JSON text.
std::string storedMetadata(const Json& metadata, bool asText) {
  // Non-object metadata is stored as sent even in text mode. In text mode,
  // {"a":true,"n":6,"s":"x"} becomes {"a":"true","n":"6","s":"x"}.
  if (!asText || !metadata.is_object()) return metadata.dump();
  Json stored = Json::object();
  for (const auto& [key, value] : metadata.items()) stored[key] = value.is_string() ? value : Json(value.dump());
  return stored.dump();
}

}  // namespace

ResourceBackend::ResourceBackend() {
  auto state = state_;
  const std::string storeBase = store.url();
  service.on("POST", "/api/v1/resources/upload").respond([state, storeBase](const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    // Parsing without exceptions turns a malformed body into a non-object, which is answered with
    // 400.
    if (!body.is_object()) return Reply::json(400, R"({"message":"bad prepare body"})");
    Resource r;
    r.originalName = text(body, "originalName");
    r.mimeType = text(body, "mimeType");
    r.fileSize = body.value("fileSize", std::int64_t{0});
    // A body with no path lands in "/", while a path that is not a string becomes "".
    r.path = body.contains("path") ? text(body, "path") : "/";
    r.entityType = text(body, "entityType");
    r.entityId = text(body, "entityId");
    std::function<void()> hook;
    {
      std::lock_guard lock(state->mu);
      if (body.contains("metadata")) r.metadata = storedMetadata(body["metadata"], state->metadataAsText);
      // The counter is shared with seed, so a seed after two prepares is named "seed-3".
      r.id = "res-" + std::to_string(state->next++);
      state->resources.push_back(r);
      // inFlight rises on each prepare and falls on each successful confirm, and maxInFlight keeps
      // the peak. For example, three prepares, one confirm and another prepare give 3, 2, 3, with
      // a peak of 3.
      state->maxInFlight = std::max(state->maxInFlight, ++state->inFlight);
      hook = state->onPrepared;
    }
    if (hook) hook();
    Json reply = {{"resource", toJSON(r)}, {"uploadUrl", storeBase + "/bucket/" + r.id + "?sig=x"}, {"fileKey", r.id}};
    return Reply::json(200, reply.dump());
  });
  routeConfirmations();
  service.onPrefix("GET", "/api/v1/resources/").respond([state, storeBase](const RecordedRequest& request) {
    // The id is everything after the prefix, so a path with further segments matches no record and
    // gets 404.
    const std::string id = request.path.substr(std::string("/api/v1/resources/").size());
    std::function<void()> hook;
    {
      std::lock_guard lock(state->mu);
      hook = state->onRead;
    }
    if (hook) hook();
    // The hook runs before the lock is retaken, so whatever it changes, such as a removed record,
    // is what this read sees.
    std::lock_guard lock(state->mu);
    for (const Resource& r : state->resources) {
      if (r.id != id) continue;
      Json reply = toJSON(r, {state->reportStatus, state->unconfirmedState, state->stampedAtPrepare, state->confirmedState});
      reply["presignedUrl"] = storeBase + "/bucket/" + r.id + "?sig=read";
      return Reply::json(200, reply.dump());
    }
    return Reply::json(404, R"({"message":"resource not found"})");
  });
  service.onPrefix("PATCH", "/api/v1/resources/").respond([state](const RecordedRequest& request) {
    // /api/v1/resources/<id>/metadata
    std::string rest = request.path.substr(std::string("/api/v1/resources/").size());
    // "res-3/metadata" gives "res-3"; with no slash, the whole rest is the id.
    std::string id = rest.substr(0, rest.find('/'));
    Json body = Json::parse(request.body, nullptr, false);
    std::function<void()> hook;
    {
      std::lock_guard lock(state->mu);
      // The refusal comes before the lookup, so even an unknown id gets 500.
      if (state->refuseMetadataChanges) return Reply::json(500, R"({"message":"metadata store unavailable"})");
      auto r = std::ranges::find(state->resources, id, &Resource::id);
      if (r == state->resources.end()) return Reply::json(404, R"({"message":"resource not found"})");
      // The object sent replaces the one kept: keys left out are gone.
      if (body.is_object() && body.contains("metadata")) r->metadata = storedMetadata(body["metadata"], state->metadataAsText);
      hook = state->onMarked;
    }
    if (hook) hook();
    return Reply::json(200, "{}");
  });
  service.on("GET", "/api/v1/resources").respond([state](const RecordedRequest& request) {
    std::function<void()> hook;
    {
      std::lock_guard lock(state->mu);
      hook = state->beforeListing;
    }
    if (hook) hook();
    const std::string path = request.queryParam("path").value_or("");
    const std::int64_t page = std::stoll(request.queryParam("page").value_or("1"));
    const std::int64_t limit = std::stoll(request.queryParam("limit").value_or("20"));
    std::vector<Resource> matching;
    Reported reported;
    {
      std::lock_guard lock(state->mu);
      reported = {state->reportStatus, state->unconfirmedState, state->stampedAtPrepare, state->confirmedState};
      for (const Resource& r : state->resources) {
        // The path must match exactly, so a listing without a path parameter finds only records
        // with an empty path, not the "/" a prepare defaults to.
        if ((r.confirmed || state->listUnconfirmed) && r.path == path) matching.push_back(r);
      }
    }
    Json items = Json::array();
    // Page 2 with limit 20 takes indices 20 to 39, clipped to the match count. A page past the end
    // returns no items, but total still counts every match.
    for (std::int64_t i = (page - 1) * limit; i < page * limit && i < std::int64_t(matching.size()); ++i) {
      items.push_back(toJSON(matching[std::size_t(i)], reported));
    }
    const std::int64_t total = std::int64_t(matching.size());
    Json reply = {{"resources", items}, {"total", total},       {"page", page},
                  {"limit", limit},     {"totalPages", (total + limit - 1) / limit}};
    return Reply::json(200, reply.dump());
  });
}

RouteBuilder ResourceBackend::routeConfirmations() {
  auto state = state_;
  // The builder is returned so that holdConfirmations can put a delay on the route it registers.
  return service.onPrefix("POST", "/api/v1/resources/").respond([state](const RecordedRequest& request) {
    std::string rest = request.path.substr(std::string("/api/v1/resources/").size());
    // Only the first segment is the id, so any suffix after it, such as "/res-1/confirm", confirms
    // res-1.
    std::string id = rest.substr(0, rest.find('/'));
    std::function<void()> hook;
    Json reply;
    {
      std::lock_guard lock(state->mu);
      auto r = std::ranges::find(state->resources, id, &Resource::id);
      if (r == state->resources.end()) return Reply::json(404, R"({"message":"no such upload"})");
      // Existence is checked first, then the refusal, then the earlier confirmation. A refused id
      // answers its status on every try and stays unconfirmed.
      if (auto refused = state->refuseConfirmations.find(id); refused != state->refuseConfirmations.end()) {
        return Reply::json(refused->second, R"({"message":"confirmation refused"})");
      }
      // A repeated confirmation gets 409 and leaves inFlight and the metadata untouched.
      if (r->confirmed) return Reply::json(409, R"({"message":"upload already confirmed"})");
      r->confirmed = true;
      if (!state->confirmKey.empty()) {
        Json metadata = Json::parse(r->metadata, nullptr, false);
        // Metadata that does not parse to an object gets no added key, yet the confirmation still
        // succeeds.
        if (metadata.is_object()) {
          metadata[state->confirmKey] = state->confirmValue;
          r->metadata = metadata.dump();
        }
      }
      --state->inFlight;
      reply = toJSON(*r);
      hook = state->onConfirmed;
    }
    if (hook) hook();
    return Reply::json(200, reply.dump());
  });
}

// Each call registers the confirmation route again, with this delay on the new registration.
void ResourceBackend::holdConfirmations(std::chrono::milliseconds ms) { routeConfirmations().delay(ms); }

void ResourceBackend::beforeListing(std::function<void()> hook) {
  std::lock_guard lock(state_->mu);
  state_->beforeListing = std::move(hook);
}

void ResourceBackend::onPrepared(std::function<void()> hook) {
  std::lock_guard lock(state_->mu);
  state_->onPrepared = std::move(hook);
}

void ResourceBackend::onConfirmed(std::function<void()> hook) {
  std::lock_guard lock(state_->mu);
  state_->onConfirmed = std::move(hook);
}

void ResourceBackend::onMarked(std::function<void()> hook) {
  std::lock_guard lock(state_->mu);
  state_->onMarked = std::move(hook);
}

void ResourceBackend::onRead(std::function<void()> hook) {
  std::lock_guard lock(state_->mu);
  state_->onRead = std::move(hook);
}

void ResourceBackend::listUnconfirmed(bool on) {
  std::lock_guard lock(state_->mu);
  state_->listUnconfirmed = on;
}

void ResourceBackend::keepMetadataAsText(bool on) {
  std::lock_guard lock(state_->mu);
  state_->metadataAsText = on;
}

void ResourceBackend::refuseMetadataChanges(bool on) {
  std::lock_guard lock(state_->mu);
  state_->refuseMetadataChanges = on;
}

void ResourceBackend::refuseConfirmationOf(std::string id, int status) {
  std::lock_guard lock(state_->mu);
  // A status of 0 lifts the refusal for that id.
  if (status == 0) {
    state_->refuseConfirmations.erase(id);
  } else {
    state_->refuseConfirmations[std::move(id)] = status;
  }
}

void ResourceBackend::reportProcessingStatus(bool on) {
  std::lock_guard lock(state_->mu);
  state_->reportStatus = on;
}

void ResourceBackend::reportUnconfirmedAs(std::string state) {
  std::lock_guard lock(state_->mu);
  state_->unconfirmedState = std::move(state);
  // Setting a state also turns on the upload stamp from prepare on, and no setter turns the stamp
  // off.
  state_->stampedAtPrepare = true;
}

void ResourceBackend::addAtConfirm(std::string key, std::string value) {
  std::lock_guard lock(state_->mu);
  state_->confirmKey = std::move(key);
  state_->confirmValue = std::move(value);
}

void ResourceBackend::reportConfirmedAs(std::optional<std::string> state) {
  std::lock_guard lock(state_->mu);
  state_->confirmedState = std::move(state);
}

void ResourceBackend::remove(const std::string& id) {
  std::lock_guard lock(state_->mu);
  std::erase_if(state_->resources, [&](const Resource& r) { return r.id == id; });
}

void ResourceBackend::seed(Resource resource, bool confirmed) {
  std::lock_guard lock(state_->mu);
  // A seed keeps the id it is given; an empty id is named "seed-N" from the prepare counter.
  if (resource.id.empty()) resource.id = "seed-" + std::to_string(state_->next++);
  resource.confirmed = confirmed;
  state_->resources.push_back(std::move(resource));
}

std::vector<ResourceBackend::Resource> ResourceBackend::resources() const {
  std::lock_guard lock(state_->mu);
  return state_->resources;
}

std::optional<std::string> ResourceBackend::bytes(const std::string& id) const { return store.get("/bucket/" + id); }

int ResourceBackend::maxInFlight() const {
  std::lock_guard lock(state_->mu);
  return state_->maxInFlight;
}

}  // namespace testing_support
