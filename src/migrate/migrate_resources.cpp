// File resources: listed page by page on both services, each copied through
// a chain of requests (download address, download, prepare, upload, confirm,
// marker) any step of which fails the record, then tagged and linked, and
// given its time of copy last. The creation is on record in the journal from
// the prepare until the copy carries its marker.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/short_forms.h"
#include "migrate/migrate.h"
#include "migrate/migrate_kind.h"
#include "api/service_pages.h"
#include "api/wire.h"
#include "fileio/errors.h"
#include "migrate/migrate_journal.h"
#include "util/quote.h"

namespace migrate {
namespace {

constexpr std::int64_t kPageSize = 50;
constexpr std::string_view kResources = "resources";

// Reads every page from page 1, handing each page's resources to `take`,
// until the walk ends; a page that fails, or breaks the walk, is named in
// the error.
template <typename Take>
util::Status listAllPages(const api::Client& client, Take take) {
  api::ServicePages pages(kPageSize);
  for (std::int64_t page = 1;; ++page) {
    auto reply = client.ListAllResources(page, kPageSize);
    if (!reply) return util::wrap(fmt::format("page {}", page), reply.error());
    auto more = pages.more(page, reply->resources, reply->total, reply->totalPages);
    if (!more) return std::unexpected(more.error());
    take(reply->resources);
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

// The prepare request of a copy of `resource` holding `size` bytes.
api::PrepareUploadRequest prepareRequest(const api::ResourceResponse& resource, std::int64_t size) {
  return {.originalName = resource.originalName,
          .mimeType = resource.mimeType,
          .fileSize = size,
          .uploadMethod = "cli_migration",
          .path = resource.path,
          .metadata = carriedMetadata(resource)};
}

// The source's tags and entity links, each only where `copy` (the target's
// record, empty for a new copy) lacks it: a run stopped after the marker
// leaves them to the next one. Whether all of them reached the copy.
bool addTagsAndLinks(const migrationRun& run, const api::ResourceResponse& resource, const std::string& newID,
                     const api::ResourceResponse& copy, std::vector<std::string>& laterErrors,
                     const std::string& entryPrefix) {
  bool complete = true;
  const bool tagsMissing = std::ranges::any_of(
      resource.tags, [&](const std::string& tag) { return std::ranges::find(copy.tags, tag) == copy.tags.end(); });
  if (tagsMissing) {
    if (auto tagged = run.target.UpdateResourceTags(newID, resource.tags); !tagged) {
      complete = false;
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
      complete = false;
      laterErrors.push_back(entryPrefix + fmt::format("failed to attach to {}/{}: {}", link.entityType,
                                                      util::shortID(entityID), attached.error().message));
    }
  }
  return complete;
}

// The metadata a copy carries: the source's own, then the markers.
api::JsonValue copyMetadata(const api::ResourceResponse& resource, bool complete) {
  api::JsonValue metadata = carriedMetadata(resource);
  api::JsonValue markers = migrationMeta(resource.id);
  metadata.raw()["source_id"] = markers.raw()["source_id"];
  if (complete) metadata.raw()["migrated_at"] = markers.raw()["migrated_at"];
  return metadata;
}

// Tags, links and then the time of copy, on a copy that carries its marker.
void finishCopy(const migrationRun& run, const api::ResourceResponse& resource, const std::string& copyID,
                const api::ResourceResponse& copy, std::vector<std::string>& laterErrors,
                const std::string& entryPrefix) {
  if (!addTagsAndLinks(run, resource, copyID, copy, laterErrors, entryPrefix)) return;
  if (auto done = run.target.UpdateResourceMetadata(copyID, copyMetadata(resource, true)); !done) {
    // The copy has all it should; without its time of copy the next run
    // only looks it over again.
    laterErrors.push_back(entryPrefix + "failed to set the time of copy: " + done.error().message);
  }
}

// Confirms, marks and finishes a copy whose bytes are stored; the marker
// failing fails the record, which stays on record for the next run.
util::Result<std::string> markCopy(const migrationRun& run, const api::ResourceResponse& resource,
                                   const std::string& copyID, std::vector<std::string>& laterErrors,
                                   const std::string& entryPrefix) {
  if (auto marked = run.target.UpdateResourceMetadata(copyID, copyMetadata(resource, false)); !marked) {
    return util::wrap(fmt::format("created as {} but its marker could not be set", util::shortID(copyID)),
                      marked.error());
  }
  // A record that could not be taken off is settled by the next run, which
  // finds the copy by its marker.
  if (run.journal != nullptr) (void)run.journal->settle(kResources, resource.id);
  finishCopy(run, resource, copyID, api::ResourceResponse{}, laterErrors, entryPrefix);
  return copyID;
}

// The source's bytes, written to an unnamed temporary file as they arrive
// and sent from it: a resource of any size is copied in the memory of one
// piece. The file goes when it is closed, however the run ends.
class spooledBytes {
 public:
  static util::Result<spooledBytes> create() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return spooledBytes(fd);
    // A file system without unnamed files gets a named one, unlinked at once.
    std::string path = dir + "/qv-migrate-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(fileio::SysError("create a temporary file in", dir, errno));
    ::unlink(path.c_str());
    return spooledBytes(fd);
  }
  spooledBytes(spooledBytes&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), size_(other.size_), failure_(std::move(other.failure_)) {}
  spooledBytes& operator=(spooledBytes&&) = delete;
  ~spooledBytes() {
    if (fd_ >= 0) ::close(fd_);
  }

  void append(std::string_view piece) {
    while (!piece.empty() && !failure_) {
      ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = fileio::SysError("write", "a temporary file", n < 0 ? errno : EIO);
        return;
      }
      size_ += n;
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Whether `piece` is what the file holds at `offset`.
  bool holdsAt(std::int64_t offset, std::string_view piece) const {
    std::string mine(piece.size(), '\0');
    std::size_t got = 0;
    while (got < mine.size()) {
      const auto at = static_cast<off_t>(offset + static_cast<std::int64_t>(got));
      ssize_t n = ::pread(fd_, mine.data() + got, mine.size() - got, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return mine == piece;
  }
  // The descriptor positioned at the first byte, for sending them all.
  util::Result<int> rewound() const {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return std::unexpected(fileio::SysError("seek", "a temporary file", errno));
    return fd_;
  }
  std::int64_t size() const { return size_; }
  const std::optional<util::Error>& failure() const { return failure_; }

 private:
  explicit spooledBytes(int fd) : fd_(fd) {}
  int fd_;
  std::int64_t size_ = 0;
  std::optional<util::Error> failure_;
};

// Whether the copy an earlier run left holds the source's bytes; nothing
// when that cannot be told now (the next run looks again). No more of the
// copy is read than one byte past what the source holds: a copy that holds
// more, however much (a store that never stops sending), is not the source's.
util::Result<bool> holdsTheBytes(const migrationRun& run, const api::ResourceResponse& copy,
                                 const spooledBytes& bytes) {
  auto withURL = run.target.GetResource(copy.id);
  if (!withURL) return util::wrap("failed to check the copy an earlier run left", withURL.error());
  if (withURL->presignedUrl.empty()) return false;
  std::int64_t received = 0;
  bool same = true;
  auto stored = run.target.DownloadFromURL(withURL->presignedUrl, bytes.size() + 1, [&](std::string_view piece) {
    if (same && !bytes.holdsAt(received, piece)) same = false;
    received += static_cast<std::int64_t>(piece.size());
  });
  if (received > bytes.size()) return false;
  if (!stored) {
    // Storage refusing the download holds no such object: the upload never
    // arrived. Any other failure says nothing either way.
    if (certainlyRefused(stored.error())) return false;
    return util::wrap("failed to check the copy an earlier run left", stored.error());
  }
  return same && received == bytes.size();
}

// Notes in the journal that the copy's confirm was answered with success,
// before the marker is sent: a run stopped in between leaves the proof for
// the next one. A note that cannot be written only leaves that run to read
// the copy's state.
void noteConfirmed(const migrationRun& run, const api::ResourceResponse& resource, const std::string& copyID) {
  if (run.journal != nullptr) (void)run.journal->confirmed(kResources, resource.id, copyID);
}

// Confirms a copy an earlier run left with the source's bytes. A refusal
// says only that this confirm was not carried out: the copy counts as
// confirmed when an earlier confirm of it was answered with success
// (`noted`, the journal's proof), or when the target then reads it back
// confirmed; else it fails, and the user is told what the target holds and
// what to do, since a state that stays as it is fails every later run the
// same way.
util::Status confirmLeftCopy(const migrationRun& run, const api::ResourceResponse& resource,
                             const std::string& copyID, bool noted) {
  auto confirmed = run.target.ConfirmUpload(copyID);
  if (confirmed) {
    noteConfirmed(run, resource, copyID);
    return {};
  }
  if (!certainlyRefused(confirmed.error())) return util::wrap("confirm failed", confirmed.error());
  if (noted) return {};
  const std::string refused = "confirm failed: " + confirmed.error().message;
  auto reread = run.target.GetResource(copyID);
  if (!reread) {
    return util::fail(fmt::format("{}; copy {} could not be read back ({}); the next run tries again", refused,
                                  copyID, reread.error().message));
  }
  if (api::ReadsConfirmed(*reread)) return {};
  const std::string context = run.targetContext.empty() ? "" : " --context " + run.targetContext;
  return util::fail(fmt::format("{}; copy {} reads back {}: see it with 'qv describe resource {}{}', or remove it "
                                "from the target to copy {} again",
                                refused, copyID, api::WhyNotConfirmed(*reread), copyID, context,
                                util::quote(resource.originalName)));
}

// Copies one resource; the new ID, or the error entry's text after the label
// and short source ID.
util::Result<std::string> copyResource(const migrationRun& run, const api::ResourceResponse& resource,
                                       leftBehindCopies<api::ResourceResponse>& leftBehind,
                                       std::vector<std::string>& laterErrors, const std::string& entryPrefix) {
  auto withURL = run.source.GetResource(resource.id);
  if (!withURL) return util::wrap("failed to get download URL", withURL.error());
  if (withURL->presignedUrl.empty()) return util::fail("no presigned URL available");
  auto bytes = spooledBytes::create();
  if (!bytes) return util::wrap("download failed", bytes.error());
  // The listing's size may be short of what the resource holds: the copy
  // takes what arrives, and only a store that never stops sending fails the
  // record, at the ceiling.
  auto downloaded = run.source.DownloadFromURL(
      withURL->presignedUrl, run.maxResourceBytes, [&](std::string_view piece) { bytes->append(piece); },
      "a copy may hold");
  if (!downloaded) return util::wrap("download failed", downloaded.error());
  if (bytes->failure()) return util::wrap("download failed", *bytes->failure());

  createJournal* journal = run.journal;
  if (journal != nullptr) {
    // A copy an earlier run made but did not mark is completed when it
    // holds the bytes; one without them (its upload never arrived) is left
    // as the unconfirmed record it is, and a new copy made.
    if (auto recorded = journal->pending(kResources, resource.id)) {
      if (auto copy = leftBehind.find(*recorded, run.io)) {
        auto proven = holdsTheBytes(run, *copy, *bytes);
        if (!proven) return std::unexpected(proven.error());
        if (*proven) {
          const bool noted = recorded->confirmed && recorded->copyID == copy->id;
          if (auto confirmed = confirmLeftCopy(run, resource, copy->id, noted); !confirmed) {
            return std::unexpected(confirmed.error());
          }
          return markCopy(run, resource, copy->id, laterErrors, entryPrefix);
        }
      }
    }
  }

  api::PrepareUploadRequest req = prepareRequest(resource, bytes->size());
  if (journal != nullptr) {
    auto sent = api::wire::toText(req);
    if (!sent) return std::unexpected(sent.error());
    if (auto recorded = journal->begin(kResources, resource.id, *sent); !recorded) {
      return util::wrap("could not record the creation", recorded.error());
    }
  }
  auto prepared = run.target.PrepareUpload(req);
  if (!prepared) {
    // The record stays while the creation may have happened. One that could
    // not be taken off after a refusal only costs the next run a look for a
    // copy it will not find.
    if (journal != nullptr && certainlyRefused(prepared.error())) (void)journal->settle(kResources, resource.id);
    return util::wrap("prepare upload failed", prepared.error());
  }
  const std::string& newID = prepared->resource.id;
  // The copy's ID only narrows the next run's search.
  if (journal != nullptr) (void)journal->created(kResources, resource.id, newID);
  auto fd = bytes->rewound();
  if (!fd) return util::wrap("upload failed", fd.error());
  if (auto sent = run.target.UploadToPresignedURL(prepared->uploadUrl, *fd, resource.mimeType, bytes->size());
      !sent) {
    return util::wrap("upload failed", sent.error());
  }
  if (auto confirmed = run.target.ConfirmUpload(newID); !confirmed) return util::wrap("confirm failed", confirmed.error());
  noteConfirmed(run, resource, newID);
  return markCopy(run, resource, newID, laterErrors, entryPrefix);
}

}  // namespace

util::Result<migrationStats> migrateResources(const migrationRun& run) {
  migrationStats stats{.entity = "resources"};
  std::ostream& out = run.io.out;
  idMapping& map = run.ids.resources;

  std::vector<api::ResourceResponse> resources;
  auto listed = listAllPages(run.source, [&](std::vector<api::ResourceResponse>& page) {
    std::move(page.begin(), page.end(), std::back_inserter(resources));
  });
  if (!listed) return util::wrap("fetching resources", listed.error());
  stats.fetched = static_cast<std::int64_t>(resources.size());

  // The target's marked copies by their ID, for completing them.
  std::map<std::string, api::ResourceResponse> copies;
  leftBehindCopies<api::ResourceResponse> leftBehind;
  leftBehind.sentOf = [](const api::ResourceResponse& copy) {
    api::ResourceResponse asSent = copy;
    asSent.metadata = copy.metadata.isObject() ? copy.metadata : api::JsonValue::object();
    return api::wire::toText(prepareRequest(asSent, copy.fileSize));
  };
  leftBehind.createdAt = [](const api::ResourceResponse& copy) { return copy.createdAt; };
  auto prefilled = listAllPages(run.target, [&](const std::vector<api::ResourceResponse>& page) {
    for (const api::ResourceResponse& copy : page) {
      std::string sourceID = sourceIDFromMetadata(copy.metadata);
      if (sourceID.empty()) {
        leftBehind.add(copy);
        continue;
      }
      map[sourceID] = copy.id;
      copies[copy.id] = copy;
    }
  });
  // Without every page of the target's list a copy on a missing page would
  // be made again.
  if (!prefilled) return util::wrap("checking target resources", prefilled.error());
  out << fmt::format("Migrating {} resource(s)...\n", stats.fetched);

  for (const api::ResourceResponse& resource : resources) {
    std::string label = run.io.shown(resource.originalName);
    std::string shortSource = util::shortID(resource.id);
    std::string entryPrefix = fmt::format("resource {} ({}): ", util::quote(resource.originalName), shortSource);
    if (auto copied = map.find(resource.id); copied != map.end()) {
      ++stats.skipped;
      out << fmt::format("  skipped (already migrated): {} ({})\n", label, shortSource);
      if (run.dryRun) continue;
      // The copy carries its marker: a record of its creation that a
      // stopped run left is done with (one that cannot be taken off now is
      // met again, and settled, by the next run).
      if (run.journal != nullptr) (void)run.journal->settle(kResources, resource.id);
      auto copy = copies.find(copied->second);
      // A finished copy is the target's own now: tags or links its users
      // removed stay removed.
      if (copy == copies.end() || sourceIDFromMetadata(copy->second.metadata).empty() ||
          (copy->second.metadata.isObject() && copy->second.metadata.raw().contains("migrated_at"))) {
        continue;
      }
      finishCopy(run, resource, copy->first, copy->second, stats.errors, entryPrefix);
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
    std::vector<std::string> laterErrors;
    auto copied = copyResource(run, resource, leftBehind, laterErrors, entryPrefix);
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
