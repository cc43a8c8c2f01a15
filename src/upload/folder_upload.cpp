#include "upload/folder_upload.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <string_view>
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
  const nlohmann::ordered_json& metadata = metadataOf(resource);
  if (!metadata.is_object()) return "";
  auto digest = metadata.find("sha256");
  return digest != metadata.end() && digest->is_string() ? digest->get<std::string>() : "";
}

std::string fileName(std::string_view relativePath) {
  return std::string(relativePath.substr(relativePath.rfind('/') + 1));
}

// What a mark writes on a record: every key the record has (the service may
// have added some when it confirmed the upload, and it may replace the whole
// object with what it is sent), with this upload's values over them.
api::JsonValue markedMetadata(const api::ResourceResponse& record, const std::string& digest, std::int64_t mtime,
                              std::int64_t size) {
  const nlohmann::ordered_json& current = record.metadata.raw();
  nlohmann::ordered_json metadata = current.is_object() ? current : nlohmann::ordered_json::object();
  metadata["sha256"] = digest;
  metadata["mtime"] = mtime;
  metadata["size"] = size;
  metadata["synced"] = true;
  return api::JsonValue(std::move(metadata));
}

// Marks a confirmed upload as holding its file, from the record as the
// service now has it.
util::Status markSynced(const api::Client& client, const std::string& id, const std::string& digest,
                        std::int64_t mtime, std::int64_t size) {
  auto record = client.GetResource(id);
  if (!record) return util::wrap("failed to read the record to mark", record.error());
  return client.UpdateResourceMetadata(id, markedMetadata(*record, digest, mtime, size));
}

// How the completion of an earlier, unmarked upload of the same bytes ended.
enum class Earlier {
  Completed,   // it holds the file and is confirmed: it is the upload
  NotTheFile,  // it holds nothing, or other bytes: the file is sent afresh
  Failed,      // it could not be told: the file fails now and the next run looks again
};
struct EarlierOutcome {
  Earlier result;
  std::string failure;
};

// Whether the service answered a request with a refusal, rather than not
// at all or with a failure of its own.
bool refusedByService(const util::Error& error) {
  return error.httpStatus && *error.httpStatus >= 400 && *error.httpStatus < 500;
}

// Whether a record an earlier run prepared for these very bytes, and never
// marked (the run was stopped between its prepare and its mark, or the
// confirm failed), already holds them: then it is completed rather than a
// second copy uploaded beside it. Its bytes are read back, never more than
// the file's size of them, and their digest compared; the record is then
// confirmed, unless the service says it confirmed it already. Only a store
// that says it has nothing (404) or bytes that differ let the file be sent
// again: a proof that could not be made is a failure of the file, never a
// reason for a second copy. `noted`: the journal notes that this client saw
// an earlier confirm of the record, for these bytes, answered with success.
EarlierOutcome completeEarlierUpload(const api::Client& client, const api::ResourceResponse& record,
                                     const std::string& relativePath, std::int64_t size, const std::string& digest,
                                     bool noted) {
  auto failedCheck = [&](const util::Error& error) {
    return EarlierOutcome{Earlier::Failed, fmt::format("failed to check the earlier upload {}: {}", record.id,
                                                       error.message)};
  };
  auto stored = client.GetResource(record.id);
  if (!stored) {
    if (stored.error().httpStatus == 404) return {Earlier::NotTheFile, ""};
    return failedCheck(stored.error());
  }
  if (stored->presignedUrl.empty()) return failedCheck({"the service gives no download address for it"});
  auto stream = DigestStream::Start();
  if (!stream) return failedCheck(stream.error());
  std::int64_t received = 0;
  auto downloaded = client.DownloadFromURL(stored->presignedUrl, size, [&](std::string_view piece) {
    received += static_cast<std::int64_t>(piece.size());
    stream->add(piece);
  });
  if (!downloaded) {
    if (downloaded.error().httpStatus == 404) return {Earlier::NotTheFile, ""};
    return failedCheck(downloaded.error());
  }
  if (received != size || stream->finish() != digest) return {Earlier::NotTheFile, ""};
  // A service refuses a second confirmation (409 Conflict, or otherwise) when
  // the run that was stopped confirmed the record before; but a refusal
  // alone proves nothing. It counts as done when this client saw that
  // earlier confirm answered with success (the journal's note), whatever
  // word the record's state holds, or else when the record then reads back
  // confirmed; otherwise the file fails, and the user is told what the
  // service holds and what to do, since a state that stays as it is fails
  // every later run the same way.
  if (auto confirmed = client.ConfirmUpload(record.id); !confirmed) {
    if (noted && refusedByService(confirmed.error())) return {Earlier::Completed, ""};
    const std::string refused = "failed to confirm upload: " + confirmed.error().message;
    auto now = client.GetResource(record.id);
    if (!now) {
      return {Earlier::Failed, fmt::format("{}; record {} could not be read back ({}); the next run tries again",
                                           refused, record.id, now.error().message)};
    }
    if (!api::ReadsConfirmed(*now)) {
      return {Earlier::Failed,
              fmt::format("{}; record {} reads back {}: see it with 'qv describe resource {}', or remove it from the "
                          "service to upload {} again",
                          refused, record.id, api::WhyNotConfirmed(*now), record.id, relativePath)};
    }
  }
  return {Earlier::Completed, ""};
}

