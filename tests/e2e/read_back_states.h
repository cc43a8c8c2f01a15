// The states in which a record the service confirmed may read back without
// saying its upload is complete, each with how an error says it: the rows
// of the uploads' and of migrate's tables alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct ReadBackState {
  const char* name;
  std::optional<std::string> state;  // none: the record names no state
  std::string said;                  // what follows "reads back" in the error
};

inline void PrintTo(const ReadBackState& row, std::ostream* os) { *os << row.name; }

inline std::vector<ReadBackState> ConfirmedButNotComplete() {
  const std::string notComplete = ", which does not say its upload is complete";
  return {{"Empty", "", "with no processing state" + notComplete},
          {"Absent", std::nullopt, "with no processing state" + notComplete},
          {"Failed", "failed", "in state \"failed\"" + notComplete},
          {"ProcessingFailed", "processing_failed", "in state \"processing_failed\"" + notComplete},
          {"ThumbnailFailed", "thumbnailFailed", "in state \"thumbnailFailed\"" + notComplete},
          {"ReadyForUpload", "ready_for_upload", "in state \"ready_for_upload\"" + notComplete},
          {"ToBeUploaded", "to_be_uploaded", "in state \"to_be_uploaded\"" + notComplete},
          {"NeverUploaded", "never_uploaded", "in state \"never_uploaded\"" + notComplete},
          {"NotLive", "not_live", "in state \"not_live\"" + notComplete}};
}

// States in which a finished record reads back that say so in words of their
// own, which is all a client that never saw its confirm answered has to go
// by: what the record is ready for once finished, and the finished record's
// own words. Each reads back complete, so nothing is said.
inline std::vector<ReadBackState> CompleteByItsWords() {
  return {{"ReadyForDownload", "ready_for_download", ""},
          {"ReadyToUse", "ready_to_use", ""},
          {"AvailableForDownload", "available_for_download", ""},
          {"Ok", "ok", ""},
          {"Live", "live", ""},
          {"Published", "published", ""},
          {"Valid", "valid", ""},
          {"Verified", "verified", ""}};
}

// States in which a record reads back that no word rule reads as complete,
// while this client saw its confirm answered with success: the rows the
// journal's note decides, in the uploads' and migrate's tables alike.
inline std::vector<ReadBackState> ConfirmedByJournal() {
  const std::string notComplete = ", which does not say its upload is complete";
  return {{"Processing", "processing", "in state \"processing\"" + notComplete},
          {"Created", "created", "in state \"created\"" + notComplete},
          {"New", "new", "in state \"new\"" + notComplete},
          {"ReadyForScan", "ready_for_scan", "in state \"ready_for_scan\"" + notComplete},
          {"Unverified", "unverified", "in state \"unverified\"" + notComplete}};
}

}  // namespace e2e
