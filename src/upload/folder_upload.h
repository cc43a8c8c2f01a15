// The uploads of a folder (`sync resource`): the service's index of what it
// holds under the remote folders, and the per-file upload, one after the
// other or several at once. What is printed is the command's: each file's
// outcome is handed to it as it is known.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/resource.h"
#include "upload/resource_upload.h"
#include "util/result.h"

namespace upload {

inline constexpr int kMaxConcurrent = 10;

struct SyncAction {
  LocalFile local;
  std::string reason;
  std::string digest;  // known already when --checksum computed it
};

// Resources by remote folder path followed by name.
using RemoteIndex = std::map<std::string, api::ResourceResponse>;

// Every resource under each remote folder, keyed by folder and name. Where a
// key has several records, a confirmed one is kept over an unconfirmed one.
util::Result<RemoteIndex> fetchRemoteIndex(const api::Client& client, const std::set<std::string>& folders);

// How one file's upload ended: `failure` holds why it failed, if it did.
struct FileOutcome {
  std::size_t position = 0;  // from 1, in the list of actions
  std::size_t total = 0;
  const SyncAction* action = nullptr;
  std::optional<std::string> failure;
};
// Called once per file, never two at a time.
using OutcomeSink = std::function<void(const FileOutcome&)>;

// Uploads every action, `concurrent` at a time (1: in order on this thread),
// and returns once all have ended.
void uploadAll(const api::Client& client, const RemoteIndex& index, const std::string& remoteBase,
               const std::vector<SyncAction>& actions, int concurrent, const OutcomeSink& outcome);

}  // namespace upload