// One run's shared state: the outcomes are handed on one at a time.
struct UploadJob {
  const api::Client& client;
  const RemoteIndex& index;
  const std::string& remoteBase;
  std::size_t total;
  RunState& state;
  const OutcomeSink& outcome;
  std::mutex& mutex;
};

void uploadOne(const UploadJob& job, const SyncAction& action, std::size_t position) {
  const LocalFile& file = action.local;
  const std::string folder = remoteFilePath(job.remoteBase, file.relativePath);

  auto report = [&](std::optional<std::string> failure, std::optional<std::string> warning) {
    std::lock_guard lock(job.mutex);
    job.outcome(FileOutcome{position, job.total, &action, std::move(failure), std::move(warning)});
  };
  auto failed = [&](const std::string& why) { report(why, std::nullopt); };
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

  const std::string name = fileName(file.relativePath);
  static const std::vector<api::ResourceResponse> kNone;
  const auto found = job.index.find(folder + name);
  const std::vector<api::ResourceResponse>& records = found == job.index.end() ? kNone : found->second;

  // Every unmarked record of these bytes under the key is a stopped upload
  // of this file, the latest listed first.
  std::string id;
  for (auto record = records.rbegin(); record != records.rend() && id.empty(); ++record) {
    if (record->id.empty() || uploadConfirmed(*record) || record->fileSize != file.size ||
        recordedDigest(*record) != digest) {
      continue;
    }
    EarlierOutcome earlier = completeEarlierUpload(job.client, *record, file.relativePath, file.size, digest,
                                                   job.state.notesConfirmed(record->id, digest, file.size));
    if (earlier.result == Earlier::Failed) return failed(earlier.failure);
    if (earlier.result == Earlier::Completed) id = record->id;
  }
  if (id.empty()) {
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    metadata["sha256"] = digest;
    metadata["mtime"] = file.modTime;
    metadata["size"] = file.size;
    // Marked only once the service has confirmed the bytes (below): a record
    // whose upload broke off in between does not count as the file.
    metadata["synced"] = false;
    auto uploaded = job.client.UploadOpenFile(opened->fd(), name, file.size, std::nullopt, std::nullopt, folder,
                                              api::JsonValue(std::move(metadata)));
    if (!uploaded) return failed(uploaded.error().message);
    id = uploaded->id;
  }

  // The service holds the bytes and has confirmed them: the upload is done.
  // That is noted before the mark is sent, so that a run stopped in between
  // leaves the next one the proof of the confirm along with the mark to
  // write; a mark that cannot be written now is written by the next run.
  const PendingMark pending{id, folder, file.relativePath, digest, file.modTime, file.size};
  auto kept = job.state.remember(pending);
  std::optional<std::string> warning;
  if (auto marked = markSynced(job.client, id, digest, file.modTime, file.size); !marked) {
    warning = fmt::format("confirmed, but not yet marked synced: {}; the next run marks it", marked.error().message);
    if (!kept) {
      // Without the note the next run still finds the record unmarked, and
      // completes it after reading its bytes back.
      *warning += fmt::format(" (not noted for it: {})", kept.error().message);
    }
  } else {
    // Marked: no note of this file's records is needed any more, that of
    // an earlier record it left unmarked included.
    for (const api::ResourceResponse& record : records) {
      if (record.id != id) job.state.forgetLater(record.id);
    }
    job.state.forgetLater(id);
  }
  // The confirmed records found before the upload get the new values too, so
  // a service that shows one record per name shows this upload whichever it
  // keeps.
  for (const api::ResourceResponse& record : records) {
    if (record.id.empty() || record.id == id || !uploadConfirmed(record)) continue;
    (void)job.client.UpdateResourceMetadata(record.id, markedMetadata(record, digest, file.modTime, file.size));
  }
  report(std::nullopt, std::move(warning));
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
        index[std::move(key)].push_back(std::move(resource));
      }
      if (!*more) break;
    }
  }
  return index;
}

