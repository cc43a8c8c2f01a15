#include "upload/folder_upload.h"

#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/service_pages.h"

namespace upload {
namespace {

constexpr std::int64_t kIndexPageSize = 100;

// The digest an upload recorded in its metadata, or "".
std::string recordedDigest(const api::ResourceResponse& resource) {
  const nlohmann::ordered_json& metadata = resource.metadata.raw();
  if (!metadata.is_object()) return "";
  auto digest = metadata.find("sha256");
  return digest != metadata.end() && digest->is_string() ? digest->get<std::string>() : "";
}

// Whether a record an earlier run prepared for these very bytes, and that
// was never marked confirmed (the run was stopped between its prepare and
// its marker), already holds them: then it is completed rather than a second
// record uploaded beside it. Its bytes are read back and compared; a record
// holding nothing, or other bytes, is left alone and the file is uploaded
// afresh.
bool completeEarlierUpload(const api::Client& client, const api::ResourceResponse& record, std::int64_t size,
                           const std::string& digest) {
  if (record.id.empty() || uploadConfirmed(record) || record.fileSize != size || recordedDigest(record) != digest) {
    return false;
  }
  auto stored = client.GetResource(record.id);
  if (!stored || stored->presignedUrl.empty()) return false;
  auto bytes = client.DownloadFromURL(stored->presignedUrl);
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != size) return false;
  auto storedDigest = sha256Of(*bytes);
  if (!storedDigest || *storedDigest != digest) return false;
  // The stopped run may have been stopped after the service confirmed it,
  // and a service refuses a second confirmation; the bytes are proven
  // stored either way, so a refusal here changes nothing.
  (void)client.ConfirmUpload(record.id);
  return true;
}

// One run's shared state: the outcomes are handed on one at a time.
struct UploadJob {
  const api::Client& client;
  const RemoteIndex& index;
  const std::string& remoteBase;
  std::size_t total;
  const OutcomeSink& outcome;
  std::mutex& mutex;
};

void uploadOne(const UploadJob& job, const SyncAction& action, std::size_t position) {
  const LocalFile& file = action.local;
  const std::string folder = remoteFilePath(job.remoteBase, file.relativePath);

  auto report = [&](std::optional<std::string> failure) {
    std::lock_guard lock(job.mutex);
    job.outcome(FileOutcome{position, job.total, &action, std::move(failure)});
  };
  auto failed = [&](const std::string& why) { report(why); };
  // Every byte read, for the digest and for the upload, comes through this
  // one descriptor of the file the scan found.
  auto opened = openScanned(file);
  if (!opened) return failed((action.digest.empty() ? "sha256: " : "failed to open file: ") + opened.error().message);
  std::string digest = action.digest;
  if (digest.empty()) {
    auto computed = computeSHA256(*opened, file.absPath);
    if (!computed) return failed("sha256: " + computed.error().message);
    digest = std::move(*computed);
  }
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
  metadata["sha256"] = digest;
  metadata["mtime"] = file.modTime;
  metadata["size"] = file.size;
  // Marked only once the service has confirmed the bytes (below): a record
  // whose upload broke off in between does not count as the file.
  metadata["synced"] = false;

  const std::string name(file.relativePath.substr(file.relativePath.rfind('/') + 1));
  const auto existing = job.index.find(folder + name);
  std::string id;
  if (existing != job.index.end() && completeEarlierUpload(job.client, existing->second, file.size, digest)) {
    id = existing->second.id;
  } else {
    auto uploaded = job.client.UploadOpenFile(opened->fd(), name, file.size, std::nullopt, std::nullopt, folder,
                                              api::JsonValue(metadata));
    if (!uploaded) return failed(uploaded.error().message);
    id = uploaded->id;
  }
  metadata["synced"] = true;
  const api::JsonValue confirmed(std::move(metadata));
  if (auto marked = job.client.UpdateResourceMetadata(id, confirmed); !marked) {
    return failed("failed to mark the upload confirmed: " + marked.error().message);
  }
  if (existing != job.index.end() && existing->second.id != id && uploadConfirmed(existing->second)) {
    // The confirmed record found before the upload gets the new metadata
    // too, so the next run compares against this upload whichever record it
    // lists.
    (void)job.client.UpdateResourceMetadata(existing->second.id, confirmed);
  }
  report(std::nullopt);
}

// At most `limit` uploads at once: a slot is taken before each task starts,
// so no more than `limit` tasks ever exist.
void uploadConcurrently(const UploadJob& job, const std::vector<SyncAction>& actions, int limit) {
  std::counting_semaphore<kMaxConcurrent> slots(limit);
  std::mutex mutex;
  std::condition_variable done;
  std::size_t running = 0;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    slots.acquire();
    std::thread([&, i] {
      uploadOne(job, actions[i], i + 1);
      slots.release();
      // Notified under the lock: once the waiter sees zero, no task touches
      // the run's state again.
      std::lock_guard lock(mutex);
      --running;
      done.notify_all();
    }).detach();
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return running == 0; });
}

}  // namespace

util::Result<RemoteIndex> fetchRemoteIndex(const api::Client& client, const std::set<std::string>& folders) {
  RemoteIndex index;
  for (const std::string& folder : folders) {
    api::ServicePages pages(kIndexPageSize);
    for (std::int64_t page = 1;; ++page) {
      auto listed = client.ListResourcesByPath(folder, page, kIndexPageSize);
      if (!listed) return util::wrap(fmt::format("failed to list remote resources at {}", folder), listed.error());
      auto more = pages.more(page, listed->resources, listed->total, listed->totalPages);
      if (!more) return util::wrap(fmt::format("failed to list remote resources at {}", folder), more.error());
      for (api::ResourceResponse& resource : listed->resources) {
        std::string key = resource.path + resource.originalName;
        // A confirmed upload is what the change test compares against; an
        // unconfirmed record under the same name never hides it.
        auto [at, inserted] = index.try_emplace(std::move(key), resource);
        if (!inserted && (uploadConfirmed(resource) || !uploadConfirmed(at->second))) at->second = std::move(resource);
      }
      if (!*more) break;
    }
  }
  return index;
}

void uploadAll(const api::Client& client, const RemoteIndex& index, const std::string& remoteBase,
               const std::vector<SyncAction>& actions, int concurrent, const OutcomeSink& outcome) {
  std::mutex mutex;
  const UploadJob job{client, index, remoteBase, actions.size(), outcome, mutex};
  if (concurrent <= 1) {
    for (std::size_t i = 0; i < actions.size(); ++i) uploadOne(job, actions[i], i + 1);
  } else {
    uploadConcurrently(job, actions, concurrent);
  }
}

}  // namespace upload
