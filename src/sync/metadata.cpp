/*
 * Reads, writes and interprets the sync folder's metadata JSON and its guide file.
 * ReadSyncMetadata decodes the JSON through decodeMetadata and timeField, failing on wrongly typed
 * keys rather than guessing; EncodeSyncMetadata writes the same keys back, with nulls for absent
 * times. CalculateFileWatermark turns the recorded times into a scan cutoff through ParseMillis.
 * Finalize closes a pass: it rewrites the guide when its version marker is older, then writes the
 * new metadata, and only then updates the caller's copy.
 */
#include "sync/metadata.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <chrono>

#include <fmt/format.h>

#include "api/time.h"
#include "sync/fs.h"

namespace qvsync {
namespace {

using Json = nlohmann::ordered_json;

// A missing or null key reads as absent; any other non-string value is an error, so a damaged time
// never reads as "no time".
util::Result<std::optional<std::string>> timeField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return util::fail(fmt::format("\"{}\" is not a time or null", key));
  return std::optional<std::string>(it->get<std::string>());
}

util::Result<SyncMetadata> decodeMetadata(const std::string& content) {
  // Parsing with exceptions off yields a discarded value on malformed text, which becomes an error
  // instead of a throw.
  Json json = Json::parse(content, nullptr, false);
  if (json.is_discarded()) return util::fail("not valid JSON");
  if (!json.is_object()) return util::fail("not a JSON object");
  SyncMetadata metadata;
  metadata.Version = 0;  // a file without the key reads, and is written back, as 0
  if (auto it = json.find("version"); it != json.end() && !it->is_null()) {
    if (!it->is_number_integer()) return util::fail("\"version\" is not an integer");
    metadata.Version = it->get<std::int64_t>();
  }
  auto sync = timeField(json, "lastSyncTime");
  if (!sync) return std::unexpected(sync.error());
  auto scan = timeField(json, "lastScanTime");
  if (!scan) return std::unexpected(scan.error());
  auto checkpoint = timeField(json, "lastCheckpointTime");
  if (!checkpoint) return std::unexpected(checkpoint.error());
  metadata.LastSyncTime = *sync;
  metadata.LastScanTime = *scan;
  metadata.LastCheckpointTime = *checkpoint;
  return metadata;
}

// Absent times are written as JSON null, which timeField reads back as absent.
Json timeJSON(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

util::Result<SyncMetadata> ReadSyncMetadata(const std::string& dir) {
  const std::string path = JoinPath(dir, kMetadataFile);
  auto content = ReadOwnFile(path, "sync metadata");
  if (!content) return std::unexpected(content.error());
  // Only a file with no content (missing) reads as a fresh folder; read failures were already
  // returned above.
  if (!*content) return SyncMetadata{};
  auto metadata = decodeMetadata(**content);
  if (!metadata) {
    return util::fail(fmt::format("{} is not sync metadata ({}); the file was left as it is", path,
                                  metadata.error().message));
  }
  return metadata;
}

std::string EncodeSyncMetadata(const SyncMetadata& metadata) {
  Json json = Json::object();
  json["version"] = metadata.Version;
  json["lastSyncTime"] = timeJSON(metadata.LastSyncTime);
  json["lastScanTime"] = timeJSON(metadata.LastScanTime);
  json["lastCheckpointTime"] = timeJSON(metadata.LastCheckpointTime);
  // The replace handler turns invalid UTF-8 in the strings into replacement characters instead of
  // throwing during dump.
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

util::Status WriteSyncMetadata(const std::string& dir, const SyncMetadata& metadata) {
  return WriteFileAtomically(JoinPath(dir, kMetadataFile), EncodeSyncMetadata(metadata));
}

std::optional<Millis> ParseMillis(std::string_view rfc3339) {
  auto t = api::Time::Parse(rfc3339);
  if (!t) return std::nullopt;
  // Whole seconds times 1000 plus the nanoseconds cut to milliseconds: 10 s and 250000000 ns give
  // 10250.
  return static_cast<Millis>(t->utcSeconds().time_since_epoch().count()) * 1000 + t->nanos() / 1000000;
}

std::string FormatUTCSeconds(Millis millis) {
  // Rounds toward earlier time for negatives: -1500 ms gives (-2499)/1000 = -2 seconds, not -1.
  auto seconds = std::chrono::sys_seconds(std::chrono::seconds(millis >= 0 ? millis / 1000 : (millis - 999) / 1000));
  return api::Time::FromUTC(seconds).Format();
}

Millis CalculateFileWatermark(const SyncMetadata& metadata) {
  Millis sync = 0, scan = 0;
  if (metadata.LastSyncTime) sync = ParseMillis(*metadata.LastSyncTime).value_or(0);
  if (metadata.LastScanTime) {
    // The scan time counts 5000 ms earlier: a scan at 20000 and a sync at 12000 give a watermark
    // of 15000. A time that does not parse counts as 0.
    if (auto t = ParseMillis(*metadata.LastScanTime)) scan = *t - 5000;
  }
  return std::max(sync, scan);
}

int ParseQvsyncVersion(std::string_view content) {
  static const RE2 marker(R"(<!--\s*qvsync-version:\s*(\d+)\s*-->)");
  re2::StringPiece digits;
  if (!RE2::PartialMatch(re2::StringPiece(content.data(), content.size()), marker, &digits)) return 0;
  int version = 0;
  for (char c : digits) {
    // Stops once the value passes 100000000, so one more digit stays below the int limit.
    if (version > 100000000) break;  // far beyond any guide version
    version = version * 10 + (c - '0');
  }
  return version;
}

util::Result<bool> ShouldWriteQvsync(const std::string& dir) {
  auto content = ReadOwnFile(JoinPath(dir, kGuideFile), "guide");
  if (!content) return std::unexpected(content.error());
  if (!*content) return true;
  return ParseQvsyncVersion(**content) < kGuideVersion;
}

util::Status WriteQvsync(const std::string& dir) {
  return WriteFileAtomically(JoinPath(dir, kGuideFile), generateQvsyncContentClean());
}

util::Status Finalize(const std::string& dir, SyncMetadata& metadata, const std::optional<std::string>& syncTime) {
  auto due = ShouldWriteQvsync(dir);
  if (!due) return std::unexpected(due.error());
  if (*due) {
    if (auto written = WriteQvsync(dir); !written) return written;
  }
  // Changes go to a copy; the caller's record is replaced only after the write succeeds.
  SyncMetadata next = metadata;
  next.LastSyncTime = syncTime;
  next.LastCheckpointTime.reset();
  if (auto written = WriteSyncMetadata(dir, next); !written) return written;
  metadata = next;
  return {};
}

}  // namespace qvsync
