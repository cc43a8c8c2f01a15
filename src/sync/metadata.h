// The two files of a sync folder that belong to the engine: the sync state
// in .qv-sync-meta.json and the guide QVSYNC.md that tells AI tools how the
// folder is laid out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

inline constexpr std::string_view kMetadataFile = ".qv-sync-meta.json";
inline constexpr std::string_view kGuideFile = "QVSYNC.md";
inline constexpr int kGuideVersion = 6;

struct SyncMetadata {
  std::int64_t Version = 1;
  // UTC RFC 3339 times with whole seconds; absent is written as null.
  std::optional<std::string> LastSyncTime;
  std::optional<std::string> LastScanTime;
  std::optional<std::string> LastCheckpointTime;

  friend bool operator==(const SyncMetadata&, const SyncMetadata&) = default;
};

// A missing file reads as a new folder (version 1, no times). A file that
// cannot be read or is not sync metadata is an error: treating it as new
// would send every file of the folder to the service again.
util::Result<SyncMetadata> ReadSyncMetadata(const std::string& dir);
std::string EncodeSyncMetadata(const SyncMetadata& metadata);
util::Status WriteSyncMetadata(const std::string& dir, const SyncMetadata& metadata);

// Milliseconds since the epoch; files modified at or before it are not
// scanned. 0 scans everything.
Millis CalculateFileWatermark(const SyncMetadata& metadata);

// The number in the first "<!-- qvsync-version: N -->" marker, else 0.
int ParseQvsyncVersion(std::string_view content);
// Whether the guide is missing or older than this program's.
util::Result<bool> ShouldWriteQvsync(const std::string& dir);
std::string generateQvsyncContentClean();
util::Status WriteQvsync(const std::string& dir);

// Closes a pass: refreshes the guide when due, records `syncTime` as the
// last sync, clears the pull checkpoint and writes the metadata. On error the
// record is left as it was.
util::Status Finalize(const std::string& dir, SyncMetadata& metadata, const std::optional<std::string>& syncTime);

// Milliseconds since the epoch of an RFC 3339 time; absent when it does not
// parse.
std::optional<Millis> ParseMillis(std::string_view rfc3339);
// A UTC RFC 3339 time with whole seconds ("2025-06-01T09:30:00Z").
std::string FormatUTCSeconds(Millis millis);

}  // namespace qvsync
