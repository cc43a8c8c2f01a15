// File resources: listed page by page on both services, each copied through
// a chain of requests (download address, download, prepare, upload, confirm)
// any step of which fails the record, then tagged and linked.
#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/paging.h"
#include "util/short_forms.h"
#include "migrate/migrate.h"
#include "migrate/migrate_kind.h"
#include "api/service_pages.h"

namespace migrate {
namespace {

constexpr std::int64_t kPageSize = 50;

// Reads every page from page 1, handing each page's resources to `take`. Stops
// after the page numbered totalPages or an empty page, and fails on a service
// that keeps reporting pages past what its total needs. On failure returns
// the number of the page that failed.
template <typename Take>
util::Result<void> listAllPages(const api::Client& client, Take take, std::int64_t& failedPage) {
  api::ServicePages pages(kPageSize);
  for (std::int64_t page = 1;; ++page) {
    auto reply = client.ListAllResources(page, kPageSize);
    if (!reply) {
      failedPage = page;
      return std::unexpected(reply.error());
    }
    auto more = pages.more(page, reply->resources.size(), reply->total, reply->totalPages);
    take(reply->resources);
    if (!more) {
      failedPage = page + 1;
      return std::unexpected(more.error());
    }
    if (!*more) return {};
  }
}

// Links point at tasks, budgets and accounts by their IDs on the source; the
// copies of those are found through the run's maps.
std::string remapEntity(const idMap& ids, const std::string& type, const std::string& id) {
  if (type == "todolist") return remapID(ids.tasks, id);
  if (type == "budget") return remapID(ids.budgets, id);
  if (type == "account") return remapID(ids.accounts, id);
  return id;
}

// The source's metadata without migration markers of its own: the markers
// of this copy are set once the copy is complete.
api::JsonValue carriedMetadata(const api::ResourceResponse& resource) {
  api::JsonValue metadata = api::JsonValue::object();
  if (resource.metadata.isObject()) {
    for (const auto& [key, value] : resource.metadata.raw().items()) {
      if (key != "source_id" && key != "migrated_at") metadata.raw()[key] = value;
    }
  }
  return metadata;
}

// The source's tags and entity links, each only where `copy` (the target's
// record, empty for a new copy) lacks it: a run stopped after the marker
// leaves them to the next one.
void addTagsAndLinks(const migrationRun& run, const api::ResourceResponse& resource, const std::string& newID,
                     const api::ResourceResponse& copy, std::vector<std::string>& laterErrors,
                     const std::string& entryPrefix) {
  const bool tagsMissing = std::ranges::any_of(
      resource.tags, [&](const std::string& tag) { return std::ranges::find(copy.tags, tag) == copy.tags.end(); });
  if (tagsMissing) {
    if (auto tagged = run.target.UpdateResourceTags(newID, resource.tags); !tagged) {
      laterErrors.push_back(entryPrefix + "failed to set tags: " + tagged.error().message);
    }
  }
  for (const api::EntityLinkResponse& link : resource.entityLinks) {
    std::string entityID = remapEntity(run.ids, link.entityType, link.entityId);
    const bool linked = std::ranges::any_of(copy.entityLinks, [&](const api::EntityLinkResponse& has) {
      return has.entityType == link.entityType && has.entityId == entityID;
    });
    if (linked) continue;
    if (auto attached = run.target.AttachResourceToEntity(newID, link.entityType, entityID); !attached) {
      laterErrors.push_back(entryPrefix + fmt::format("failed to attach to {}/{}: {}", link.entityType,
                                                      util::shortID(entityID), attached.error().message));
    }
  }
}

// Copies one resource; the new ID, or the error entry's text after the label
// and short source ID.
util::Result<std::string> copyResource(const migrationRun& run, const api::ResourceResponse& resource,
                                       std::vector<std::string>& laterErrors, const std::string& entryPrefix) {
  auto withURL = run.source.GetResource(resource.id);
  if (!withURL) return util::wrap("failed to get download URL", withURL.error());
  if (withURL->presignedUrl.empty()) return util::fail("no presigned URL available");
  auto bytes = run.source.DownloadFromURL(withURL->presignedUrl);
  if (!bytes) return util::wrap("download failed", bytes.error());

  api::JsonValue metadata = carriedMetadata(resource);
  api::PrepareUploadRequest req{.originalName = resource.originalName,
                                .mimeType = resource.mimeType,
                                .fileSize = static_cast<std::int64_t>(bytes->size()),
                                .uploadMethod = "cli_migration",
                                .path = resource.path,
                                .metadata = metadata};
  auto prepared = run.target.PrepareUpload(req);
  if (!prepared) return util::wrap("prepare upload failed", prepared.error());
  if (auto sent = run.target.UploadToPresignedURL(prepared->uploadUrl, *bytes, resource.mimeType); !sent) {
    return util::wrap("upload failed", sent.error());
  }
  const std::string& newID = prepared->resource.id;
  if (auto confirmed = run.target.ConfirmUpload(newID); !confirmed) return util::wrap("confirm failed", confirmed.error());

  // Only a complete copy carries the marker: one that broke off before this
  // point is copied again by the next run.
  api::JsonValue markers = migrationMeta(resource.id);
  for (const auto& [key, value] : markers.raw().items()) metadata.raw()[key] = value;
  if (auto marked = run.target.UpdateResourceMetadata(newID, metadata); !marked) {
    laterErrors.push_back(entryPrefix + "failed to set migration marker: " + marked.error().message);
  }
  addTagsAndLinks(run, resource, newID, api::ResourceResponse{}, laterErrors, entryPrefix);
  return newID;
}

}  // namespace

util::Result<migrationStats> migrateResources(const migrationRun& run) {
  migrationStats stats{.entity = "resources"};
  std::ostream& out = run.io.out;
  idMapping& map = run.ids.resources;

  std::vector<api::ResourceResponse> resources;
  std::int64_t failedPage = 0;
  auto listed = listAllPages(
      run.source, [&](std::vector<api::ResourceResponse>& page) { std::move(page.begin(), page.end(), std::back_inserter(resources)); },
      failedPage);
  if (!listed) return util::wrap(fmt::format("fetching resources page {}", failedPage), listed.error());
  stats.fetched = static_cast<std::int64_t>(resources.size());

  // The target's marked copies by their ID, for completing them.
  std::map<std::string, api::ResourceResponse> copies;
  // A failed target page ends the prefill, keeping what the earlier pages gave.
  auto prefilled = listAllPages(
      run.target,
      [&](const std::vector<api::ResourceResponse>& page) {
        for (const api::ResourceResponse& copy : page) {
          std::string sourceID = sourceIDFromMetadata(copy.metadata);
          if (sourceID.empty()) continue;
          map[sourceID] = copy.id;
          copies[copy.id] = copy;
        }
      },
      failedPage);
  if (!prefilled) {
    run.io.err << fmt::format("  warning: could not check target resources: {}\n",
                              run.io.shownOnErr(prefilled.error().message));
  }
  out << fmt::format("Migrating {} resource(s)...\n", stats.fetched);

  for (const api::ResourceResponse& resource : resources) {
    std::string label = run.io.shown(resource.originalName);
    std::string shortSource = util::shortID(resource.id);
    if (auto copied = map.find(resource.id); copied != map.end()) {
      ++stats.skipped;
      out << fmt::format("  skipped (already migrated): {} ({})\n", label, shortSource);
      if (auto copy = copies.find(copied->second); !run.dryRun && copy != copies.end()) {
        addTagsAndLinks(run, resource, copy->first, copy->second, stats.errors,
                        fmt::format("resource {} ({}): ", util::quote(resource.originalName), shortSource));
      }
      continue;
    }
    if (run.dryRun) {
      out << fmt::format("  [dry-run] would migrate resource: {} ({}, {}, {} bytes)\n", label, shortSource,
                         run.io.shown(resource.mimeType), resource.fileSize);
      if (!resource.entityLinks.empty()) {
        out << fmt::format("    + {} entity link(s)\n", resource.entityLinks.size());
      }
      ++stats.created;
      continue;
    }
    std::string entryPrefix = fmt::format("resource {} ({}): ", util::quote(resource.originalName), shortSource);
    std::vector<std::string> laterErrors;
    auto copied = copyResource(run, resource, laterErrors, entryPrefix);
    if (!copied) {
      ++stats.failed;
      stats.errors.push_back(entryPrefix + copied.error().message);
      continue;
    }
    stats.errors.insert(stats.errors.end(), laterErrors.begin(), laterErrors.end());
    map[resource.id] = *copied;
    ++stats.created;
    out << fmt::format("  migrated resource: {} ({} -> {})\n", label, shortSource, util::shortID(*copied));
  }
  return stats;
}

}  // namespace migrate
