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
#include "upload/run_state.h"
#include "util/result.h"

namespace upload {

inline constexpr int kMaxConcurrent = 10;

struct SyncAction {
  LocalFile local;
  std::string reason;
  std::string digest;  // known already when --checksum computed it
};

// Resources by remote folder path followed by name: every record the
// service lists under that key, in listing order. An upload that was stopped
// before its mark, or a service that keeps a second record for a changed
// file, leaves several; each of them counts.
using RemoteIndex = std::map<std::string, std::vector<api::ResourceResponse>>;

// Every resource under each remote folder, keyed by folder and name.
util::Result<RemoteIndex> fetchRemoteIndex(const api::Client& client, const std::set<std::string>& folders);

// A confirmed upload whose mark is still unwritten after this run tried it.
struct MarkWarning {
  std::string relativePath;
  std::string error;
};

// Writes the marks an earlier run could not, for the uploads the index lists
// and the service reads back confirmed (the index then shows them marked),
// and drops from the journal those whose folder was listed without them and
// those the service does not read back confirmed (their files are then
// uploaded as any other), unless the record holds the very bytes noted: the
// note is then the proof the file's upload completes the record on. A mark
// that fails again, or a record that cannot
// be read back, stays in the journal and is returned; a record whose mark
// failed still counts as confirmed, since the service said so, so its file is
// neither sent nor downloaded again. A shared mark (one another server may
// own) leaves its journal only once its mark is written here, and is never
// dropped. With `write` false (a dry run) nothing is sent or dropped.
std::vector<MarkWarning> completePendingMarks(const api::Client& client, RemoteIndex& index,
                                              const std::set<std::string>& folders, RunState& state, bool write);

// How one file's upload ended: `failure` holds why it failed, if it did;
// `warning` what is left undone of an upload the service confirmed (its mark,
// written by the next run).
struct FileOutcome {
  std::size_t position = 0;  // from 1, in the list of actions
  std::size_t total = 0;
  const SyncAction* action = nullptr;
  std::optional<std::string> failure;
  std::optional<std::string> warning;
};
// Called once per file, never two at a time.
using OutcomeSink = std::function<void(const FileOutcome&)>;

// Uploads every action, `concurrent` at a time (1: in order on this thread),
// and returns once all have ended.
void uploadAll(const api::Client& client, const RemoteIndex& index, const std::string& remoteBase,
               const std::vector<SyncAction>& actions, int concurrent, RunState& state, const OutcomeSink& outcome);

}  // namespace upload
