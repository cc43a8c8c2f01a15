// The engine's own memory of a folder besides the sync metadata, kept in a
// hidden file of its own so the metadata stays as every release reads it:
// the service's version of each task as this client last wrote or read it
// (so the next pass does not take its own pushes for changes made by
// someone else), and the task creations that may have reached the service
// without their identifier reaching the file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/time.h"
#include "util/result.h"

namespace qvsync {

inline constexpr std::string_view kStateFile = ".qv-sync-state.json";

// A service time as nanoseconds since the epoch: versions compare exactly,
// without the cut to whole seconds the files carry.
using Version = std::int64_t;
Version VersionOf(const api::Time& t);

// A creation sent, or about to be sent, whose identifier is not yet in its file.
struct PendingCreate {
  std::string File;
  std::string Title;
  std::string Since;  // UTC RFC 3339, whole seconds, taken before the request
};

struct SyncState {
  // Task identifier -> the newest service version this client itself wrote or read.
  std::map<std::string, Version> Known;
  std::vector<PendingCreate> Creating;
  // Tasks found deleted on the service: their files stay as they are and are
  // not sent again. Kept here rather than judged by file times, so that the
  // deletion is said once whenever the file was last saved.
  std::set<std::string> Gone;
  // The file's text as last read or written ("" for no file): an unchanged
  // state is not written again.
  std::string Saved;
  // Versions at or before this need no record: the pass's own remote query
  // time lies after them, so no later query returns them.
  Version Floor = 0;

  // Records `version` for the task unless a newer one is known.
  void know(const std::string& taskID, Version version);
  // Whether the service's `version` of the task is one this client made or saw.
  bool isKnown(const std::string& taskID, Version version) const;
  // Forgets the versions no remote query after `since` can return again.
  void forgetUpTo(Version since);
};

// A missing or unreadable file reads as empty: the state only saves work and
// guards against duplicates, and every guard falls back to asking the service.
SyncState ReadSyncState(const std::string& dir);
util::Status WriteSyncState(const std::string& dir, SyncState& state);

}  // namespace qvsync