std::vector<MarkWarning> completePendingMarks(const api::Client& client, RemoteIndex& index,
                                              const std::set<std::string>& folders, RunState& state, bool write) {
  std::vector<MarkWarning> warnings;
  for (const PendingMark& mark : state.pending()) {
    api::ResourceResponse* record = nullptr;
    if (auto found = index.find(mark.folder + fileName(mark.relativePath)); found != index.end()) {
      for (api::ResourceResponse& listed : found->second) {
        if (listed.id == mark.id) record = &listed;
      }
    }
    // A shared mark may be another server's: only its write by this run
    // proves it this target's, and until then it is left for that server.
    if (record == nullptr || uploadConfirmed(*record)) {
      // Gone from a folder this run listed, or marked since: nothing left to do.
      if (write && !mark.shared && (record != nullptr || folders.contains(mark.folder))) (void)state.forget(mark.id);
      continue;
    }
    // The note says the service confirmed this upload; the service must say
    // so too before the mark is sent. A note damaged, edited by hand or
    // naming another record would otherwise mark a record that may hold
    // nothing, and hide its file from every later run.
    auto now = client.GetResource(mark.id);
    if (!now) {
      if (now.error().httpStatus == 404) {
        if (write && !mark.shared) (void)state.forget(mark.id);
      } else {
        warnings.push_back({mark.relativePath, "failed to read the record back: " + now.error().message});
      }
      continue;
    }
    if (!api::ReadsConfirmed(*now)) {
      // A note of the very bytes the record holds is this client's proof
      // that the service confirmed them: it stays for the file's upload,
      // which reads the bytes back and takes the record once the service
      // refuses to confirm it again. Any other is left as the unconfirmed
      // record it is, and its file uploaded.
      const bool sameBytes = now->fileSize == mark.size && recordedDigest(*now) == mark.sha256;
      if (write && !mark.shared && !sameBytes) (void)state.forget(mark.id);
      continue;
    }
    api::JsonValue marked = markedMetadata(*now, mark.sha256, mark.mtime, mark.size);
    if (write) {
      if (auto written = client.UpdateResourceMetadata(mark.id, marked); !written) {
        warnings.push_back({mark.relativePath, written.error().message});
      } else {
        // Written: should the journal keep it, the next run only writes the
        // same mark again.
        (void)state.settle(mark);
      }
    }
    record->metadata = std::move(marked);
  }
  return warnings;
}

void uploadAll(const api::Client& client, const RemoteIndex& index, const std::string& remoteBase,
               const std::vector<SyncAction>& actions, int concurrent, RunState& state, const OutcomeSink& outcome) {
  std::mutex mutex;
  const UploadJob job{client, index, remoteBase, actions.size(), state, outcome, mutex};
  if (concurrent <= 1) {
    for (std::size_t i = 0; i < actions.size(); ++i) uploadOne(job, actions[i], i + 1);
  } else {
    uploadConcurrently(job, actions, concurrent);
  }
  // Notes of written marks leave the journal here at the latest; one left
  // behind only has the next run find its mark written.
  (void)state.flush();
}

}  // namespace upload
